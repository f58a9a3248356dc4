// Small text helpers of the estimate reader: splitting job-cost lines into fields, cleaning and
// wrapping free text, and reading numbers out of job-cost fields and IIF rows.
//
// Numbers are read with "." as the decimal point whatever the process locale, as the estimating
// program writes them. Counts are plain integers: no line, field or row count is capped. Failures
// are thrown as _com_error with the run time's numbers (qbxmlkit/Runtime.h).
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace estreader {

// Splits line at separator into fields[1..count] and returns count. fields is replaced by 33
// empty texts (0 to 32), doubled as needed; fields[0] and entries above count stay empty. Two
// separators in a row give an empty field; a separator at the end adds none; an empty line gives
// 0. A separator that is not exactly one character never matches.
int32_t ParseFields(std::string_view line, std::vector<std::string>& fields, std::string_view separator = "\t");

// text with each TAB made a blank and each double quote made " in." ('2" pipe' -> '2 in. pipe').
std::string CleanIifText(std::string_view text);

// Splits text into lines[1..count] of at most width characters, breaking after a period, else
// after a blank, else hard at the width; returns count. A width below 1 gives the text as one line.
int32_t WrapDescription(std::string_view text, int32_t width, std::vector<std::string>& lines);

// The leading number's characters of text, after trimming blanks: the longest run of
// "1234567890,-+." at its start ("" when it starts otherwise).
std::string LeadingNumberText(std::string_view text);
// The leading number of text: 0 for "" or "0", 0 when a sign follows the first character or more
// than one "." appears; "," is a grouping character. A run that is no number ("-", ".") raises 13.
double ParseNumber(std::string_view text);

// Field n (from 1) of a TAB-separated IIF row as a number (ParseNumber), searching for the first
// TAB from the row's second character. Too few fields raise 122200444 from "QltConverter.GetAmount".
double GetFieldNumber(std::string_view row, int32_t n);
// The same as Currency; a value beyond Currency's range raises 122200444 too.
qbxmlkit::Currency GetAmount(std::string_view row, int32_t n);

// The error GetAmount and GetFieldNumber raise.
inline constexpr int32_t kGetAmountError = 122200444;

// The job-cost text's Boolean: "true"/"false" in any case, or a number (not 0 is true); any other
// text raises 13.
bool ReadBoolean(std::string_view text);

} // namespace estreader
