/*
 * Escapes text for XML, cuts delimited text into fields, trims and pads it, and reads integers
 * within 32-bit limits. The functions share no state and can be called in any order. The four XML
 * entry points go through one routine that works on UTF-16; the Windows-1252 pair converts first
 * and narrows the result. The field readers skip n delimiters, then look for the end, and the C
 * buffer form also reports through what it leaves in the buffer.
 */
#include "costdesk/model/TextHelpers.h"
#include "costdesk/model/TextFields.h"

#include "platform/base/base.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::u16string Escape(std::u16string_view text, bool attribute)
{
    std::u16string out;
    out.reserve(text.size());
    auto reference = [&out](uint32_t codePoint) {
        out += u"&#";
        for (char c : std::to_string(codePoint)) out.push_back(static_cast<char16_t>(c));
        out.push_back(u';');
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'\n': out += u"&#10;"; continue;
        case u'\r': out += u"&#13;"; continue;
        case u'"': out += u"&quot;"; continue;
        case u'&': out += u"&amp;"; continue;
        case u'\'': out += u"&apos;"; continue;
        case u'<': out += u"&lt;"; continue;
        case u'>': out += u"&gt;"; continue;
        default: break;
        }
        // Line feed and carriage return were taken by the switch, so TAB is the only control
        // character that can be kept here.
        if (c < 0x20) {
            // Within an attribute a raw TAB would read back as a blank.
            if (c == u'\t') out += attribute ? std::u16string_view(u"&#9;") : std::u16string_view(u"\t");
            continue;
        }
        // ASCII goes through as it is and whatever else is kept becomes a decimal reference, so
        // the output holds ASCII only, which the narrow overloads rely on.
        if (c < 0x80) {
            out.push_back(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // The two units join into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, written as 128512. The extra step of i keeps the low half from
                // being read again.
                reference(0x10000u + ((static_cast<uint32_t>(c) - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
                ++i;
            }
            continue;
        }
        if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) continue;
        reference(c);
    }
    return out;
}

} // namespace

std::u16string XmlEscapeText(std::u16string_view text) { return Escape(text, false); }

std::u16string XmlEscapeAttribute(std::u16string_view text) { return Escape(text, true); }

std::string XmlEscapeText(std::string_view text)
{
    std::u16string escaped = Escape(platform::Cp1252ToUtf16(text), false);
    return std::string(escaped.begin(), escaped.end()); // ASCII only
}

std::string XmlEscapeAttribute(std::string_view text)
{
    std::u16string escaped = Escape(platform::Cp1252ToUtf16(text), true);
    return std::string(escaped.begin(), escaped.end()); // ASCII only
}

std::string GetDelimitedField(std::string_view text, char delimiter, int n, char endDelimiter)
{
    if (n < 0) return std::string();
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t p = text.find(delimiter, start);
        if (p == std::string_view::npos) return std::string();
        start = p + 1;
    }
    // With an end delimiter of its own, the search passes over further field delimiters: in
    // "a;b;c=d", field 1 up to '=' is "b;c".
    char end = endDelimiter ? endDelimiter : delimiter;
    size_t stop = text.find(end, start);
    return std::string(text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
}

#include <cstring>

int TrimRightChars(std::string& text, const char* set)
{
    if (!set) set = " \t";
    size_t end = text.find_last_not_of(set);
    size_t keep = end == std::string::npos ? 0 : end + 1;
    int removed = static_cast<int>(text.size() - keep);
    text.resize(keep);
    return removed;
}

int TrimRightCharsInBuffer(char* buffer, const char* set)
{
    if (!buffer) return 0;
    if (!set) set = " \t";
    size_t len = std::strlen(buffer);
    int removed = 0;
    while (len > 0 && std::strchr(set, buffer[len - 1])) {
        buffer[--len] = '\0';
        ++removed;
    }
    return removed;
}

int FindNthChar(const char* text, int n, char c)
{
    if (!text || n < 1) return 0;
    int seen = 0;
    // seen grows only on a match. In "a,b,c" the second comma is at index 3, so 4 comes back,
    // which is also the index of the character after it.
    for (int i = 0; text[i]; ++i)
        if (text[i] == c && ++seen == n) return i + 1;
    return 0;
}

int GetDelimitedField(const char* text, char* out, int outSize, char delimiter, int n, char endDelimiter)
{
    if (out && outSize > 0) out[0] = '\0';
    if (!text || !out || outSize < 1 || n < 0) return 0;
    std::string_view view(text);
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t p = view.find(delimiter, start);
        if (p == std::string_view::npos) return 0;
        start = p + 1;
    }
    char end = endDelimiter ? endDelimiter : delimiter;
    size_t stop = view.find(end, start);
    size_t length = (stop == std::string_view::npos ? view.size() : stop) - start;
    if (length == 0) return 0;
    // One byte is kept for the terminator, so a field of 5 characters needs outSize 6. With
    // outSize 4 it leaves the number 6 in the first two bytes, which are then not text.
    if (length > static_cast<size_t>(outSize) - 1) {
        if (outSize >= 2) {
            uint16_t needed = static_cast<uint16_t>(length + 1);
            std::memcpy(out, &needed, 2);
        }
        return 0;
    }
    std::memcpy(out, text + start, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

void SplitPathComponents(std::string& path, std::vector<std::string>& parts)
{
    size_t p;
    while ((p = path.find('\\')) != std::string::npos) {
        // The pieces are added to what parts already holds. A path that ends in a separator adds
        // an empty last piece.
        parts.push_back(path.substr(0, p));
        path.erase(0, p + 1);
    }
    parts.push_back(path);
}

std::string SplitField(const std::string& text, char sep, int index)
{
    size_t start = 0;
    // A negative index skips nothing and so reads field 0, unlike GetDelimitedField, which returns
    // empty text for it.
    for (int i = 0; i < index; ++i) {
        size_t p = text.find(sep, start);
        if (p == std::string::npos) return std::string();
        start = p + 1;
    }
    size_t end = text.find(sep, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string_view> SplitFields(std::string_view text, char sep)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) {
            // Text with n separators gives n + 1 fields, so empty text gives one empty field and
            // the result is never empty.
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool HasSplitField(const std::string& text, char sep, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t p = text.find(sep, start);
        if (p == std::string::npos) return false;
        start = p + 1;
    }
    return true;
}

std::string TrimBlanksTabs(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

std::vector<std::string> SplitAtTabRuns(std::string_view text)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == '\t') ++i;
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && text[i] != '\t') ++i;
        fields.emplace_back(text.substr(start, i - start));
    }
    return fields;
}

std::string PadTextLeft(const std::string& s, size_t width)
{
    // The size test comes first because the unsigned difference would wrap for longer text.
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string PadTextRight(const std::string& s, size_t width)
{
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

long SaturatedLong(const std::string& s)
{
    long v = std::strtol(s.c_str(), nullptr, 10);
    // Where long has 64 bits, strtol does not stop at the 32-bit limits, so 3000000000 is cut to
    // 2147483647 here; a 32-bit long has already saturated. Text without digits gives 0.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}
