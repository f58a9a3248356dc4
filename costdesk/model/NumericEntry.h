// Reading numbers that users type into fields: plain amounts, and dimensions in feet and inches
// with fractions (5' 6 1/2").
#pragma once

#include "platform/base/base.h"

#include <string>

// A plain number (no '/', foot or inch mark) goes through CCurrency::Parse, 0 when refused;
// otherwise feet and inches with fractions, in feet rounded to 4 decimals. S_OK or E_INVALIDARG.
HRESULT ParseNumberText(const std::string& text, double& value);
// Checks the characters of a feet-and-inch text: space, comma, '-', '.', '/', digits, and each
// mark at most once. A digit after the foot mark also sets the inch flag.
bool ScanFeetInches(const std::string& text, bool& foot, bool& inch);
// The feet and inch parts as mixed numbers (whole, numerator, denominator).
HRESULT SplitFeetInches(const std::string& text, int& feetWhole, int& feetNum, int& feetDen, int& inchWhole,
                        int& inchNum, int& inchDen);
// "12 1/2", "1/2" or "12": whole, numerator and denominator (1 without a fraction).
HRESULT ParseMixedNumber(const char* text, int& whole, int& numerator, int& denominator);
// The text with every c replaced by a space, trimmed at both ends.
std::string ReplaceCharWithSpaces(const std::string& text, char c);
