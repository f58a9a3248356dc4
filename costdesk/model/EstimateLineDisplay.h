// Display flags of an estimate line and the longest display text it takes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMaxDisplayText = 255;
inline constexpr uint32_t DISPLAY_ADJUSTED = 2;
inline constexpr uint32_t DISPLAY_HIDE_COMPONENTS = 8;
