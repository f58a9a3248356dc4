// LZSS coder behind the PackLib exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace packlib {

constexpr size_t kLzssHeaderSize = 12;

// Called with (source bytes consumed, target bytes produced) every so often while coding.
using LzssTick = std::function<void(uint64_t consumed, uint64_t produced)>;

// The header followed by the coded items.
std::vector<uint8_t> LzssCompress(const uint8_t* data, size_t size);

// Pulls source bytes; returns how many were placed in buffer (0 at the end).
using LzssReader = std::function<size_t(uint8_t* buffer, size_t count)>;
// Takes expanded bytes.
using LzssWriter = std::function<void(const uint8_t* data, size_t count)>;

// Expands a complete coded input. Returns the plain length, or a negative PACKLIB_E_* result:
// bad header, truncated or surplus input, a match running past the plain length, or a CRC
// mismatch. Output may have been partly written when it fails.
int64_t LzssExpand(const LzssReader& read, const LzssWriter& write, const LzssTick& tick);

} // namespace packlib
