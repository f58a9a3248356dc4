// Text operations of the update engine: tokens, trimming, lists, replacing, fields, unsigned
// numbers as the content file writes them, suffixes and URL values. Texts are byte strings in
// the system's ANSI code page; case changes touch ASCII letters only, as the "C" locale does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The set the engine trims throughout: blank, tab, line feed.
inline constexpr std::string_view kBlanks = " \t\n";

// The text of rest before the first delimiter; rest keeps what follows it. Without a delimiter
// the whole rest is the token and rest becomes empty.
std::string TakeToken(std::string& rest, char delimiter);
// Leading, then trailing, characters of set removed.
std::string Trim(std::string_view text, std::string_view set = kBlanks);
// Trimmed items between delimiters: "a;;b" gives a, "", b; "a;" gives a; ";a" gives "", a;
// "" gives nothing.
std::vector<std::string> SplitList(const std::string& text, std::string_view trimSet = kBlanks, char delimiter = ';');
std::string ToUpper(std::string_view text);
// Every occurrence of searched, left to right; the search goes on after each inserted
// replacement, so a replacement holding the searched text still ends. An empty searched text
// changes nothing.
std::string ReplaceAllText(std::string_view text, std::string_view searched, std::string_view replacement);
// The character, the text, the character.
std::string Enclose(std::string_view text, char character);
// Field index (from 0) of text: it starts after the index-th occurrence of separator and ends
// before the next endSeparator (separator when endSeparator is empty) or at the end. The field's
// length; a missing field or a negative index gives 0 and an empty field.
size_t GetField(std::string_view text, std::string& field, std::string_view separator, int index,
                std::string_view endSeparator = {});
// Trimmed of blanks, tabs and line feeds, then read as strtoul with base 0 reads on a 32-bit
// system: "0x" hexadecimal, a leading 0 octal, else decimal; stops at the first character that
// does not fit; no digits gives 0; a value past 32 bits gives 0xFFFFFFFF; a leading '-' negates.
uint32_t ParseUnsignedText(std::string_view text);
// text with suffix appended, unless text already ends with it or is shorter than it.
std::string EnsureSuffix(std::string_view text, std::string_view suffix);
// A value for a URL's query: '%', '&', '#', '+', blank, control and non-ASCII bytes become %XX;
// '/' and every other printable byte stay as they are.
std::string EncodeUrlValue(std::string_view value);
// The target a redirect names: the value of the first "Location" line of a response's headers
// (the name in any case: HTTP/2 servers send it in lower case), up to the line end (a line feed
// or a carriage return), without the blanks around it; empty when there is none.
std::string RedirectLocation(std::string_view headers);
