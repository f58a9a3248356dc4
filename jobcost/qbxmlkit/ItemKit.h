// Items: the sales-or-purchase and sales-and-purchase blocks, and the inventory, non-inventory,
// service and other-charge items. Interfaces follow the kit's rule (KitClasses.h, EntityKit.h).
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

namespace qbxmlkit {

inline constexpr CLSID CLSID_QltSalesOrPurchase{
    0x5B1A1DFC, 0x597A, 0x4BA2, {0x99, 0xB5, 0x0B, 0x93, 0x03, 0x8F, 0x9D, 0xCB}};
inline constexpr IID IID__QltSalesOrPurchase{
    0x9806FAF5, 0x8768, 0x4EF1, {0x91, 0xBC, 0xC9, 0x9F, 0x03, 0x0F, 0xDA, 0xC1}};
inline constexpr CLSID CLSID_QltSalesAndPurchase{
    0xA696CDAF, 0x36BA, 0x4C92, {0xAB, 0x4F, 0xD1, 0x38, 0x0D, 0x49, 0xE0, 0x22}};
inline constexpr IID IID__QltSalesAndPurchase{
    0xE2019A12, 0x9625, 0x499F, {0xB9, 0x36, 0x6C, 0x34, 0x4E, 0xA0, 0x3D, 0x48}};
inline constexpr CLSID CLSID_QltItemInventory{
    0x671F0D97, 0x3137, 0x4562, {0xB9, 0x2A, 0x8E, 0xE9, 0x5C, 0xFE, 0x3F, 0x4F}};
inline constexpr IID IID__QltItemInventory{
    0xCAC4A475, 0x98D1, 0x4337, {0x9C, 0xE6, 0xE4, 0xD0, 0xF8, 0xB7, 0x3F, 0xA2}};

// The members both sales blocks have. Not asked for by id.
struct ISalesBlock : IUnknown {
    // Computed when asked: every text empty and every reference empty.
    virtual bool IsEmpty() = 0;
    // Finds the block's own tag ("<SalesOrPurchase>", "<SalesAndPurchase>") from the cursor EndPoint
    // into StartPoint; 0 there means no block and nothing changes. Otherwise reads the block's
    // fields and references from the cursor (RefName is not used; Parent names the record in errors).
    virtual void ParseRs(const std::string& RefName, const std::string& Value, int32_t& StartPoint,
                         int32_t& EndPoint, const std::string& Parent) = 0;
    virtual std::string PrintOut() = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
};

// One description, one price or percentage and one account: an item either bought or sold.
struct IQltSalesOrPurchase : ISalesBlock {
    static constexpr GUID kIID = IID__QltSalesOrPurchase;
    virtual ComPtr<IQltAccountRef> AccountRef() = 0;
    virtual void AccountRef(IQltAccountRef* value) = 0;
    // At most 4095 characters, not trimmed.
    QBXMLKIT_TEXT_PROPERTY(Desc);
    QBXMLKIT_TEXT_PROPERTY(Price);
    QBXMLKIT_TEXT_PROPERTY(PricePercent);
};

// Sales and purchase sides of an item both bought and sold.
struct IQltSalesAndPurchase : ISalesBlock {
    static constexpr GUID kIID = IID__QltSalesAndPurchase;
    virtual ComPtr<IQltIncomeAccountRef> IncomeAccountRef() = 0;
    virtual void IncomeAccountRef(IQltIncomeAccountRef* value) = 0;
    virtual ComPtr<IQltExpenseAccountRef> ExpenseAccountRef() = 0;
    virtual void ExpenseAccountRef(IQltExpenseAccountRef* value) = 0;
    virtual ComPtr<IQltPrefVendorRef> PrefVendorRef() = 0;
    virtual void PrefVendorRef(IQltPrefVendorRef* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(SalesDesc);
    // Trimmed, then a price.
    QBXMLKIT_TEXT_PROPERTY(SalesPrice);
    QBXMLKIT_TEXT_PROPERTY(PurchaseDesc);
    QBXMLKIT_TEXT_PROPERTY(PurchaseCost);
};

// The members of the non-inventory, service and other-charge items, which carry their prices and
// accounts in the two blocks. Not asked for by id: each class answers its own interface.
struct ISalesItem : IUnknown {
    virtual ComPtr<IQltParentRef> ParentRef() = 0;
    virtual void ParentRef(IQltParentRef* value) = 0;
    virtual ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() = 0;
    virtual void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) = 0;
    virtual ComPtr<IQltSalesOrPurchase> SalesOrPurchase() = 0;
    virtual void SalesOrPurchase(IQltSalesOrPurchase* value) = 0;
    virtual ComPtr<IQltSalesAndPurchase> SalesAndPurchase() = 0;
    virtual void SalesAndPurchase(IQltSalesAndPurchase* value) = 0;
    // New empty members and the class's ItemType; texts stay.
    virtual void Class_Initialize() = 0;
    // Releases the members; what then uses one raises 91.
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    virtual udItemType ItemType() = 0;
    virtual void ItemType(udItemType value) = 0;
    // The repeating top-level reading of the class's record; fills SalesOrPurchase when the record
    // has one, else SalesAndPurchase. Returns the cursor, or where the search stopped.
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    virtual std::string PrintOut() = 0;
};

template <class Traits>
struct IQltSalesItem : ISalesItem {
    static constexpr GUID kIID = Traits::kIID;
};

// The three classes: identity, record element, whether "Sublevel" is required there, dump title and
// item kind.
struct QltItemNonInventoryTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltItemNonInventory";
    static constexpr CLSID kCLSID{0xF4A15C5F, 0xE90E, 0x4AEA, {0x8B, 0x0C, 0xD4, 0x96, 0x4F, 0x62, 0x46, 0xCF}};
    static constexpr IID kIID{0x4D4066B6, 0xB238, 0x44B7, {0x9E, 0x7B, 0x08, 0x04, 0x9E, 0x1F, 0x7A, 0xC9}};
    static constexpr const char* kRecord = "ItemNonInventoryRet";
    static constexpr bool kSublevelRequired = true;
    static constexpr const char* kTitle = "ITEM NON INVENTORY:";
    static constexpr udItemType kItemType = udItemNonInventory;
};
using IQltItemNonInventory = IQltSalesItem<QltItemNonInventoryTraits>;
struct QltItemServiceTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltItemService";
    static constexpr CLSID kCLSID{0xD2C60111, 0x38D9, 0x4B73, {0x8E, 0xF7, 0x81, 0x05, 0x01, 0x58, 0x7A, 0xE0}};
    static constexpr IID kIID{0x60FBBD3D, 0x455B, 0x4548, {0xA7, 0xEA, 0x92, 0xFD, 0x9D, 0x54, 0x87, 0xE1}};
    static constexpr const char* kRecord = "ItemServiceRet";
    static constexpr bool kSublevelRequired = false;
    static constexpr const char* kTitle = "ITEM SERVICE:";
    static constexpr udItemType kItemType = udItemService;
};
using IQltItemService = IQltSalesItem<QltItemServiceTraits>;
struct QltItemOtherChargeTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltItemOtherCharge";
    static constexpr CLSID kCLSID{0xC39F3659, 0x5DA4, 0x455B, {0x81, 0x9F, 0xB5, 0xD7, 0x6C, 0x39, 0x4E, 0x2D}};
    static constexpr IID kIID{0x334AE3F6, 0x6910, 0x4EEC, {0x8A, 0x30, 0x1B, 0xEB, 0x88, 0xFD, 0x05, 0x8C}};
    static constexpr const char* kRecord = "ItemOtherChargeRet";
    static constexpr bool kSublevelRequired = true;
    static constexpr const char* kTitle = "ITEM OTHER CHARGE:";
    static constexpr udItemType kItemType = udItemOtherCharge;
};
using IQltItemOtherCharge = IQltSalesItem<QltItemOtherChargeTraits>;

// An inventory part: its own sales, purchase and stock fields.
struct IQltItemInventory : IUnknown {
    static constexpr GUID kIID = IID__QltItemInventory;
    virtual ComPtr<IQltParentRef> ParentRef() = 0;
    virtual void ParentRef(IQltParentRef* value) = 0;
    virtual ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() = 0;
    virtual void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) = 0;
    virtual ComPtr<IQltIncomeAccountRef> IncomeAccountRef() = 0;
    virtual void IncomeAccountRef(IQltIncomeAccountRef* value) = 0;
    virtual ComPtr<IQltAccountRef> COGSAccountRef() = 0;
    virtual void COGSAccountRef(IQltAccountRef* value) = 0;
    virtual ComPtr<IQltPrefVendorRef> PrefVendorRef() = 0;
    virtual void PrefVendorRef(IQltPrefVendorRef* value) = 0;
    virtual ComPtr<IQltAccountRef> AssetAccountRef() = 0;
    virtual void AssetAccountRef(IQltAccountRef* value) = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    // Not trimmed: blanks count towards its 31 characters.
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    QBXMLKIT_TEXT_PROPERTY(SalesDesc);
    QBXMLKIT_TEXT_PROPERTY(SalesPrice);
    QBXMLKIT_TEXT_PROPERTY(PurchaseDesc);
    QBXMLKIT_TEXT_PROPERTY(PurchaseCost);
    QBXMLKIT_TEXT_PROPERTY(ReorderPoint);
    QBXMLKIT_TEXT_PROPERTY(QuantityOnHand);
    QBXMLKIT_TEXT_PROPERTY(AverageCost);
    QBXMLKIT_TEXT_PROPERTY(QuantityOnOrder);
    QBXMLKIT_TEXT_PROPERTY(TotalValue);
    QBXMLKIT_TEXT_PROPERTY(InventoryDate);
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    virtual udItemType ItemType() = 0;
    virtual void ItemType(udItemType value) = 0;
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    virtual std::string PrintOut() = 0;
};

ComPtr<IQltSalesOrPurchase> NewQltSalesOrPurchase();
ComPtr<IQltSalesAndPurchase> NewQltSalesAndPurchase();
template <class Traits>
ComPtr<IQltSalesItem<Traits>> NewQltSalesItem();
ComPtr<IQltItemInventory> NewQltItemInventory();

namespace detail {
HRESULT QltSalesOrPurchaseFactory(const IID& iid, void** out);
HRESULT QltSalesAndPurchaseFactory(const IID& iid, void** out);
template <class Traits>
HRESULT QltSalesItemFactory(const IID& iid, void** out);
HRESULT QltItemInventoryFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
