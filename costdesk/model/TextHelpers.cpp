#include "costdesk/model/TextHelpers.h"

std::string XmlEscapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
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
        parts.push_back(path.substr(0, p));
        path.erase(0, p + 1);
    }
    parts.push_back(path);
}

std::string SplitField(const std::string& text, char sep, int index)
{
    size_t start = 0;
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
