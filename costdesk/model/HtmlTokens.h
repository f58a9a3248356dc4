// The scanner of HTML-like tags in paragraph text. It takes one token at a time off the front of
// a text and says whether it is a tag, a closing tag, and whether the tag's name is in a list.
// Every call on a non-empty text removes at least one character, so a loop over it ends.
#pragma once

#include <string>

// Takes the next token off text. A tag is "<", a name (lower-cased, blanks trimmed, a leading
// "/" marking a closing tag) ended by ">", a blank, a tab, CR or LF, and the text up to the
// first ">"; it is no tag when the name is empty, when no ">" follows, or when another "<"
// comes before the first ">". Anything else runs up to (not including) the next "<" after the
// first character. False only for an empty text.
bool NextHtmlToken(std::string& text, bool& isTag, bool& isClosing, std::string& token);

// Names a tag token: false for an empty token, one that neither starts with "<" nor ends with
// ">", or one without a delimiter after its first character. Otherwise true, with the name and
// the closing flag; known tells whether the name equals one of the count names (exactly, after
// lower-casing). With count below 1 nothing is compared.
bool ClassifyHtmlTag(const std::string& token, std::string& name, bool& isClosing, bool& isKnown,
                     const char* const* names, int count);

// NextHtmlToken, then ClassifyHtmlTag for a tag. A null names list means "a", "head", "html",
// "body" and "meta". False only for an empty text or a tag token ClassifyHtmlTag refuses.
bool ParseHtmlTag(std::string& text, bool& isTag, bool& isKnown, bool& isClosing, std::string& token,
                  const char* const* names, int count);
