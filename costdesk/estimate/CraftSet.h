// The craft codes met in a walk of an estimate's lines: a set of short texts asked once per line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class CCraftSet {
public:
    CCraftSet() { std::fill(std::begin(m_recent), std::end(m_recent), kNoKey); }
    // True when craft was not in the set; it is added (as a copy) then.
    bool Insert(std::string_view craft)
    {
        uint64_t key = 0;
        const bool isShort = ShortKey(craft, key);
        if (isShort && HasShort(key)) return false;
        if (isShort && m_shortCount < kShortKeys) {
            m_shortKeys[m_shortCount++] = key;
            ++m_count;
            return true;
        }
        if (m_slots.empty()) m_slots.resize(16);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Hash(craft) & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                slot.used = true;
                slot.text.assign(craft.data(), craft.size());
                ++m_count;
                if (++m_slotCount * 2 > m_slots.size()) Grow();
                return true;
            }
            if (Same(slot.text, craft)) return false;
        }
    }
    bool Contains(std::string_view craft) const
    {
        uint64_t key = 0;
        if (ShortKey(craft, key)) {
            // A code met before is most often in the slot its key hashes to.
            uint64_t& recent = m_recent[(key * 0x9E3779B97F4A7C15ull) >> 58];
            if (recent == key) return true;
            if (HasShort(key)) {
                recent = key;
                return true;
            }
            // Short codes go to the table only once the short keys are all taken.
            if (m_shortCount < kShortKeys) return false;
        }
        if (m_slots.empty()) return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Hash(craft) & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.used) return false;
            if (Same(slot.text, craft)) return true;
        }
    }
    size_t Size() const { return m_count; }

private:
    struct Slot {
        bool used = false;
        std::string text;
    };

    // The first codes of up to seven characters are kept as keys of their length and characters,
    // all compared at once: most estimates have a few crafts, met in no order.
    static constexpr size_t kShortKeys = 16;
    static constexpr uint64_t kNoKey = ~uint64_t{0}; // no code's length is 255
    static bool ShortKey(std::string_view craft, uint64_t& key)
    {
        if (craft.size() > 7) return false;
        key = static_cast<uint64_t>(craft.size()) << 56;
        for (size_t i = 0; i < craft.size(); ++i)
            key |= static_cast<uint64_t>(static_cast<unsigned char>(craft[i])) << (8 * i);
        return true;
    }
    bool HasShort(uint64_t key) const
    {
        bool found = false;
        for (uint64_t k : m_shortKeys) found |= k == key;
        return found;
    }

    // Compared a character at a time: craft codes are a few characters.
    static bool Same(const std::string& text, std::string_view craft)
    {
        if (text.size() != craft.size()) return false;
        for (size_t i = 0; i < craft.size(); ++i)
            if (text[i] != craft[i]) return false;
        return true;
    }

    // FNV-1a: craft codes are a few characters.
    static size_t Hash(std::string_view text)
    {
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }

    // Twice the slots, the texts moved over; at most half the slots are used, so probing ends.
    void Grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (Slot& slot : old) {
            if (!slot.used) continue;
            size_t i = Hash(slot.text) & mask;
            while (m_slots[i].used) i = (i + 1) & mask;
            m_slots[i].used = true;
            m_slots[i].text = std::move(slot.text);
        }
    }

    uint64_t m_shortKeys[kShortKeys] = {kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey,
                                        kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey};
    size_t m_shortCount = 0;
    // Short keys found by Contains, by a hash of the key: each one is in the set.
    static constexpr size_t kRecent = 64;
    mutable uint64_t m_recent[kRecent];
    std::vector<Slot> m_slots; // a power of two of them
    size_t m_slotCount = 0;
    size_t m_count = 0;
};
