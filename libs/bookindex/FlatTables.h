// Flat tables for the keyword index: a hash map from 32-bit keys to 32-bit values (one array
// of slots, linear probing, a generation number per slot so that emptying it costs nothing
// and its memory is reused), and a bit set over small integers (line numbers, dense ids)
// that stays in cache and empties by clearing only the words it wrote. Both take their memory
// from the resource they are given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

class FlatMap32 {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit FlatMap32(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : m_slots(memory) {}

    // The value of the key, or kNone.
    uint32_t Find(uint32_t key) const
    {
        if (m_count == 0) return kNone;
        for (size_t slot = Home(key);; slot = (slot + 1) & m_mask) {
            const Slot& s = m_slots[slot];
            if (s.generation != m_generation) return kNone;
            if (s.key == key) return s.value;
        }
    }
    bool Contains(uint32_t key) const { return Find(key) != kNone; }

    // The value slot of the key; a missing key is added with the given value.
    uint32_t& Insert(uint32_t key, uint32_t value, bool& inserted)
    {
        if ((m_count + 1) * 2 > m_slots.size()) Grow(m_slots.empty() ? 256 : m_slots.size() * 2);
        for (size_t slot = Home(key);; slot = (slot + 1) & m_mask) {
            Slot& s = m_slots[slot];
            if (s.generation != m_generation) {
                s = Slot{key, value, m_generation};
                ++m_count;
                inserted = true;
                return s.value;
            }
            if (s.key == key) {
                inserted = false;
                return s.value;
            }
        }
    }
    // Adds the key with value 0 (a set); true when it was not there.
    bool Add(uint32_t key)
    {
        bool inserted = false;
        Insert(key, 0, inserted);
        return inserted;
    }

    // Room for this many keys without growing.
    void Reserve(size_t keys)
    {
        size_t size = m_slots.empty() ? 256 : m_slots.size();
        while ((keys + 1) * 2 > size) size *= 2;
        if (size > m_slots.size()) Grow(size);
    }

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Empties the map and gives its memory back.
    void Release()
    {
        std::pmr::vector<Slot>(m_slots.get_allocator()).swap(m_slots);
        m_mask = 0;
        m_count = 0;
        m_generation = 1;
    }
    void clear()
    {
        m_count = 0;
        if (++m_generation == 0) {
            for (Slot& s : m_slots) s.generation = 0;
            m_generation = 1;
        }
    }

private:
    struct Slot {
        uint32_t key;
        uint32_t value;
        uint32_t generation;
    };

    size_t Home(uint32_t key) const { return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull >> 32) & m_mask; }

    void Grow(size_t size)
    {
        std::pmr::vector<Slot> old(m_slots.get_allocator());
        old.swap(m_slots);
        m_slots.assign(size, Slot{0, 0, 0});
        m_mask = size - 1;
        const uint32_t generation = m_generation;
        m_generation = 1;
        m_count = 0;
        for (const Slot& s : old) {
            if (s.generation != generation) continue;
            size_t slot = Home(s.key);
            while (m_slots[slot].generation == m_generation) slot = (slot + 1) & m_mask;
            m_slots[slot] = Slot{s.key, s.value, m_generation};
            ++m_count;
        }
    }

    std::pmr::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
    uint32_t m_generation = 1;
};

// A set of small integers below a size fixed in advance, one bit each, so that it stays in
// cache; emptying it clears only the words that were written.
class BitSet {
public:
    explicit BitSet(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : m_words(memory), m_written(memory) {}
    void Resize(size_t size)
    {
        m_words.assign((size + 63) / 64, 0);
        m_written.clear();
    }
    // Room for members below size, keeping the members; grows by doubling.
    void Grow(size_t size)
    {
        const size_t words = (size + 63) / 64;
        if (words > m_words.size()) m_words.resize(std::max(words, m_words.size() * 2), 0);
    }
    size_t Capacity() const { return m_words.size() * 64; }
    bool Contains(uint32_t i) const { return (m_words[i / 64] >> (i % 64)) & 1; }
    void Add(uint32_t i)
    {
        uint64_t& word = m_words[i / 64];
        if (word == 0) m_written.push_back(i / 64);
        word |= 1ull << (i % 64);
    }
    void Remove(uint32_t i) { m_words[i / 64] &= ~(1ull << (i % 64)); }
    // True when nothing was added since the last clear.
    bool Untouched() const { return m_written.empty(); }
    void Prefetch(uint32_t i) const { __builtin_prefetch(&m_words[i / 64]); }
    // Calls work(i) for the members in ascending order until it returns false; work may
    // remove the member it is given.
    template <typename Work>
    void ForEach(Work&& work) const
    {
        for (size_t w = 0; w < m_words.size(); ++w)
            for (uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                if (!work(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))))) return;
    }
    void clear()
    {
        if (m_written.size() * 8 > m_words.size()) std::fill(m_words.begin(), m_words.end(), 0);
        else
            for (uint32_t w : m_written) m_words[w] = 0;
        m_written.clear();
    }

private:
    std::pmr::vector<uint64_t> m_words;
    std::pmr::vector<uint32_t> m_written; // words that became non-zero since the last clear
};
