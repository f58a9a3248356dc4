/*
 * Compares two class ids field by field and decides at the first difference.
 */
#include "costdesk/model/GuidLess.h"

#include <array>

bool GuidLess::operator()(const GUID& a, const GUID& b) const
{
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    auto ba = platform::GuidToBytes(a), bb = platform::GuidToBytes(b);
    // Being signed, a set top bit in byte 15 sorts first: when the first three fields match, 0x80
    // there comes before 0x00.
    auto high = [](const std::array<uint8_t, 16>& g) { return static_cast<int32_t>(platform::ReadLE32(g.data() + 12)); };
    auto low = [](const std::array<uint8_t, 16>& g) { return platform::ReadLE32(g.data() + 8); };
    if (high(ba) != high(bb)) return high(ba) < high(bb);
    return low(ba) < low(bb);
}
