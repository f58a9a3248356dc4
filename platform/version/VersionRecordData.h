// Builds a version record's bytes at compile time; included by the sources that
// tolvane_version() generates. Layout (little-endian): 16-byte marker, total size, format 1,
// file version MS/LS, product version MS/LS, string count, then per string the table, name and
// value, each as a 16-bit length and its bytes, and last an FNV-1a hash of everything before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::version::data {

struct RecordString {
    std::string_view table;
    std::string_view name;
    std::string_view value;
};

// The marker, stored with every byte XOR 0x5A so that no other file holds it by accident.
inline constexpr std::array<uint8_t, 16> kMaskedMarker = {0x0e, 0x15, 0x16, 0x0c, 0x1b, 0x14, 0x1f, 0x05,
                                                          0x0c, 0x1f, 0x08, 0x09, 0x13, 0x15, 0x14, 0x5b};
inline constexpr uint8_t kMarkerMask = 0x5A;
inline constexpr size_t kHeaderSize = 16 + 4 * 7;

template <size_t M>
constexpr size_t RecordSize(const RecordString (&strings)[M])
{
    size_t size = kHeaderSize + 4;
    for (const auto& s : strings) size += 6 + s.table.size() + s.name.size() + s.value.size();
    return size;
}

template <size_t N>
struct Writer {
    std::array<uint8_t, N> bytes{};
    size_t at = 0;
    constexpr void U16(uint32_t v)
    {
        bytes[at++] = static_cast<uint8_t>(v);
        bytes[at++] = static_cast<uint8_t>(v >> 8);
    }
    constexpr void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at++] = static_cast<uint8_t>(v >> (8 * i));
    }
    constexpr void Text(std::string_view s)
    {
        U16(static_cast<uint32_t>(s.size()));
        for (char c : s) bytes[at++] = static_cast<uint8_t>(c);
    }
};

constexpr uint32_t Fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

template <size_t N, size_t M>
constexpr std::array<uint8_t, N> BuildRecord(uint32_t fileMS, uint32_t fileLS, uint32_t productMS,
                                             uint32_t productLS, const RecordString (&strings)[M])
{
    Writer<N> w;
    for (uint8_t b : kMaskedMarker) w.bytes[w.at++] = static_cast<uint8_t>(b ^ kMarkerMask);
    w.U32(static_cast<uint32_t>(N));
    w.U32(1);
    w.U32(fileMS);
    w.U32(fileLS);
    w.U32(productMS);
    w.U32(productLS);
    w.U32(static_cast<uint32_t>(M));
    for (const auto& s : strings) {
        w.Text(s.table);
        w.Text(s.name);
        w.Text(s.value);
    }
    w.U32(Fnv1a(w.bytes.data(), w.at));
    return w.bytes;
}

} // namespace platform::version::data
