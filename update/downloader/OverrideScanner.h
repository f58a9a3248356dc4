// The scanner of the override language. Letters match without regard to case; among rules that
// can match the longest match wins, the earlier rule between equals, so "FORCEDX" is a name and
// "DOWNLOAD_FILEX" is the setting DOWNLOAD_FILE followed by the name X. A name directly followed by
// "(" is a function name (keywords included). Strings take the escapes \\, \t, \n and \<other>.
// One scanner serves one parse: it works on its own copy of the text and keeps no state
// elsewhere, so parses on several threads never meet.
#pragma once

#include "update/downloader/OverrideExpression.h"

#include <string>

class OverrideScanner {
public:
    // The longest token text the scanner takes; a longer one is TooLong and fails the parse.
    static constexpr size_t kMaxTokenLength = 8191;

    explicit OverrideScanner(std::string text) : m_text(std::move(text)) {}

    // The next token; its text (as written, or the string's collected text) in text.
    OverrideToken Next(std::string& text);

private:
    OverrideToken ScanString(std::string& text);

    std::string m_text;
    size_t m_pos = 0;
};
