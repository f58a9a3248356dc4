// The craft codes met in a walk of an estimate's lines: a set of short texts asked once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class CCraftSet {
public:
    // True when craft was not in the set; it is added (as a copy) then.
    bool Insert(std::string_view craft)
    {
        if (m_slots.empty()) m_slots.resize(16);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Hash(craft) & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                slot.used = true;
                slot.text.assign(craft.data(), craft.size());
                if (++m_count * 2 > m_slots.size()) Grow();
                return true;
            }
            if (slot.text.size() == craft.size() && std::memcmp(slot.text.data(), craft.data(), craft.size()) == 0)
                return false;
        }
    }
    bool Contains(std::string_view craft) const
    {
        if (m_slots.empty()) return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Hash(craft) & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.used) return false;
            if (std::string_view(slot.text) == craft) return true;
        }
    }
    size_t Size() const { return m_count; }

private:
    struct Slot {
        bool used = false;
        std::string text;
    };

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

    std::vector<Slot> m_slots; // a power of two of them
    size_t m_count = 0;
};
