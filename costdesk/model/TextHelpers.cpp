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
