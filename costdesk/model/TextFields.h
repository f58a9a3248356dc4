// Fixed-width text and C-library number reading shared by the model's line formats.
#pragma once

#include <cstddef>
#include <string>

// The text padded with spaces on the left (right) to width; longer text is kept whole.
std::string PadTextLeft(const std::string& s, size_t width);
std::string PadTextRight(const std::string& s, size_t width);

// C integer text: leading blanks and a sign, then digits up to the first other character; out of
// range values saturate at the 32-bit limits, as the 32-bit C library does.
long SaturatedLong(const std::string& s);
