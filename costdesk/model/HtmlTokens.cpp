/*
 * Splits text into tags and the stretches between them, erasing each token from the caller's
 * string. ParseHtmlTag chains the two other functions, and both of these get the name and closing
 * flag from TagName, so they agree on what a tag is called.
 */
#include "costdesk/model/HtmlTokens.h"

#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kDelimiters = "> \t\r\n";

// The delimiter must be at least 1, or the length would wrap around. "</B>" with its delimiter at
// 3 gives "/b", hence the name "b" and a closing tag.
std::string TagName(std::string_view token, size_t delimiter, bool& isClosing)
{
    std::string name(token.substr(1, delimiter - 1));
    // The cast is needed because tolower is undefined for negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t b = name.find_first_not_of(" \t");
    size_t e = name.find_last_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    isClosing = !name.empty() && name[0] == '/';
    if (isClosing) name.erase(0, 1);
    return name;
}

} // namespace

bool NextHtmlToken(std::string& text, bool& isTag, bool& isClosing, std::string& token)
{
    isTag = isClosing = false;
    token.clear();
    if (text.empty()) return false;
    if (text[0] == '<') {
        size_t delimiter = text.find_first_of(kDelimiters, 1);
        if (delimiter != std::string::npos) {
            bool closing = false;
            std::string name = TagName(text, delimiter, closing);
            size_t close = text.find('>', 1);
            size_t innerOpen = text.find('<', 1);
            // In "<b <i>" the second "<" comes before the first ">", so "<b " is returned as text
            // and "<i>" is left for the next call.
            if (!name.empty() && close != std::string::npos && (innerOpen == std::string::npos || innerOpen > close)) {
                isTag = true;
                isClosing = closing;
                token = text.substr(0, close + 1);
            }
        }
    }
    if (!isTag) {
        // Starting at 1 lets a refused "<" be taken as text: "< 5<b>" yields "< 5" and then "<b>".
        size_t next = text.find('<', 1);
        token = next == std::string::npos ? text : text.substr(0, next);
    }
    text.erase(0, token.size());
    return true;
}

bool ClassifyHtmlTag(const std::string& token, std::string& name, bool& isClosing, bool& isKnown,
                     const char* const* names, int count)
{
    isClosing = isKnown = false;
    if (token.empty() || (token.front() != '<' && token.back() != '>')) return false;
    size_t delimiter = token.find_first_of(kDelimiters, 1);
    if (delimiter == std::string::npos) return false;
    name = TagName(token, delimiter, isClosing);
    for (int i = 0; i < count; ++i)
        if (names[i] && name == names[i]) {
            isKnown = true;
            break;
        }
    return true;
}

bool ParseHtmlTag(std::string& text, bool& isTag, bool& isKnown, bool& isClosing, std::string& token,
                  const char* const* names, int count)
{
    static const char* const kDefaultNames[] = {"a", "head", "html", "body", "meta"};
    isKnown = false;
    if (!names) {
        names = kDefaultNames;
        // Must match the length of the list above; the caller's count is ignored here.
        count = 5;
    }
    if (!NextHtmlToken(text, isTag, isClosing, token)) return false;
    if (!isTag) return true;
    std::string name;
    return ClassifyHtmlTag(token, name, isClosing, isKnown, names, count);
}
