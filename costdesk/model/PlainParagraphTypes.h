// Type codes of the lines that carry no cost.
#pragma once

namespace paragraph_type {
inline constexpr int kText = 0;
inline constexpr int kPage = 1;
inline constexpr int kHeading1 = 2;
inline constexpr int kHeading2 = 3;
inline constexpr int kGraphicLine = 32;
inline constexpr int kTextNoEdit = 40;
} // namespace paragraph_type
