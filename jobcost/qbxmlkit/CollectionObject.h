// The members every collection class of the entity library shares (Add, Item, Count, Remove,
// NewEnum) over a keyed collection of its entries.
#pragma once

#include "jobcost/qbxmlkit/KeyedCollection.h"
#include "jobcost/qbxmlkit/Runtime.h"

#include <optional>
#include <string>

namespace qbxmlkit {

template <class Interface, class ItemInterface>
class CollectionObject : public platform::com::ComObject<Interface> {
public:
    using Interface::Item;

    ComPtr<ItemInterface> Item(const platform::com::VARIANT& vntIndexKey) override { return m_items.Item(vntIndexKey); }
    int32_t Count() override { return m_items.Count(); }
    void Remove(const platform::com::VARIANT& vntIndexKey) override { m_items.Remove(vntIndexKey); }
    ComPtr<platform::com::IUnknown> NewEnum() override
    {
        ComPtr<platform::com::IUnknown> enumerator;
        HRESULT hr = platform::com::CreateVariantEnumerator(m_items.Variants(), enumerator.ReleaseAndGetAddressOf());
        if (FAILED(hr)) RaiseError(hr, kRuntimeSource, "The enumerator could not be created.");
        return enumerator;
    }

protected:
    // Adds entry under skey, without a key when skey is empty.
    void Insert(const ComPtr<ItemInterface>& entry, const std::string& skey)
    {
        m_items.Add(entry, skey.empty() ? std::nullopt : std::optional<std::string>(skey));
    }

    KeyedCollection<ItemInterface> m_items;
};

// A collection whose Add takes the entry to add, or makes a new empty one.
template <class Interface, class ItemInterface, ComPtr<ItemInterface> (*NewItem)()>
class EntryCollection : public CollectionObject<Interface, ItemInterface> {
public:
    ComPtr<ItemInterface> Add(const std::string& skey, ItemInterface* item) override
    {
        ComPtr<ItemInterface> entry = item ? ComPtr<ItemInterface>(item) : NewItem();
        this->Insert(entry, skey);
        return entry;
    }
};

} // namespace qbxmlkit
