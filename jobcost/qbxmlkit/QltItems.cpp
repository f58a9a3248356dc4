// The inventory, non-inventory, service and other-charge items.
#include "jobcost/qbxmlkit/EntityPattern.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// The prefix selects the enumeration: ITEM_FIELD(sf, Name) works on sfName and ITEM_FIELD(inv,
// Name) on invName. One macro can so serve both classes, although the same field may have a
// different row in each table.
#define ITEM_FIELD(prefix, name)                                                                                       \
    std::string name() override { return Value(prefix##name); }                                                      \
    void name(const std::string& value) override { Let(prefix##name, value); }
// The setter replaces the held object and accepts null, which leaves the member empty.
#define ITEM_MEMBER(name, type)                                                                                        \
    ComPtr<type> name() override { return m_##name; }                                                                \
    void name(type* value) override { m_##name = ComPtr<type>(value); }

// --- Non-inventory, service and other charge ---------------------------------------------------
enum SalesItemField : uint8_t {
    // The enumerators are row numbers in kSalesItemFields, so sfSublevel, 7, must stay the eighth
    // row. Changing one list means changing the other in the same place.
    sfListID, sfTimeCreated, sfTimeModified, sfEditSequence, sfName, sfFullName, sfIsActive, sfSublevel, sfRequestID
};
enum SalesItemMember : uint8_t { smParentRef, smSalesTaxCodeRef, smSalesOrPurchase, smSalesAndPurchase };

constexpr FieldRule kSalesItemFields[] = {
    {"ListID", true, Rule::ID},
    {"TimeCreated", true, Rule::DATETIME},
    {"TimeModified", true, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"Name", true, Rule::STR, 31},
    {"FullName", true, Rule::STR, 159},
    {"IsActive", true, Rule::BOOL},
    {"Sublevel", true, Rule::IntRange, 4, 0},
    {"RequestID", false, Rule::Plain},
};

// The dump order is independent of the row order: RequestID comes first here although it is the
// last row, and the parent is shown just before the sublevel.
constexpr EntityStep kSalesItemDump[] = {
    FieldStep(sfRequestID), FieldStep(sfListID), FieldStep(sfTimeCreated), FieldStep(sfTimeModified),
    FieldStep(sfEditSequence), FieldStep(sfName), FieldStep(sfFullName), FieldStep(sfIsActive),
    MemberStep(smParentRef, "PARENTREF"), FieldStep(sfSublevel), MemberStep(smSalesTaxCodeRef, "SALESTAXCODEREF"),
    MemberStep(smSalesOrPurchase, "SALESORPURCHASE"), MemberStep(smSalesAndPurchase, "SALESANDPURCHASE"),
};

// The three kinds of sales item share their rules and dump steps, but each gets its own read steps
// and table. The read steps must depend on Traits because whether Sublevel is required differs by
// kind.
template <class Traits>
struct SalesItemTable {
    // The record's "SalesAndPurchase" block is read only when it has no "SalesOrPurchase".
    static constexpr EntityStep kRead[] = {
        FieldStep(sfListID, true),       FieldStep(sfTimeCreated, true), FieldStep(sfTimeModified, true),
        FieldStep(sfEditSequence, true), FieldStep(sfName, true),        FieldStep(sfFullName, true),
        FieldStep(sfIsActive, true),     MemberStep(smParentRef, "ParentRef"),
        FieldStep(sfSublevel, Traits::kSublevelRequired), MemberStep(smSalesTaxCodeRef, "SalesTaxCodeRef"),
        MemberStep(smSalesOrPurchase, "SalesOrPurchase"),
        MemberStep(smSalesAndPurchase, "SalesAndPurchase", false, true),
    };
    // The title and record name come from Traits, so the table alone decides which record an
    // object reads. RequestID is named here by its row because no read step covers it.
    static constexpr EntityTable kTable{Traits::kTitle, Traits::kRecord, kSalesItemFields, kRead,
                                        kSalesItemDump,  sfRequestID,    sfRequestID};
};

// One class body serves the non-inventory, service and other-charge items. EntityBase does not
// depend on Traits, so its Value, Let and Dump can be called by plain name, which would not work
// for members of the dependent ComObject base.
template <class Traits>
class CQltSalesItem : public ComObject<IQltSalesItem<Traits>>, private EntityBase {
public:
    // The base receives the table of this kind first, then the body creates the member objects, so
    // a new item has no null members.
    CQltSalesItem() : EntityBase(SalesItemTable<Traits>::kTable) { Class_Initialize(); }

    ITEM_MEMBER(ParentRef, IQltParentRef)
    ITEM_MEMBER(SalesTaxCodeRef, IQltSalesTaxCodeRef)
    ITEM_MEMBER(SalesOrPurchase, IQltSalesOrPurchase)
    ITEM_MEMBER(SalesAndPurchase, IQltSalesAndPurchase)

    void Class_Initialize() override
    {
        m_ParentRef = NewQltTypedRef<QltParentRefTraits>();
        m_SalesTaxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
        m_SalesOrPurchase = NewQltSalesOrPurchase();
        m_SalesAndPurchase = NewQltSalesAndPurchase();
        // This puts back the kind given by Traits if a caller has changed it. Class_Terminate
        // releases the objects but leaves the kind and the field texts alone.
        m_itemType = Traits::kItemType;
    }
    void Class_Terminate() override
    {
        m_ParentRef.Reset();
        m_SalesTaxCodeRef.Reset();
        m_SalesOrPurchase.Reset();
        m_SalesAndPurchase.Reset();
    }

    ITEM_FIELD(sf, ListID)
    ITEM_FIELD(sf, TimeCreated)
    ITEM_FIELD(sf, TimeModified)
    ITEM_FIELD(sf, EditSequence)
    ITEM_FIELD(sf, Name)
    ITEM_FIELD(sf, FullName)
    ITEM_FIELD(sf, IsActive)
    ITEM_FIELD(sf, Sublevel)
    ITEM_FIELD(sf, RequestID)
    udItemType ItemType() override { return m_itemType; }
    // This changes only the stored value. The record name and title still come from the table for
    // Traits, so parsing and printing do not follow the new kind.
    void ItemType(udItemType value) override { m_itemType = value; }

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        // An absent start point is passed on as absent, so the base decides where the reading
        // begins. Unlike the invoice, an item adds nothing after the steps: its references and
        // price blocks are all steps.
        return ParseTopLevel(Value, StartPoint, true);
    }
    std::string PrintOut() override { return Dump(); }

private:
    EntityMember Member(size_t index) override
    {
        // The filled place tells the base the kind of object: references go in the second, the
        // sales and purchase blocks in the third. The default stands for smSalesAndPurchase, so a
        // new enumerator without its own case would be given that block.
        switch (index) {
        case smParentRef: return {nullptr, m_ParentRef.Get(), nullptr};
        case smSalesTaxCodeRef: return {nullptr, m_SalesTaxCodeRef.Get(), nullptr};
        case smSalesOrPurchase: return {nullptr, nullptr, m_SalesOrPurchase.Get()};
        default: return {nullptr, nullptr, m_SalesAndPurchase.Get()};
        }
    }

    ComPtr<IQltParentRef> m_ParentRef;
    ComPtr<IQltSalesTaxCodeRef> m_SalesTaxCodeRef;
    ComPtr<IQltSalesOrPurchase> m_SalesOrPurchase;
    ComPtr<IQltSalesAndPurchase> m_SalesAndPurchase;
    udItemType m_itemType = Traits::kItemType;
};

// --- Inventory ---------------------------------------------------------------------------------
enum InventoryField : uint8_t {
    // The first eight fields come in the same order as those of the sales items, but RequestID is
    // row 18 here and row 8 there. The two sets of enumerators must therefore not be mixed.
    invListID, invTimeCreated, invTimeModified, invEditSequence, invName, invFullName, invIsActive, invSublevel,
    invSalesDesc, invSalesPrice, invPurchaseDesc, invPurchaseCost, invReorderPoint, invQuantityOnHand, invAverageCost,
    invQuantityOnOrder, invTotalValue, invInventoryDate, invRequestID
};
// These numbers are used in the MemberStep entries and in the switch of Member. Unlike the sales
// items, an inventory item has its accounts and vendor as direct members, with prices and
// descriptions as plain fields.
enum InventoryMember : uint8_t {
    imParentRef, imSalesTaxCodeRef, imIncomeAccountRef, imCOGSAccountRef, imPrefVendorRef, imAssetAccountRef
};

constexpr FieldRule kInventoryFields[] = {
    {"ListID", true, Rule::ID},
    {"TimeCreated", true, Rule::DATETIME},
    {"TimeModified", true, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"Name", false, Rule::STR, 31},
    {"FullName", true, Rule::STR, 159},
    {"IsActive", true, Rule::BOOL},
    {"Sublevel", true, Rule::IntRange, 4, 0},
    {"SalesDesc", false, Rule::STR, 4095},
    {"SalesPrice", true, Rule::PRICE},
    {"PurchaseDesc", false, Rule::STR, 4095},
    {"PurchaseCost", true, Rule::PRICE},
    {"ReorderPoint", true, Rule::QUAN},
    {"QuantityOnHand", true, Rule::QUAN},
    {"AverageCost", true, Rule::PRICE},
    {"QuantityOnOrder", true, Rule::QUAN},
    {"TotalValue", true, Rule::AMT},
    {"InventoryDate", true, Rule::DATE},
    {"RequestID", false, Rule::Plain},
};

// The income, cost of goods sold and asset accounts are required, while the parent, tax code and
// preferred vendor may be missing. Each reference stands at its place among the fields, so
// AssetAccountRef is read after the vendor and before the reorder point.
constexpr EntityStep kInventoryRead[] = {
    FieldStep(invListID, true),        FieldStep(invTimeCreated, true),
    FieldStep(invTimeModified, true),  FieldStep(invEditSequence, true),
    FieldStep(invName, true),          FieldStep(invFullName, true),
    FieldStep(invIsActive, true),      MemberStep(imParentRef, "ParentRef"),
    FieldStep(invSublevel, true),      MemberStep(imSalesTaxCodeRef, "SalesTaxCodeRef"),
    FieldStep(invSalesDesc),           FieldStep(invSalesPrice),
    MemberStep(imIncomeAccountRef, "IncomeAccountRef", true),
    FieldStep(invPurchaseDesc),        FieldStep(invPurchaseCost),
    MemberStep(imCOGSAccountRef, "COGSAccountRef", true),
    MemberStep(imPrefVendorRef, "PrefVendorRef"),
    MemberStep(imAssetAccountRef, "AssetAccountRef", true),
    FieldStep(invReorderPoint),        FieldStep(invQuantityOnHand),
    FieldStep(invAverageCost),         FieldStep(invQuantityOnOrder),
    FieldStep(invTotalValue),          FieldStep(invInventoryDate),
};

// A field or reference added to the read steps shows up in PrintOut only when it gets a step here
// as well.
constexpr EntityStep kInventoryDump[] = {
    FieldStep(invRequestID),     FieldStep(invListID),
    FieldStep(invTimeCreated),   FieldStep(invTimeModified),
    FieldStep(invEditSequence),  FieldStep(invName),
    FieldStep(invFullName),      FieldStep(invIsActive),
    MemberStep(imParentRef, "PARENTREF"),
    FieldStep(invSublevel),      MemberStep(imSalesTaxCodeRef, "SALESTAXCODEREF"),
    FieldStep(invSalesDesc),     FieldStep(invSalesPrice),
    MemberStep(imIncomeAccountRef, "INCOMEACCOUNTREF"),
    FieldStep(invPurchaseDesc),  FieldStep(invPurchaseCost),
    MemberStep(imCOGSAccountRef, "COGSACCOUNTREF"),
    MemberStep(imPrefVendorRef, "PREFVENDORREF"),
    MemberStep(imAssetAccountRef, "ASSETACCOUNTREF"),
    FieldStep(invReorderPoint),  FieldStep(invQuantityOnHand),
    FieldStep(invAverageCost),   FieldStep(invQuantityOnOrder),
    FieldStep(invTotalValue),    FieldStep(invInventoryDate),
};

// RequestID has no read step, so the table names its row. The value after it, which the sales item
// table sets, is left at its default.
constexpr EntityTable kInventoryTable{"ITEM INVENTORY:", "ItemInventoryRet", kInventoryFields, kInventoryRead,
                                      kInventoryDump,    invRequestID};

// The class is built like CQltSalesItem but with fixed tables, since there is only one kind of
// inventory item.
class CQltItemInventory : public ComObject<IQltItemInventory>, private EntityBase {
public:
    CQltItemInventory() : EntityBase(kInventoryTable) { Class_Initialize(); }

    ITEM_MEMBER(ParentRef, IQltParentRef)
    ITEM_MEMBER(SalesTaxCodeRef, IQltSalesTaxCodeRef)
    ITEM_MEMBER(IncomeAccountRef, IQltIncomeAccountRef)
    ITEM_MEMBER(COGSAccountRef, IQltAccountRef)
    ITEM_MEMBER(PrefVendorRef, IQltPrefVendorRef)
    ITEM_MEMBER(AssetAccountRef, IQltAccountRef)

    void Class_Initialize() override
    {
        m_ParentRef = NewQltTypedRef<QltParentRefTraits>();
        m_SalesTaxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
        m_IncomeAccountRef = NewQltTypedRef<QltIncomeAccountRefTraits>();
        // The cost and asset accounts use the same reference type but must be two objects. Sharing
        // one would let the later read of AssetAccountRef overwrite the cost account.
        m_COGSAccountRef = NewQltTypedRef<QltAccountRefTraits>();
        m_PrefVendorRef = NewQltTypedRef<QltPrefVendorRefTraits>();
        m_AssetAccountRef = NewQltTypedRef<QltAccountRefTraits>();
        m_itemType = udItemInventory;
    }
    void Class_Terminate() override
    {
        m_ParentRef.Reset();
        m_SalesTaxCodeRef.Reset();
        m_IncomeAccountRef.Reset();
        m_COGSAccountRef.Reset();
        m_PrefVendorRef.Reset();
        m_AssetAccountRef.Reset();
    }

    ITEM_FIELD(inv, ListID)
    ITEM_FIELD(inv, TimeCreated)
    ITEM_FIELD(inv, TimeModified)
    ITEM_FIELD(inv, EditSequence)
    ITEM_FIELD(inv, Name)
    ITEM_FIELD(inv, FullName)
    ITEM_FIELD(inv, IsActive)
    ITEM_FIELD(inv, Sublevel)
    ITEM_FIELD(inv, SalesDesc)
    ITEM_FIELD(inv, SalesPrice)
    ITEM_FIELD(inv, PurchaseDesc)
    ITEM_FIELD(inv, PurchaseCost)
    ITEM_FIELD(inv, ReorderPoint)
    ITEM_FIELD(inv, QuantityOnHand)
    ITEM_FIELD(inv, AverageCost)
    ITEM_FIELD(inv, QuantityOnOrder)
    ITEM_FIELD(inv, TotalValue)
    ITEM_FIELD(inv, InventoryDate)
    ITEM_FIELD(inv, RequestID)
    udItemType ItemType() override { return m_itemType; }
    // As with the sales items, the new value is only stored; the table given to the constructor
    // still determines what is read and printed.
    void ItemType(udItemType value) override { m_itemType = value; }

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }
    std::string PrintOut() override { return Dump(); }

private:
    EntityMember Member(size_t index) override
    {
        // Every member here is a list reference, so only the second place is ever filled. The
        // default answers for imAssetAccountRef, and a further member needs a case of its own
        // before it.
        switch (index) {
        case imParentRef: return {nullptr, m_ParentRef.Get(), nullptr};
        case imSalesTaxCodeRef: return {nullptr, m_SalesTaxCodeRef.Get(), nullptr};
        case imIncomeAccountRef: return {nullptr, m_IncomeAccountRef.Get(), nullptr};
        case imCOGSAccountRef: return {nullptr, m_COGSAccountRef.Get(), nullptr};
        case imPrefVendorRef: return {nullptr, m_PrefVendorRef.Get(), nullptr};
        default: return {nullptr, m_AssetAccountRef.Get(), nullptr};
        }
    }

    ComPtr<IQltParentRef> m_ParentRef;
    ComPtr<IQltSalesTaxCodeRef> m_SalesTaxCodeRef;
    ComPtr<IQltIncomeAccountRef> m_IncomeAccountRef;
    ComPtr<IQltAccountRef> m_COGSAccountRef;
    ComPtr<IQltPrefVendorRef> m_PrefVendorRef;
    ComPtr<IQltAccountRef> m_AssetAccountRef;
    udItemType m_itemType = udItemInventory;
};

#undef ITEM_FIELD
#undef ITEM_MEMBER

} // namespace

// The template is defined here and not in a header because CQltSalesItem is visible only in this
// unit. Other units can use it only for the kinds instantiated below.
template <class Traits>
ComPtr<IQltSalesItem<Traits>> NewQltSalesItem()
{
    ComPtr<IQltSalesItem<Traits>> item;
    platform::com::CreateComObject<CQltSalesItem<Traits>>(Traits::kIID, item.OutPtr());
    return item;
}

template <class Traits>
HRESULT detail::QltSalesItemFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltSalesItem<Traits>>(iid, out);
}

// The macro appends "Traits" to the name, so QltItemService instantiates both the creating
// function and the factory for QltItemServiceTraits. A new kind of sales item needs its own line
// here; without it, callers elsewhere would compile but not link.
#define INSTANTIATE_SALES_ITEM(name)                                                                                   \
    template ComPtr<IQltSalesItem<name##Traits>> NewQltSalesItem<name##Traits>();                                    \
    template HRESULT detail::QltSalesItemFactory<name##Traits>(const IID&, void**);
INSTANTIATE_SALES_ITEM(QltItemNonInventory)
INSTANTIATE_SALES_ITEM(QltItemService)
INSTANTIATE_SALES_ITEM(QltItemOtherCharge)
#undef INSTANTIATE_SALES_ITEM

ComPtr<IQltItemInventory> NewQltItemInventory()
{
    ComPtr<IQltItemInventory> item;
    platform::com::CreateComObject<CQltItemInventory>(IQltItemInventory::kIID, item.OutPtr());
    return item;
}

// This needs no explicit instantiation, since it is an ordinary function for a single class.
HRESULT detail::QltItemInventoryFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemInventory>(iid, out);
}

} // namespace qbxmlkit
