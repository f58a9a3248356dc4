// The keyed collection every collection class of the entity library keeps its entries in (and the
// estimate reader its crew codes): entries in the order of adding, positions counted from 1,
// optional text keys unique without regard to ASCII letter case (platform::EqualNoCase), entries
// held by reference, so an entry taken out stays alive while its caller holds it.
//
// Failures are the run time's: a key already present 457 (nothing added), a missing key 5, a
// position outside 1..Count 9, an index that is neither a number nor a text 13.
//
// Keys are found through a table of their lower-case forms, so reading thousands of keyed lines
// stays linear; removing an entry renumbers the table.
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/base/base.h"
#include "platform/com/com.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qbxmlkit {

template <class T>
class KeyedCollection {
public:
    struct Entry {
        platform::com::ComPtr<T> item;
        std::optional<std::string> key;
    };

    void Add(platform::com::ComPtr<T> item, std::optional<std::string> key = std::nullopt)
    {
        if (key && Find(*key) != kMissing) RaiseRuntimeError(errDuplicateKey);
        if (key) m_positions.emplace(Folded(*key), m_entries.size());
        m_entries.push_back({std::move(item), std::move(key)});
    }

    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    bool Contains(std::string_view key) const { return Find(key) != kMissing; }

    platform::com::ComPtr<T> Item(int32_t position) const { return m_entries[Position(position)].item; }
    platform::com::ComPtr<T> Item(std::string_view key) const { return m_entries[KeyPosition(key)].item; }
    platform::com::ComPtr<T> Item(const platform::com::VARIANT& indexOrKey) const
    {
        return m_entries[Resolve(indexOrKey)].item;
    }

    void Remove(int32_t position) { Erase(Position(position)); }
    void Remove(std::string_view key) { Erase(KeyPosition(key)); }
    void Remove(const platform::com::VARIANT& indexOrKey) { Erase(Resolve(indexOrKey)); }

    const std::vector<Entry>& Entries() const { return m_entries; }

    // The entries as automation values for an enumerator (each an object reference).
    std::vector<platform::com::VARIANT> Variants() const
    {
        std::vector<platform::com::VARIANT> items;
        items.reserve(m_entries.size());
        for (const Entry& e : m_entries) items.push_back(platform::com::VARIANT::Dispatch(e.item.Get()));
        return items;
    }

private:
    static constexpr size_t kMissing = static_cast<size_t>(-1);

    // The key with ASCII letters in lower case, as platform::EqualNoCase compares them.
    static std::string Folded(std::string_view key)
    {
        std::string folded(key);
        for (char& c : folded) c = platform::AsciiToLower(c);
        return folded;
    }
    size_t Find(std::string_view key) const
    {
        auto at = m_positions.find(Folded(key));
        return at == m_positions.end() ? kMissing : at->second;
    }
    size_t KeyPosition(std::string_view key) const
    {
        size_t at = Find(key);
        if (at == kMissing) RaiseRuntimeError(errInvalidProcedureCall);
        return at;
    }
    size_t Position(int32_t position) const
    {
        if (position < 1 || position > Count()) RaiseRuntimeError(errSubscriptOutOfRange);
        return static_cast<size_t>(position - 1);
    }
    size_t Resolve(const platform::com::VARIANT& v) const
    {
        switch (v.vt) {
        case platform::com::VT_I2: return Position(v.iVal);
        case platform::com::VT_I4: return Position(v.lVal);
        case platform::com::VT_BSTR: return KeyPosition(v.bstrVal);
        default: RaiseRuntimeError(errTypeMismatch);
        }
    }
    void Erase(size_t at)
    {
        if (m_entries[at].key) m_positions.erase(Folded(*m_entries[at].key));
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& [key, position] : m_positions)
            if (position > at) --position;
    }

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_positions; // folded key -> index in m_entries
};

} // namespace qbxmlkit
