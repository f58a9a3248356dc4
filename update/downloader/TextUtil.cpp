/*
 * Stateless string helpers that build on each other: SplitList is a loop over TakeToken and Trim,
 * ParseUnsignedText trims before it converts, and RedirectLocation combines ToUpper and Trim. Most
 * return a new string and leave their input alone. TakeToken instead consumes its argument, and
 * GetField fills one, so callers must pass strings they are willing to have changed.
 */
#include "update/downloader/TextUtil.h"
#include "update/downloader/ManifestSteps.h"

#include "platform/base/base.h"

#include <cerrno>
#include <cstdlib>

std::string TakeToken(std::string& rest, char delimiter)
{
    size_t at = rest.find(delimiter);
    std::string token;
    if (at == std::string::npos) {
        token = std::move(rest);
        // A moved-from string has unspecified content; clear makes it surely empty, which
        // SplitList's loop relies on to end.
        rest.clear();
    } else {
        token = rest.substr(0, at);
        rest.erase(0, at + 1);
    }
    return token;
}

std::string Trim(std::string_view text, std::string_view set)
{
    size_t first = text.find_first_not_of(set);
    // Text made up of set characters alone stops here; substr would throw with npos as its start.
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitList(const std::string& text, std::string_view trimSet, char delimiter)
{
    std::vector<std::string> items;
    std::string rest = text;
    std::string item = Trim(TakeToken(rest, delimiter), trimSet);
    rest = Trim(rest, trimSet);
    // Stops when both the item and the remainder are empty, so one empty item at the end is
    // dropped: "a;;" gives just a, while "a;;;" gives a and "".
    while (!rest.empty() || !item.empty()) {
        items.push_back(item);
        item = Trim(TakeToken(rest, delimiter), trimSet);
        rest = Trim(rest, trimSet);
    }
    return items;
}

std::string ToUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = platform::AsciiToUpper(c);
    return out;
}

std::string ReplaceAllText(std::string_view text, std::string_view searched, std::string_view replacement)
{
    std::string out(text);
    // An empty searched text matches at every position, so the loop below would not end.
    if (searched.empty()) return out;
    // Replacing "a" by "aa" in "aba" gives "aaba", goes on from position 2 and ends with "aabaa".
    for (size_t at = out.find(searched); at != std::string::npos; at = out.find(searched, at + replacement.size()))
        out.replace(at, searched.size(), replacement);
    return out;
}

std::string Enclose(std::string_view text, char character)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += character;
    out += text;
    out += character;
    return out;
}

size_t GetField(std::string_view text, std::string& field, std::string_view separator, int index,
                std::string_view endSeparator)
{
    // Cleared before text is read, so text must not be a view of field itself.
    field.clear();
    if (index < 0 || separator.empty()) return 0;
    size_t start = 0;
    // For "a|b|c" and index 1 one separator is skipped: start is 2, stop is 3 and the field is
    // "b".
    for (int k = 0; k < index; ++k) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) return 0;
        start = at + separator.size();
    }
    std::string_view end = endSeparator.empty() ? separator : endSeparator;
    size_t stop = text.find(end, start);
    if (stop == std::string_view::npos) stop = text.size();
    field.assign(text.substr(start, stop - start));
    return field.size();
}

uint32_t ParseUnsignedText(std::string_view text)
{
    std::string trimmed = Trim(text, kBlanks);
    const char* p = trimmed.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        // The sign is taken off here because strtoull would negate in 64 bits: "-2" would then
        // exceed 32 bits and hit the limit below instead of giving 0xFFFFFFFE.
        negative = *p == '-';
        ++p;
    }
    // A second sign or blank after the first sign reads no digits, as strtoul does.
    if (*p == '+' || *p == '-' || *p == ' ' || *p == '\t') return 0;
    // strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(p, &end, 0);
    if (end == p) return 0;
    if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

std::string EnsureSuffix(std::string_view text, std::string_view suffix)
{
    std::string out(text);
    // A text shorter than the suffix stays as it is: "" with "/" remains "" and does not turn into
    // the root folder.
    if (text.size() >= suffix.size() && !text.ends_with(suffix)) out += suffix;
    return out;
}

std::string EncodeUrlValue(std::string_view value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        // A plain char may be negative, and shifting it would index outside kHex. Byte 0xE9
        // becomes "%E9".
        auto c = static_cast<unsigned char>(ch);
        // The percent sign is escaped as well, so an already encoded "%20" becomes "%2520"; pass
        // raw values.
        bool escape = c <= 0x20 || c >= 0x7F || c == '%' || c == '&' || c == '#' || c == '+';
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string RedirectLocation(std::string_view headers)
{
    while (!headers.empty()) {
        const size_t end = headers.find('\n');
        std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
        const size_t colon = line.find(':');
        // Splits at the first colon, so colons within the address stay in the value. A status line
        // without a colon is skipped.
        if (colon == std::string_view::npos || ToUpper(line.substr(0, colon)) != "LOCATION") continue;
        // A carriage return ends the line too.
        std::string_view value = line.substr(colon + 1);
        return Trim(value.substr(0, value.find('\r')), " \t");
    }
    return {};
}

// Reads leading decimal digits: "1" and "-1" are set; "", "true" and "0x1" are not.
bool FlagSet(const std::string& text) { return std::atol(text.c_str()) != 0; }
