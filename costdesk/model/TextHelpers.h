// Small text helpers of the paragraph model.
#pragma once

#include <string>
#include <string_view>

// Text fit to stand between the double quotes of an XML attribute: line feed, carriage
// return, double quote, ampersand, apostrophe, less-than and greater-than become character
// or entity references.
std::string XmlEscapeText(std::string_view text);

// The field that starts after the n-th delimiter (at the start when n is 0) and ends before
// the next end delimiter (the delimiter itself when endDelimiter is 0) or at the end of the
// text. Empty when n is negative, when there are fewer than n delimiters, or when the field
// is empty.
std::string GetDelimitedField(std::string_view text, char delimiter, int n, char endDelimiter);
