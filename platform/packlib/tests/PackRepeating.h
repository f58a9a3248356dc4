#pragma once
// Test support: PackLib's LZSS stream of a text that repeats, written directly rather than by the
// compressor, whose tree search takes a minute and more over tens of MB under the sanitizers.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace packlib_test {

// The LZSS form of plain, whose bytes repeat every period (below 4096) bytes: the first period as
// literals, then matches of up to 18 bytes from one period back. The form: "LZSS", the plain
// length and CRC-32 (little-endian), then items behind flag bytes (low bit first, 1 = a literal
// byte); a match is 12 bits of ring position (a 4096-byte ring whose writing starts at 4078) and
// 4 bits of length less 3.
inline std::string PackRepeating(const std::string& plain, size_t period)
{
    std::string out = "LZSS";
    out.reserve(plain.size() / 8);
    auto le32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    };
    le32(static_cast<uint32_t>(plain.size()));
    le32(static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(plain.data()),
                                       static_cast<uInt>(plain.size()))));
    size_t flags = 0;
    int items = 8;
    auto item = [&](bool literal) {
        if (items == 8) flags = out.size(), out += '\0', items = 0;
        if (literal) out[flags] = static_cast<char>(out[flags] | (1 << items));
        ++items;
    };
    for (size_t at = 0; at < plain.size();) {
        const size_t left = plain.size() - at;
        if (at < period || left < 3) {
            item(true);
            out += plain[at++];
        } else {
            const size_t length = std::min<size_t>(left, 18);
            const size_t from = (4078 + at - period) & 4095;
            item(false);
            out += static_cast<char>(from & 0xFF);
            out += static_cast<char>(((from >> 4) & 0xF0) | (length - 3));
            at += length;
        }
    }
    return out;
}

} // namespace packlib_test
