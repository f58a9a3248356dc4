// Small text helpers of the paragraph model.
#pragma once

#include <string>
#include <string_view>
#include <cstdint>

// Text fit to stand in an XML element: line feed, carriage return, double quote, ampersand,
// apostrophe, less-than and greater-than become character or entity references, and so does
// every character above 127, by its code point (a surrogate pair is one reference). Characters
// XML 1.0 forbids (C0 controls other than TAB, LF and CR, unpaired surrogates, U+FFFE and
// U+FFFF) are dropped. TAB stays.
std::u16string XmlEscapeText(std::u16string_view text);
// The same for the value of an attribute, where a reader turns a raw TAB into a blank: TAB is
// written "&#9;", so every character kept reads back as it was.
std::u16string XmlEscapeAttribute(std::u16string_view text);
// The same two for Windows-1252 text ("\xE9" gives "&#233;", byte 0x80 "&#8364;"); the result is
// ASCII.
std::string XmlEscapeText(std::string_view text);
std::string XmlEscapeAttribute(std::string_view text);

// The field that starts after the n-th delimiter (at the start when n is 0) and ends before
// the next end delimiter (the delimiter itself when endDelimiter is 0) or at the end of the
// text. Empty when n is negative, when there are fewer than n delimiters, or when the field
// is empty.
std::string GetDelimitedField(std::string_view text, char delimiter, int n, char endDelimiter);

#include <vector>

// The text without blanks and tabs at either end.
std::string TrimBlanksTabs(std::string_view text);
// The runs of characters other than tabs, in order; a run of tabs separates two fields, and
// leading or trailing tabs give no empty field.
std::vector<std::string> SplitAtTabRuns(std::string_view text);

// The index-th field of text split at sep (from 0); empty when there are fewer fields.
std::string SplitField(const std::string& text, char sep, int index);
// Every field of text split at sep, in one pass: field i of the result is SplitField(text, sep, i).
// The views point into text.
std::vector<std::string_view> SplitFields(std::string_view text, char sep);
// True when text has at least index separators, so that field index exists.
bool HasSplitField(const std::string& text, char sep, int index);

// Removes trailing characters of the set (" \t" when null); returns how many went.
int TrimRightChars(std::string& text, const char* set);
int TrimRightCharsInBuffer(char* buffer, const char* set);
// 1-based position of the n-th occurrence of c; 0 when n < 1 or there are fewer.
int FindNthChar(const char* text, int n, char c);
// GetDelimitedField into a buffer: returns the field's length; 0 with out emptied when there is
// no such field or it is empty. A field that does not fit leaves its needed size (length + 1)
// as a 16-bit value in the first two bytes of out (when outSize >= 2) and returns 0.
int GetDelimitedField(const char* text, char* out, int outSize, char delimiter, int n, char endDelimiter);
// Appends every piece of the path between "\" separators; path keeps the last piece.
void SplitPathComponents(std::string& path, std::vector<std::string>& parts);
