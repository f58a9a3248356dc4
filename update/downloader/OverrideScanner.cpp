/*
 * Splits override text into tokens, one for each call of Next, with m_pos remembering where the
 * next begins. Names and keywords compete by longest match, numbers are taken with an optional
 * sign and fraction, and a quote hands over to ScanString, which resolves escapes. A token past
 * the limit moves m_pos to the end, so a further call would give End.
 */
#include "update/downloader/OverrideScanner.h"

#include "platform/base/base.h"

#include <cstring>

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Keyword {
    const char* word;
    OverrideToken token;
};

// In rule order: between matches of one length the earlier wins.
const Keyword kKeywords[] = {
    {"FORCED", OverrideToken::Setting},
    {"SNOOZEABLE", OverrideToken::Setting},
    {"DOWNLOAD_FILE", OverrideToken::Setting},
    {"IIFS", OverrideToken::FunctionName},
    {"IIFB", OverrideToken::FunctionName},
    {"ISUNDERSTOOD", OverrideToken::FunctionName},
    {"DOESREGIPHAVE", OverrideToken::FunctionName},
    {"FILEVERSIONATLEAST", OverrideToken::FunctionName},
    {"FILEEXISTS", OverrideToken::FunctionName},
    {"FUNC", OverrideToken::FunctionName},
    {"FUNC2", OverrideToken::FunctionName},
    {"FUNC3", OverrideToken::FunctionName},
    {"TRUE", OverrideToken::True},
    {"FALSE", OverrideToken::False},
    {"NOT", OverrideToken::Not},
    {"AND", OverrideToken::And},
    {"OR", OverrideToken::Or},
    {"XOR", OverrideToken::Xor},
};

} // namespace

OverrideToken OverrideScanner::Next(std::string& text)
{
    text.clear();
    // A carriage return is not skipped; it comes out as Character.
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n'))
        ++m_pos;
    if (m_pos >= m_text.size()) return OverrideToken::End;

    const char* start = m_text.c_str() + m_pos;
    const size_t left = m_text.size() - m_pos;
    char c = *start;

    // Underscore is not part of a name, so "MY_VAR" scans as the name MY, the character "_" and
    // the name VAR.
    if (IsLetter(c)) {
        size_t nameLength = 1;
        while (nameLength < left && (IsLetter(start[nameLength]) || IsDigit(start[nameLength]))) ++nameLength;
        // Rule 8 (name and "(") is longer than any keyword match here, since only DOWNLOAD_FILE
        // goes past a name and it needs "_" where the "(" would be.
        bool call = nameLength < left && start[nameLength] == '(';
        size_t best = nameLength;
        OverrideToken token = call ? OverrideToken::FunctionName : OverrideToken::Var;
        // A name with "(" right behind it is a function whatever the word: "NOT(x)" gives
        // FunctionName, "NOT (x)" gives Not.
        if (!call) {
            for (const auto& k : kKeywords) {
                size_t n = std::strlen(k.word);
                // A keyword must be at least as long as the name, so "ORDER" stays a variable
                // although it begins with OR. At equal length it replaces only a plain name, never
                // an earlier keyword. Testing n against left first keeps the comparison inside the
                // text.
                if (n <= left && n >= best && platform::EqualNoCase(std::string_view(start, n), k.word) &&
                    (n > best || token == OverrideToken::Var)) {
                    best = n;
                    token = k.token;
                }
            }
        }
        if (best > kMaxTokenLength) {
            m_pos = m_text.size();
            return OverrideToken::TooLong;
        }
        text.assign(start, best);
        m_pos += best; // the "(" of a call is read again as its own token
        return token;
    }

    // A minus counts only directly before a digit. "1." is a whole number token, ".5" starts with
    // a Character, and "1.2.3" splits after "1.2".
    if (IsDigit(c) || (c == '-' && left > 1 && IsDigit(start[1]))) {
        size_t n = c == '-' ? 1 : 0;
        while (n < left && IsDigit(start[n])) ++n;
        if (n < left && start[n] == '.') {
            ++n;
            while (n < left && IsDigit(start[n])) ++n;
        }
        if (n > kMaxTokenLength) {
            m_pos = m_text.size();
            return OverrideToken::TooLong;
        }
        text.assign(start, n);
        m_pos += n;
        return OverrideToken::Number;
    }

    ++m_pos;
    switch (c) {
    case '(': return OverrideToken::ParenLeft;
    case ')': return OverrideToken::ParenRight;
    case ';': return OverrideToken::Separator;
    case '=': return OverrideToken::Equal;
    case ',': return OverrideToken::Comma;
    case '&': text = "&"; return OverrideToken::Concat;
    case '"': return ScanString(text);
    default: text.assign(1, c); return OverrideToken::Character;
    }
}

// Starts just behind the opening quote. A backslash makes t or n, in either case, a tab or line
// feed and keeps any other character as it is, so a path needs doubled backslashes: "C:\temp"
// would hold a tab followed by "emp".
OverrideToken OverrideScanner::ScanString(std::string& text)
{
    bool escape = false;
    while (m_pos < m_text.size()) {
        char c = m_text[m_pos++];
        if (escape) {
            escape = false;
            if (c == 't' || c == 'T')
                c = '\t';
            else if (c == 'n' || c == 'N')
                c = '\n';
        } else if (c == '\\') {
            escape = true;
            continue;
        } else if (c == '"') {
            return OverrideToken::String;
        } else if (c == '\n') {
            text.clear(); // a line feed cannot stand in a literal: collection starts afresh
            continue;
        }
        // Checked before appending, so a literal of exactly the limit passes; an escape pair
        // counts as one character.
        if (text.size() >= kMaxTokenLength) {
            m_pos = m_text.size();
            return OverrideToken::TooLong;
        }
        text += c;
    }
    return OverrideToken::End; // an unfinished literal is dropped
}
