/*
 * Turns typed text into numbers and moves numbers between dialog fields and variables.
 * ParseNumberText sends text without a slash or mark to ParseMoney; other text is checked by
 * ScanFeetInches, cut in two by SplitFeetInches, read by ParseMixedNumber and added up in feet.
 * The DDX functions share a CDataExchange, which gives the direction and remembers the first
 * refused field, after which DDX_Currency leaves fields and values alone.
 */
#include "costdesk/ui/NumericEntry.h"

#include "costdesk/model/Currency.h"
#include "costdesk/model/TextHelpers.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kFootMark = '\'';
constexpr char kInchMark = '"';

// Decimal digits to a value; false when they overflow 32 bits.
bool DigitsValue(const std::string& digits, int& value)
{
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        // Tested after each digit, so v stays within 32 bits before the next multiplication and
        // the long long cannot overflow however long the text is.
        if (v > 0x7FFFFFFF)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

// A mark between digits becomes a separator: 6"1/2 turns into "6 1/2".
std::string ReplaceCharWithSpaces(const std::string& text, char c)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), c, ' ');
    return TrimBlanksTabs(out);
}

// The inch flag comes from an inch mark or from a digit after the foot mark, so 5'6 sets both
// flags. Text with neither mark succeeds with both flags false.
bool ScanFeetInches(const std::string& text, bool& foot, bool& inch)
{
    foot = inch = false;
    bool inchMark = false;
    for (char c : text) {
        if (c == kInchMark) {
            if (inchMark)
                return false;
            inchMark = inch = true;
        } else if (c == kFootMark) {
            if (foot)
                return false;
            foot = true;
        } else if (c >= '0' && c <= '9') {
            if (foot)
                inch = true;
        } else if (c != ' ' && c != ',' && c != '-' && c != '.' && c != '/') {
            return false;
        }
    }
    return true;
}

// Collects digits into three slots while the state moves from whole to numerator to denominator.
// "12 1/2" fills them with 12, 1 and 2. The results are written only on success, so a refused text
// leaves the caller's values as they were.
HRESULT ParseMixedNumber(const char* text, int& whole, int& numerator, int& denominator)
{
    if (!text)
        return E_INVALIDARG;
    std::string trimmed = TrimBlanksTabs(text);
    enum { Whole, Numerator, Denominator } state = Whole;
    std::string digits[3];
    for (char c : trimmed) {
        if (c == ' ' || c == '\t' || c == '-') {
            // One separator is allowed, and a minus counts as one: "12-1/2" reads like "12 1/2",
            // while two spaces in a row are refused.
            if (state != Whole)
                return E_INVALIDARG;
            state = Numerator;
        } else if (c == kFootMark || c == kInchMark || c == ',') {
            // Commas are passed over, so "1,200" reads as 1200.
            continue;
        } else if (c == '/') {
            if (state == Whole) {
                // A slash with no separator before it shows that the digits so far were the
                // numerator: "1/2" gives whole 0, numerator 1, denominator 2.
                digits[Numerator] = digits[Whole];
                digits[Whole].clear();
            } else if (state == Denominator) {
                return E_INVALIDARG;
            }
            state = Denominator;
        } else if (c >= '0' && c <= '9') {
            digits[state] += c;
        } else {
            // A decimal point passes ScanFeetInches but is refused here, so 5.5' gives
            // E_INVALIDARG.
            return E_INVALIDARG;
        }
    }
    // Empty slots keep these values. The denominator is 1 without a fraction and 0 is refused, so
    // callers can divide by it.
    int w = 0, n = 0, d = 1;
    if (!DigitsValue(digits[Whole], w) || !DigitsValue(digits[Numerator], n))
        return E_INVALIDARG;
    if (!digits[Denominator].empty() && (!DigitsValue(digits[Denominator], d) || d == 0))
        return E_INVALIDARG;
    whole = w;
    numerator = n;
    denominator = d;
    return S_OK;
}

HRESULT SplitFeetInches(const std::string& text, int& feetWhole, int& feetNum, int& feetDen, int& inchWhole,
                        int& inchNum, int& inchDen)
{
    feetWhole = feetNum = inchWhole = inchNum = 0;
    feetDen = inchDen = 1;
    bool foot = false, inch = false;
    if (!ScanFeetInches(text, foot, inch))
        return E_INVALIDARG;
    std::string feetPart, inchPart;
    // 5' 6 1/2" splits into "5" and "6 1/2". A part left empty parses as 0, and text without
    // marks, such as "1/2", counts as feet.
    if (inch && !foot) {
        inchPart = ReplaceCharWithSpaces(text, kInchMark);
    } else if (inch && foot) {
        size_t mark = text.find(kFootMark);
        feetPart = text.substr(0, std::min<size_t>(mark, 100));
        inchPart = ReplaceCharWithSpaces(text.substr(mark + 1, 100), kInchMark);
    } else if (foot) {
        feetPart = ReplaceCharWithSpaces(text, kFootMark);
    } else {
        feetPart = text;
    }
    HRESULT hr = ParseMixedNumber(feetPart.c_str(), feetWhole, feetNum, feetDen);
    if (hr != S_OK)
        return hr;
    return ParseMixedNumber(inchPart.c_str(), inchWhole, inchNum, inchDen);
}

HRESULT ParseNumberText(const std::string& text, double& value)
{
    value = 0;
    if (text.find_first_of("/'\"") == std::string::npos) {
        value = ParseMoney(text);
        return S_OK;
    }
    bool foot = false, inch = false;
    if (!ScanFeetInches(text, foot, inch))
        return E_INVALIDARG;
    int fw, fn, fd, iw, in, id;
    HRESULT hr = SplitFeetInches(text, fw, fn, fd, iw, in, id);
    if (hr != S_OK)
        return hr;
    // For 5' 6 1/2" the inches are 1/2 + 6 = 6.5, and 6.5 / 12 + 0 / 1 + 5 rounds to 5.5417 feet.
    double inches = static_cast<double>(in) / id + iw;
    value = RoundDecimal(inches / 12.0 + static_cast<double>(fn) / fd + fw, 4);
    return S_OK;
}

// ---- number fields of dialogs ----

const char* const kNumberCharactersMessage = "Only digits, comma, sign, and decimal point are allowed";

bool HasOnlyNumberCharacters(const std::string& text, const char* alsoAllowed)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == ',' || (c == '-' && i == 0)) continue;
        // strchr also finds the terminating zero of alsoAllowed, so a zero character inside the
        // text has to be ruled out first.
        if (c != '\0' && std::strchr(alsoAllowed, c)) continue;
        return false;
    }
    return true;
}

bool DDX_Currency(CDataExchange& dx, int id, CCurrency& value, short decimals, bool separators, bool keepZeros)
{
    if (dx.Failed()) return false;
    if (!dx.m_bSaveAndValidate) {
        dx.m_fields.SetFieldText(id, value.Format(decimals, separators, true, keepZeros));
        return true;
    }
    const std::string text = TrimBlanksTabs(dx.m_fields.GetFieldText(id).substr(0, 99));
    // A refused text leaves value as it was, and Fail makes later exchanges on dx stop at their
    // first line.
    if (!HasOnlyNumberCharacters(text)) {
        platform::ui::MessageBox(std::string(kNumberCharactersMessage) + "\n");
        dx.Fail(id);
        return false;
    }
    value = ParseMoney(text);
    return true;
}

// The value passes through CCurrency in both directions and is written back even on a load or a
// refusal.
bool DDX_Number(CDataExchange& dx, int id, double& value, short decimals, bool separators, bool keepZeros)
{
    CCurrency c(value);
    const bool ok = DDX_Currency(dx, id, c, decimals, separators, keepZeros);
    value = c.GetValue();
    return ok;
}

void DDX_NumberDisplay(CDataExchange& dx, int id, double value, short decimals, bool separators, bool keepZeros)
{
    if (dx.Failed() || dx.m_bSaveAndValidate) return;
    // Rounded before formatting. The false passed to Format, where DDX_Currency passes true,
    // selects the clamped form meant for display.
    CCurrency c(RoundDecimal(value, decimals));
    dx.m_fields.SetFieldText(id, c.Format(decimals, separators, false, keepZeros));
}

void ReformatNumericField(CDialogFields* dialog, int id)
{
    if (!dialog || !dialog->HasField(id)) return;
    if (TrimBlanksTabs(dialog->GetFieldText(id)).empty()) dialog->SetFieldText(id, "0");
}
