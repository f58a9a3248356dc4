// The members every collection class of the entity library shares (Add, Item, Count, Remove,
// NewEnum) over a keyed collection of its entries.
#pragma once

#include "jobcost/qbxmlkit/KeyedCollection.h"
#include "jobcost/qbxmlkit/Runtime.h"

#include <optional>
#include <string>

namespace qbxmlkit {

template <class Interface, class ItemInterface, ComPtr<ItemInterface> (*NewItem)()>
class CollectionObject : public platform::com::ComObject<Interface> {
public:
    using Interface::Item;

    // item, or a new empty entry when it is null, added under skey (without a key when empty).
    ComPtr<ItemInterface> Add(const std::string& skey, ItemInterface* item) override
    {
        ComPtr<ItemInterface> entry = item ? ComPtr<ItemInterface>(item) : NewItem();
        m_items.Add(entry, skey.empty() ? std::nullopt : std::optional<std::string>(skey));
        return entry;
    }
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
    KeyedCollection<ItemInterface> m_items;
};

} // namespace qbxmlkit
