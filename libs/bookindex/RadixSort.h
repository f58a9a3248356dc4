// A stable radix sort on a 32-bit key, shared by the index writer and the search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Sorts values on a 32-bit key, least significant digit first, 11 bits a pass, as many passes
// as the largest key needs; stable.
template <typename T, typename Key>
void RadixSortBy(T* first, T* last, std::vector<T>& scratch, Key key)
{
    const size_t n = static_cast<size_t>(last - first);
    if (n < 1024) {
        std::stable_sort(first, last, [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    uint32_t largest = 0;
    for (const T* p = first; p != last; ++p) largest = std::max(largest, key(*p));
    scratch.resize(n);
    T* from = first;
    T* to = scratch.data();
    constexpr uint32_t kBits = 11, kDigits = 1u << kBits;
    uint32_t counts[kDigits];
    for (uint32_t shift = 0; shift < 32 && (largest >> shift) != 0; shift += kBits) {
        std::fill(counts, counts + kDigits, 0u);
        for (size_t i = 0; i < n; ++i) ++counts[(key(from[i]) >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t& c : counts) sum += std::exchange(c, sum);
        for (size_t i = 0; i < n; ++i) to[counts[(key(from[i]) >> shift) & (kDigits - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}
