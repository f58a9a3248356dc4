/*
 * Cuts job-cost lines and IIF rows into text arrays and reads numbers out of them. The arrays
 * start at a fixed capacity, double when an index passes it and leave index 0 empty, so callers
 * may read low indexes that a short line never filled. Numbers take one path: the field is found,
 * its leading number characters are cut out, checked and stripped of commas, then converted to
 * Double and, for amounts, on to Currency. No state is kept between calls.
 */
#include "jobcost/estreader/LineHelpers.h"

#include <algorithm>

namespace estreader {

using namespace qbxmlkit;

namespace {

constexpr int32_t kFirstFieldCapacity = 32;
constexpr int32_t kFirstWrapCapacity = 64;
constexpr const char* kGetAmountSource = "QltConverter.GetAmount";

// Makes room for index in an array whose capacity doubles.
void EnsureIndex(std::vector<std::string>& array, int32_t& capacity, int32_t index)
{
    while (index > capacity) capacity *= 2;
    // One entry more than the capacity, because index 0 is unused and index capacity must be
    // valid.
    if (array.size() < static_cast<size_t>(capacity) + 1) array.resize(static_cast<size_t>(capacity) + 1);
}

} // namespace

int32_t ParseFields(std::string_view line, std::vector<std::string>& fields, std::string_view separator)
{
    int32_t capacity = kFirstFieldCapacity;
    fields.assign(static_cast<size_t>(capacity) + 1, std::string());
    int32_t count = 0;
    size_t start = 0;
    if (separator.size() == 1) {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != separator[0]) continue;
            EnsureIndex(fields, capacity, ++count);
            fields[static_cast<size_t>(count)] = std::string(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // Text after the last separator is a field only when there is some: "a|b|" gives 2 fields,
    // "a|b|c" gives 3.
    if (start < line.size()) {
        EnsureIndex(fields, capacity, ++count);
        fields[static_cast<size_t>(count)] = std::string(line.substr(start));
    }
    return count;
}

std::string CleanIifText(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            clean += ' ';
        else if (c == '"')
            clean += " in.";
        else
            clean += c;
    }
    return clean;
}

int32_t WrapDescription(std::string_view text, int32_t width, std::vector<std::string>& lines)
{
    int32_t capacity = kFirstWrapCapacity;
    lines.assign(static_cast<size_t>(capacity) + 1, std::string());
    int32_t count = 0;
    std::string_view rest = text;
    // Positions below are 1-based, as the breaking rule counts them.
    while (width >= 1 && rest.size() > static_cast<size_t>(width)) {
        size_t p = static_cast<size_t>(width);
        while (p >= 1 && rest[p - 1] != '.') --p;
        if (p < 2) {
            // The search for a blank starts one past the width, so a word ending exactly at the
            // width stays whole: at width 5, "abcde fgh" finds its blank at 6, is cut back to 5,
            // and the blank is skipped below.
            p = static_cast<size_t>(width) + 1;
            while (p >= 1 && rest[p - 1] != ' ') --p;
        }
        if (p > static_cast<size_t>(width) || p < 2) p = static_cast<size_t>(width);
        EnsureIndex(lines, capacity, ++count + 1);
        lines[static_cast<size_t>(count)] = std::string(rest.substr(0, p));
        if (p < rest.size() && rest[p] == ' ') ++p;
        rest.remove_prefix(p);
    }
    // The rest is stored without a test, so an empty text still gives one line.
    EnsureIndex(lines, capacity, ++count);
    lines[static_cast<size_t>(count)] = std::string(rest);
    return count;
}

std::string LeadingNumberText(std::string_view text)
{
    std::string trimmed = Trim(text);
    size_t end = trimmed.find_first_not_of("1234567890,-+.");
    return trimmed.substr(0, end);
}

double ParseNumber(std::string_view text)
{
    std::string number = LeadingNumberText(text);
    if (number.empty() || number == "0") return 0;
    // The search starts at the second character, so a leading sign passes: "-5" is read, "12-5"
    // gives 0.
    if (number.find_first_of("-+", 1) != std::string::npos || std::count(number.begin(), number.end(), '.') > 1)
        return 0;
    std::erase(number, ',');
    return CDbl(number);
}

double GetFieldNumber(std::string_view row, int32_t n)
{
    size_t from = 0; // just after the TAB that opens field n
    if (n > 1) {
        size_t tab = 0; // the 0-based position the search for the next TAB starts after
        for (int32_t i = 1; i < n; ++i) {
            size_t found = row.find('\t', tab + 1);
            if (found == std::string_view::npos)
                RaiseError(kGetAmountError, kGetAmountSource,
                           "line \"" + std::string(row) + "\" did not contain " + std::to_string(n) + " fields");
            tab = found;
        }
        from = tab + 1;
    }
    // The rest of the row is passed uncut; TAB is not a number character, so the run of digits
    // ends with the field.
    return ParseNumber(row.substr(from));
}

Currency GetAmount(std::string_view row, int32_t n)
{
    // Kept outside the try, so the error for too few fields reaches the caller with its own text.
    double value = GetFieldNumber(row, n);
    try {
        return CCur(CStr(value));
    } catch (const _com_error&) {
        RaiseError(kGetAmountError, kGetAmountSource,
                   "field '" + std::to_string(n) + "' of line \"" + std::string(row) +
                       "\" did not contain a currency value.");
    }
}

bool ReadBoolean(std::string_view text)
{
    std::string word = LCase(Trim(text));
    if (word == "true") return true;
    if (word == "false") return false;
    if (!IsNumeric(text)) RaiseRuntimeError(errTypeMismatch);
    return CDbl(text) != 0;
}

} // namespace estreader
