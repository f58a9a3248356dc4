// Checks of the values written into qbXML entity objects. Each takes a text and returns it in the
// form qbXML expects, or raises its ERROR_NUMBER with source "QbXmlKit.basValidations.<check>" and
// the description "The value '<v>' is not an allowable <type> value.  Please refer to the qbXML
// specifications." An empty text is always accepted and returned empty.
#pragma once

#include <cstdint>
#include <string>

namespace qbxmlkit {

std::string CheckWageType(const std::string& value);
std::string CheckJobStatus(const std::string& value);
std::string CheckAccountType(const std::string& value);
// Two decimals ("#.00"): 0.5 gives ".50"; at most 12 characters, within +-99999999.99.
std::string CheckAMTTYPE(const std::string& value);
// Rounded to four decimals (Currency) without trailing zeros; at most seven integer digits and
// five decimals.
std::string CheckPRICETYPE(const std::string& value);
// At most 14 characters within +-9999999.99999; more than five decimals are rounded to five.
std::string CheckQUANTYPE(const std::string& value);
// "1"/"TRUE" give "true", "0"/"FALSE" give "false", in any letter case.
std::string CheckBOOLTYPE(const std::string& value);
// yyyy-mm-dd by its fields (month 1-12, day 1-31, 1-29 in month "02"); the first 10 characters.
std::string CheckDATETYPE(const std::string& value);
// A 32-bit number as text; kind 1 limits the text to maximum characters, kind 2 the number to
// minimum..maximum, other kinds check nothing.
std::string CheckINTTYPE(const std::string& value, int32_t kind, int32_t maximum, int32_t minimum);
// A whole number of any size (optional sign, digits, blanks around) as its decimal text without
// leading zeros or "+"; other numbers go through CheckINTTYPE's conversion. With maxChars above 0
// the value as given must have at most that many characters (TYPE_INT, as CheckINTTYPE reports).
std::string CheckWholeNumber(const std::string& value, int32_t maxChars);
// maxLength 0 or less: no limit; a longer value is cut when truncate is set, else refused.
std::string CheckSTRTYPE(const std::string& value, int16_t maxLength, bool truncate);
// The value as a Double's text ("12.50" gives "12.5"); 13 when it is no number.
std::string CheckPERCENTTYPE(const std::string& value);

// Pass-throughs: the value unchanged.
std::string CheckIDTYPE(const std::string& value);
std::string CheckDetailAccountType(const std::string& value);
std::string CheckDeliveryMethod(const std::string& value);
std::string CheckDATETIMETYPE(const std::string& value);

} // namespace qbxmlkit
