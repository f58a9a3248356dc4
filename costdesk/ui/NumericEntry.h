// Reading numbers that users type into fields: plain amounts, and dimensions in feet and inches
// with fractions (5' 6 1/2").
#pragma once

#include "costdesk/model/Currency.h"
#include "platform/base/base.h"

#include <map>
#include <string>

// A plain number (no '/', foot or inch mark) goes through CCurrency::Parse, 0 when refused;
// otherwise feet and inches with fractions, in feet rounded to 4 decimals. S_OK or E_INVALIDARG.
HRESULT ParseNumberText(const std::string& text, double& value);
// Checks the characters of a feet-and-inch text: space, comma, '-', '.', '/', digits, and each
// mark at most once. A digit after the foot mark also sets the inch flag.
bool ScanFeetInches(const std::string& text, bool& foot, bool& inch);
// The feet and inch parts as mixed numbers (whole, numerator, denominator).
HRESULT SplitFeetInches(const std::string& text, int& feetWhole, int& feetNum, int& feetDen, int& inchWhole,
                        int& inchNum, int& inchDen);
// "12 1/2", "1/2" or "12": whole, numerator and denominator (1 without a fraction).
HRESULT ParseMixedNumber(const char* text, int& whole, int& numerator, int& denominator);
// The text with every c replaced by a space, trimmed at both ends.
std::string ReplaceCharWithSpaces(const std::string& text, char c);

// ---- number fields of dialogs ----

// Shown when a typed number holds another character (the exchange adds a line break).
extern const char* const kNumberCharactersMessage;
// Every character is a digit, '.', ',' or a minus in the first position; the characters of
// alsoAllowed pass anywhere (a '-' listed there too).
bool HasOnlyNumberCharacters(const std::string& text, const char* alsoAllowed = "");

// The texts of a dialog's fields by control id, as the exchange functions read and write them.
class CDialogFields {
public:
    virtual ~CDialogFields() = default;
    virtual bool HasField(int id) const = 0;
    virtual std::string GetFieldText(int id) const = 0;
    virtual void SetFieldText(int id, const std::string& text) = 0;
};

// Field texts kept in memory: the rules of a dialog keep their fields here, and the window
// copies them to and from its controls. A field exists once it has been set.
class CFieldTextMap : public CDialogFields {
public:
    bool HasField(int id) const override { return m_texts.count(id) != 0; }
    std::string GetFieldText(int id) const override
    {
        auto it = m_texts.find(id);
        return it == m_texts.end() ? std::string() : it->second;
    }
    void SetFieldText(int id, const std::string& text) override { m_texts[id] = text; }

private:
    std::map<int, std::string> m_texts;
};

// One exchange between a dialog's fields and its values. Saving reads fields into values; the
// first refused field fails the exchange, and the exchanges after it do nothing, so values
// behind it keep what they held.
class CDataExchange {
public:
    CDataExchange(CDialogFields& fields, bool save) : m_fields(fields), m_bSaveAndValidate(save) {}
    CDialogFields& m_fields;
    const bool m_bSaveAndValidate;
    bool Failed() const { return m_failedField != 0; }
    int GetFailedField() const { return m_failedField; }
    void Fail(int id)
    {
        if (!m_failedField) m_failedField = id;
    }

private:
    int m_failedField = 0;
};

// Load: the field shows value.Format(decimals, separators, not clamped, keepZeros). Save: at most
// 99 characters, trimmed of blanks and tabs, must pass HasOnlyNumberCharacters, else the message
// box and a failed exchange; empty text or a lone sign or point give 0. False when refused.
bool DDX_Currency(CDataExchange& dx, int id, CCurrency& value, short decimals, bool separators, bool keepZeros);
// The same for a plain double.
bool DDX_Number(CDataExchange& dx, int id, double& value, short decimals, bool separators, bool keepZeros);
// Load only: the value rounded to decimals, clamped to ">999,999,999.99" / "<-99,999,999.99".
void DDX_NumberDisplay(CDataExchange& dx, int id, double value, short decimals, bool separators, bool keepZeros);
// A field left blank (blanks and tabs only) shows 0; null fields or a missing field do nothing.
void ReformatNumericField(CDialogFields* dialog, int id);
