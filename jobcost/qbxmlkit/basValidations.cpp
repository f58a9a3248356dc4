/*
 * Checks text values against the qbXML data types and returns them in the form to be used, or
 * raises. An empty value comes back empty from every check, so whether a value is required has to
 * be decided elsewhere. Enumerations go through one table lookup, while numbers and dates are
 * converted and then measured as text, because the limits are on digits as well as on size. A
 * value outside the limits ends in Refuse with the error number of its type; some conversion
 * errors pass to the caller as they are. The checks are independent and can be called in any
 * order.
 */
#include "jobcost/qbxmlkit/basValidations.h"

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <algorithm>
#include <utility>

namespace qbxmlkit {

namespace {

// Clears the thread's COM error information first, so that details left by an earlier failure are
// not taken for this one's. Being noreturn, it can end a check that returns a value.
[[noreturn]] void Refuse(ERROR_NUMBER number, const char* check, const std::string& shown, const char* typeWords)
{
    platform::com::SetErrorInfo(0, nullptr);
    RaiseError(number, std::string("QbXmlKit.basValidations.") + check,
               "The value '" + shown + "' is not an allowable " + typeWords + " value." +
                   "  Please refer to the qbXML specifications.");
}

// The key has to be in capitals, since it is compared with the value after UCase; result is the
// spelling handed back.
struct Canonical {
    const char* key;
    const char* result;
};

// Case is ignored but nothing else is: "hourly" gives "Hourly", while a value with a space in
// front matches no row and is refused.
template <size_t N>
std::string CheckEnumeration(const std::string& value, const Canonical (&table)[N], ERROR_NUMBER number,
                             const char* check, const char* typeWords)
{
    if (value.empty()) return value;
    std::string upper = UCase(value);
    for (const Canonical& row : table)
        if (upper == row.key) return row.result;
    Refuse(number, check, value, typeWords);
}

// A sign moves the decimal point one place to the right, so the position limits below allow one
// more when this is true.
bool StartsWithSign(const std::string& text) { return !text.empty() && (text[0] == '+' || text[0] == '-'); }

} // namespace

std::string CheckWageType(const std::string& value)
{
    static const Canonical table[] = {{"HOURLY", "Hourly"}, {"SALARY", "Salary"}};
    return CheckEnumeration(value, table, TYPE_WAGE, "CheckWageType", "Wage Type");
}

std::string CheckJobStatus(const std::string& value)
{
    static const Canonical table[] = {{"PENDING", "Pending"}, {"AWARDED", "Awarded"}, {"INPROGRESS", "InProgress"},
                                      {"CLOSED", "Closed"},   {"NOTAWARDED", "NotAwarded"}, {"NONE", "None"}};
    return CheckEnumeration(value, table, JOB_STATUS, "CheckJobStatus", "job status");
}

// The hyphen is part of the last key: "non-posting" is found, "nonposting" is refused.
std::string CheckAccountType(const std::string& value)
{
    static const Canonical table[] = {
        {"ACCOUNTSPAYABLE", "AccountsPayable"},
        {"ACCOUNTSRECEIVABLE", "AccountsReceivable"},
        {"BANK", "Bank"},
        {"COSTOFGOODSSOLD", "CostOfGoodsSold"},
        {"CREDITCARD", "CreditCard"},
        {"EQUITY", "Equity"},
        {"EXPENSE", "Expense"},
        {"FIXEDASSET", "FixedAsset"},
        {"INCOME", "Income"},
        {"LONGTERMLIABILITY", "LongTermLiability"},
        {"OTHERASSET", "OtherAsset"},
        {"OTHERCURRENTASSET", "OtherCurrentAsset"},
        {"OTHERCURRENTLIABILITY", "OtherCurrentLiability"},
        {"OTHEREXPENSE", "OtherExpense"},
        {"OTHERINCOME", "OtherIncome"},
        {"NON-POSTING", "Non-posting"},
    };
    return CheckEnumeration(value, table, TYPE_ACCOUNT, "CheckAccountType", "account type");
}

// The value is brought to two decimals first and the limits are applied to that text, so "1234.5"
// is measured as "1234.50" and a refusal shows the formatted amount.
std::string CheckAMTTYPE(const std::string& value)
{
    static const char* const kCheck = "CheckAMTTYPE";
    if (value.empty()) return value;
    std::string amount = Format(value, "#.00");
    // Twelve is a sign, eight digits, the point and two decimals. Unsigned, "100000000.00" also
    // has twelve characters and is caught by the range test instead.
    if (amount.size() > 12) Refuse(TYPE_AMOUNT, kCheck, amount, "AMTTYPE");
    double number = 0;
    try {
        number = CDbl(amount);
    } catch (const _com_error& e) {
        if (ErrNumber(e) == errTypeMismatch) Refuse(TYPE_AMOUNT, kCheck, amount, "AMTTYPE");
        // An error other than a type mismatch is raised again through the thread's error object
        // with this check as its source; the throw after it covers a Raise that returns.
        ComPtr<IclsMyErr> err = GlobalMyErr();
        err->SetError(e, "QbXmlKit.basValidations.CheckAMTTYPE");
        err->Raise();
        throw;
    }
    if (number < -99999999.99 || number > 99999999.99) Refuse(TYPE_AMOUNT, kCheck, amount, "AMTTYPE");
    if (int32_t point = InStr(amount, "."); point > 0) {
        if (static_cast<int32_t>(amount.size()) - point > 2) Refuse(TYPE_AMOUNT, kCheck, amount, "AMTTYPE");
        if (point > (StartsWithSign(amount) ? 10 : 9)) Refuse(TYPE_AMOUNT, kCheck, amount, "AMTTYPE");
    }
    return Format(Val(amount), "#.00");
}

std::string CheckPRICETYPE(const std::string& value)
{
    static const char* const kCheck = "CheckPRICETYPE";
    if (value.empty()) return value;
    std::string rounded;
    try {
        // The currency conversion keeps four decimals. Only a type mismatch becomes a refusal; an
        // overflow reaches the caller unchanged.
        rounded = CStr(CCur(value));
    } catch (const _com_error& e) {
        if (ErrNumber(e) == errTypeMismatch) Refuse(TYPE_PRICE, kCheck, value, "PRICETYPE");
        throw;
    }
    // The converted text has lost a leading "+", so that sign is looked for in the value as given.
    bool isSigned = (!rounded.empty() && rounded[0] == '-') || (!value.empty() && value[0] == '+');
    if (InStr(rounded, ".") > (isSigned ? 9 : 8)) Refuse(TYPE_PRICE, kCheck, value, "PRICETYPE");
    int32_t point = InStr(value, ".");
    int32_t length = static_cast<int32_t>(value.size());
    if (point > 0) {
        // Five decimals at most, whatever the integer part.
        if (length - point > 5) Refuse(TYPE_PRICE, kCheck, value, "PRICETYPE");
        // InStr counts from 1: seven digits put the point at 8, or at 9 after a sign.
        if (point > (StartsWithSign(value) ? 9 : 8)) Refuse(TYPE_PRICE, kCheck, value, "PRICETYPE");
    } else if (length > (StartsWithSign(value) ? 8 : 7)) {
        Refuse(TYPE_PRICE, kCheck, value, "PRICETYPE");
    }
    // A fifth place is kept: the currency conversion would round it away.
    if (point > 0 && length - point == 5) return Format(CDbl(value), "0.#####");
    return rounded;
}

std::string CheckQUANTYPE(const std::string& value)
{
    static const char* const kCheck = "CheckQUANTYPE";
    if (value.empty()) return value;
    // Fourteen is the length of "-9999999.99999", the longest text within the limits.
    if (value.size() > 14) Refuse(TYPE_QUNANTITY, kCheck, value, "QUANTYPE");
    double number = 0;
    try {
        number = CDbl(value);
    } catch (const _com_error& e) {
        if (ErrNumber(e) == errTypeMismatch) Refuse(TYPE_QUNANTITY, kCheck, value, "QUANTYPE");
        throw;
    }
    if (number < -9999999.99999 || number > 9999999.99999) Refuse(TYPE_QUNANTITY, kCheck, value, "QUANTYPE");
    // The text is kept as written unless it has more than five decimals: "2.50" stays "2.50",
    // "1.1234567" becomes "1.12346".
    std::string result = value;
    if (int32_t point = InStr(result, "."); point > 0) {
        if (static_cast<int32_t>(result.size()) - point > 5) {
            result = Format(result, "#.00000");
            // Rounding can add a digit, so the point is looked up again: "999999.999999" becomes
            // "1000000.00000" and its point moves from 7 to 8.
            point = InStr(result, ".");
        }
        // Leading zeros count as digits: "0001234567.5" is within the range but has its point at
        // 11 and is refused.
        if (point > (StartsWithSign(result) ? 9 : 8)) Refuse(TYPE_QUNANTITY, kCheck, value, "QUANTYPE");
    }
    return result;
}

std::string CheckBOOLTYPE(const std::string& value)
{
    if (value.empty()) return value;
    std::string upper = UCase(value);
    if (upper == "1" || upper == "TRUE") return "true";
    if (upper == "0" || upper == "FALSE") return "false";
    Refuse(TYPE_BOOL, "CheckBOOLTYPE", value, "BOOLTYPE");
}

std::string CheckDATETYPE(const std::string& value)
{
    static const char* const kCheck = "CheckDATETYPE";
    if (value.empty()) return value;
    CLng(Mid(value, 1, 4)); // a year that is no number is a type mismatch, not a refusal
    if (Mid(value, 5, 1) != "-") Refuse(TYPE_DATE, kCheck, value, "DATETYPE");
    std::string monthText = Mid(value, 6, 2);
    int16_t month = CInt(monthText);
    if (month < 1 || month > 12) Refuse(TYPE_DATE, kCheck, value, "DATETYPE");
    if (Mid(value, 8, 1) != "-") Refuse(TYPE_DATE, kCheck, value, "DATETYPE");
    int16_t day = CInt(Mid(value, 9, 2));
    if (day < 1 || day > (monthText == "02" ? 29 : 31)) Refuse(TYPE_DATE, kCheck, value, "DATETYPE");
    // Whatever follows the day is dropped: "2024-03-15T08:00:00" gives "2024-03-15".
    return Left(value, 10);
}

// The meaning of maximum depends on kind: for 1 it is a number of characters, for 2 the upper
// bound of the value, and for other kinds it is not used. The conversion comes first, so text that
// is no number raises its own error before any limit is tested. The result is rewritten from the
// number: "007" gives "7".
std::string CheckINTTYPE(const std::string& value, int32_t kind, int32_t maximum, int32_t minimum)
{
    if (value.empty()) return value;
    int32_t number = CLng(value);
    bool refused = (kind == 1 && static_cast<int64_t>(value.size()) > maximum) ||
                   (kind == 2 && (number < minimum || number > maximum));
    if (refused) Refuse(TYPE_INT, "CheckINTTYPE", value, "INTTYPE");
    return std::to_string(number);
}

// Works on the digits as text, so a number too large for int32_t, such as "12345678901", still
// passes. Anything but plain digits with an optional sign goes to CheckINTTYPE. The length limit
// counts the value as given, spaces and sign included.
std::string CheckWholeNumber(const std::string& value, int32_t maxChars)
{
    if (value.empty()) return value;
    std::string number = Trim(value);
    bool negative = !number.empty() && number[0] == '-';
    std::string digits = StartsWithSign(number) ? number.substr(1) : number;
    bool wholeDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (!wholeDigits) return CheckINTTYPE(value, maxChars > 0 ? 1 : 0, maxChars, 0);
    if (maxChars > 0 && static_cast<int64_t>(value.size()) > maxChars)
        Refuse(TYPE_INT, "CheckINTTYPE", value, "INTTYPE");
    // Stops before the last digit, so "000" leaves "0" and not an empty text.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return negative && digits != "0" ? "-" + digits : digits;
}

// A maxLength below 1 means no limit. With a limit of 3, "abcd" gives "abc" when truncate is set
// and is refused otherwise.
std::string CheckSTRTYPE(const std::string& value, int16_t maxLength, bool truncate)
{
    if (value.empty()) return value;
    if (maxLength >= 1 && value.size() > static_cast<size_t>(maxLength)) {
        if (truncate) return Left(value, maxLength);
        Refuse(TYPE_STRING, "CheckSTRTYPE", value, "STRTYPE");
    }
    return value;
}

// Sets no range, and conversion errors go to the caller as they are.
std::string CheckPERCENTTYPE(const std::string& value)
{
    if (value.empty()) return value;
    return CStr(CDbl(value));
}

std::string CheckIDTYPE(const std::string& value) { return CheckSTRTYPE(value, 0, false); }
std::string CheckDetailAccountType(const std::string& value) { return value; }
std::string CheckDeliveryMethod(const std::string& value) { return value; }
std::string CheckDATETIMETYPE(const std::string& value) { return value; }

} // namespace qbxmlkit
