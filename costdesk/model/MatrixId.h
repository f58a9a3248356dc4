// Matrix ids ("a-b-c" entries of area-factor and price tables, with percent weights) and
// lists of them, in text and archive form.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>
#include <vector>

class CArchive;

class CMatrixId {
public:
    std::string Text;    // canonical "a-b-c"; empty for a plain number read from text
    int32_t Weight = 100; // percent share
    int32_t Key = 0;      // c, or the plain number
    int16_t Part1 = 0;
    int16_t Part2 = 0;
    bool IsId = false;

    // Fills the entry from "a-b-c", "w%a-b-c", "n" or "w%n"; E_FAIL on bad text.
    HRESULT Parse(const std::string& text);
    // The entry's text in a list.
    std::string ToString() const;
    void Serialize(CArchive& ar);
    // True when the entry's text parses back to the same entry. Entries of older archives may not
    // (a part of 0x8000 or more, a zero Key or Weight), and no list text can carry them.
    bool HasTextForm() const;
    // Weight, Key, Part1, Part2 and IsId (not Text).
    bool SameAs(const CMatrixId& other) const
    {
        return Weight == other.Weight && Key == other.Key && Part1 == other.Part1 && Part2 == other.Part2 &&
               IsId == other.IsId;
    }
};

class CMatrixIdList {
public:
    // Adds the entries of a list text at the end; an empty text empties the list.
    HRESULT Parse(const std::string& text);
    HRESULT SetFromString(const std::string& text) { return Parse(text); }
    std::string ToString() const;
    static CMatrixIdList FromZip(long number);

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    void RemoveAll()
    {
        m_entries.clear();
        m_entries.shrink_to_fit();
    }
    const CMatrixId& GetAt(int index) const { return m_entries.at(static_cast<size_t>(index)); }
    void Add(const CMatrixId& id) { m_entries.push_back(id); }
    const std::vector<CMatrixId>& Entries() const { return m_entries; }

    // Drops the entries HasTextForm refuses; returns how many went.
    int RemoveEntriesWithoutTextForm();
    // Entry by entry with SameAs.
    bool SameAs(const CMatrixIdList& other) const;
    void Serialize(CArchive& ar);

private:
    std::vector<CMatrixId> m_entries;
};
