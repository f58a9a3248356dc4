// The item collection: items created by kind.
#include "jobcost/qbxmlkit/ItemKit.h"

#include "jobcost/qbxmlkit/CollectionObject.h"

namespace qbxmlkit {

namespace {

// Creates an item from a variant that holds its kind and files it in the collection. Add looks the
// variant up in kKinds through KindOf, calls the row's make function and inserts the result under
// the caller's key. A new kind needs a row in that table.
struct ItemKind {
    int32_t number;
    const char* name;
    ComPtr<IQltItem> (*make)();
};

// The temporary that New returns lives to the end of the full expression, so the object is still
// held while the base-interface pointer is built from it.
template <class Interface, ComPtr<Interface> (*New)()>
ComPtr<IQltItem> MakeItem()
{
    return ComPtr<IQltItem>(New().Get());
}

// In the order a value is matched.
const ItemKind kKinds[] = {
    {udItemNonInventory, "ItemNonInventory",
     &MakeItem<IQltItemNonInventory, &NewQltSalesItem<QltItemNonInventoryTraits>>},
    {udItemInventory, "ItemInventory", &MakeItem<IQltItemInventory, &NewQltItemInventory>},
    {udItemSubtotal, "ItemSubtotal", &MakeItem<IQltItemSubtotal, &NewQltItemSubtotal>},
    {udItemSalesTax, "ItemSalesTax", &MakeItem<IQltItemSalesTax, &NewQltItemSalesTax>},
    {udItemOtherCharge, "ItemOtherCharge",
     &MakeItem<IQltItemOtherCharge, &NewQltSalesItem<QltItemOtherChargeTraits>>},
    {udItemService, "ItemService", &MakeItem<IQltItemService, &NewQltSalesItem<QltItemServiceTraits>>},
};

// A number matches by value, a text only when it is the name exactly ("2" is no kind).
const ItemKind* KindOf(const VARIANT& value)
{
    for (const ItemKind& kind : kKinds) {
        // The vt test comes first in each pair because it tells which union member may be read. A
        // double holding 2 matches no row.
        bool matches = (value.vt == platform::com::VT_I2 && value.iVal == kind.number) ||
                       (value.vt == platform::com::VT_I4 && value.lVal == kind.number) ||
                       (value.vt == platform::com::VT_BSTR && value.bstrVal == kind.name);
        if (matches) return &kind;
    }
    return nullptr;
}

class CQltItemsCol : public CollectionObject<IQltItemsCol, IQltItem> {
public:
    ComPtr<IQltItem> Add(const VARIANT& ItemType, const std::string& skey) override
    {
        const ItemKind* kind = KindOf(ItemType);
        // An unknown kind gives back an empty pointer and leaves the collection unchanged.
        if (!kind) return {};
        ComPtr<IQltItem> item = kind->make();
        Insert(item, skey);
        return item;
    }
};

} // namespace

ComPtr<IQltItemsCol> NewQltItemsCol()
{
    ComPtr<IQltItemsCol> items;
    platform::com::CreateComObject<CQltItemsCol>(IQltItemsCol::kIID, items.OutPtr());
    return items;
}

HRESULT detail::QltItemsColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemsCol>(iid, out);
}

} // namespace qbxmlkit
