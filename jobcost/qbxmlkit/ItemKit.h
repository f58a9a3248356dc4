// Items: the item collection, the sales-or-purchase and sales-and-purchase blocks, and the item
// kinds (inventory, non-inventory, service, other charge, subtotal, discount, sales tax, sales-tax
// group, group with its lines, payroll wage, payment), and the payment method. Interfaces follow
// the kit's rule (KitClasses.h, EntityKit.h).
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"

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

// Our own id for the members every item has, which each item class also answers.
inline constexpr IID IID_IQltItem{0xED4481E2, 0xBDFD, 0x4F16, {0xB5, 0x33, 0x0A, 0x7D, 0x50, 0x17, 0x95, 0x6A}};

// The members every item class has: what the transfer reaches any item through.
struct IQltItem : IUnknown {
    static constexpr GUID kIID = IID_IQltItem;
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    // The item's kind; each class starts with its own.
    virtual udItemType ItemType() = 0;
    virtual void ItemType(udItemType value) = 0;
    // Reads the item's record from an answer (the form and result are the class's).
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    virtual std::string PrintOut() = 0;
};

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
struct ISalesItem : IQltItem {
    using Base = IQltItem;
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
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    // ParseRs: the repeating top-level reading of the class's record; fills SalesOrPurchase when
    // the record has one, else SalesAndPurchase. Returns the cursor, or where the search stopped.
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
struct IQltItemInventory : IQltItem {
    static constexpr GUID kIID = IID__QltItemInventory;
    using Base = IQltItem;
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
    // Name is not trimmed: blanks count towards its 31 characters.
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
};

inline constexpr CLSID CLSID_QltItemSubtotal{
    0x59EFE825, 0xE34C, 0x41C2, {0x92, 0xF4, 0xFF, 0x17, 0x6A, 0x25, 0x3F, 0xFC}};
inline constexpr IID IID__QltItemSubtotal{0x85F4858F, 0xF774, 0x40CE, {0xB8, 0xA2, 0x06, 0x88, 0x72, 0xBC, 0xB4, 0x04}};
inline constexpr CLSID CLSID_QltItemDiscount{
    0xD6557CDF, 0x84EC, 0x4949, {0xB0, 0xE0, 0x14, 0x17, 0xE5, 0x0C, 0x32, 0xA0}};
inline constexpr IID IID__QltItemDiscount{0xF3BAD4A4, 0x86D9, 0x4317, {0xB9, 0xFF, 0xDF, 0x90, 0xFC, 0x8A, 0x79, 0x96}};
inline constexpr CLSID CLSID_QltItemSalesTax{
    0x5848A9EC, 0x823B, 0x420A, {0x8D, 0xE3, 0x21, 0x41, 0xD3, 0xE3, 0x39, 0x11}};
inline constexpr IID IID__QltItemSalesTax{0xF8CAE6A0, 0x624E, 0x46D0, {0x89, 0x4A, 0xDC, 0xD6, 0x26, 0xED, 0x77, 0x5D}};
inline constexpr CLSID CLSID_QltItemSalesTaxGroup{
    0x35908A50, 0x591D, 0x4B8A, {0x98, 0x94, 0x24, 0x67, 0xD6, 0x34, 0x59, 0x4C}};
inline constexpr IID IID__QltItemSalesTaxGroup{
    0x4B979118, 0x145E, 0x401D, {0xB5, 0xC9, 0xDA, 0xEF, 0x23, 0x10, 0x95, 0xD5}};
inline constexpr CLSID CLSID_QltItemsCol{0x41F7B7A9, 0xE76E, 0x4D94, {0x91, 0xA1, 0x3D, 0x7B, 0x1A, 0x32, 0x1E, 0x68}};

// Name trimmed (31), ItemDesc kept as given (4095); read by the repeating form.
struct IQltItemSubtotal : IQltItem {
    static constexpr GUID kIID = IID__QltItemSubtotal;
    using Base = IQltItem;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
};

// A discount by amount or percentage. ParseRs makes one attempt and returns 0 without an
// "<ItemDiscountRet>", its start after a read, else where the search ended.
struct IQltItemDiscount : IQltItem {
    static constexpr GUID kIID = IID__QltItemDiscount;
    using Base = IQltItem;
    virtual ComPtr<IQltParentRef> ParentRef() = 0;
    virtual void ParentRef(IQltParentRef* value) = 0;
    virtual ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() = 0;
    virtual void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) = 0;
    virtual ComPtr<IQltAccountRef> AccountRef() = 0;
    virtual void AccountRef(IQltAccountRef* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
    QBXMLKIT_TEXT_PROPERTY(DiscountRate);
    QBXMLKIT_TEXT_PROPERTY(DiscountRatePercent);
};

struct IQltItemSalesTax : IQltItem {
    static constexpr GUID kIID = IID__QltItemSalesTax;
    using Base = IQltItem;
    virtual ComPtr<IQltVendorRef> TaxVendorRef() = 0;
    virtual void TaxVendorRef(IQltVendorRef* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
    QBXMLKIT_TEXT_PROPERTY(TaxRate);
};

// The item collection: items created by kind, in order, keyed without regard to letter case.
struct IQltItemsCol : IUnknown {
    static constexpr GUID kIID = IID__QltItemsCol;
    // A new item of the kind ItemType names (the number, VT_I2 or VT_I4, or exactly the name:
    // 0 "ItemNonInventory", 2 "ItemInventory", 1 "ItemSubtotal", 7 "ItemSalesTax",
    // 5 "ItemOtherCharge", 9 "ItemService") added under skey (no key when empty); any other value
    // adds nothing and gives null.
    virtual ComPtr<IQltItem> Add(const VARIANT& ItemType, const std::string& skey = {}) = 0;
    virtual ComPtr<IQltItem> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;

    ComPtr<IQltItem> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltItem> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// A sales tax made of sales-tax items: reading it also lets each member of ItemSalesTaxRefs (which
// must be sales-tax items, else 13) read its own record from the group's cursor.
struct IQltItemSalesTaxGroup : IQltItem {
    static constexpr GUID kIID = IID__QltItemSalesTaxGroup;
    using Base = IQltItem;
    virtual ComPtr<IQltItemsCol> ItemSalesTaxRefs() = 0;
    virtual void ItemSalesTaxRefs(IQltItemsCol* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
};

inline constexpr CLSID CLSID_QltItemGroup{0x01DC7EF0, 0xD192, 0x4CC6, {0xA6, 0xD5, 0x19, 0x3C, 0x2D, 0x6D, 0x40, 0x47}};
inline constexpr IID IID__QltItemGroup{0xA6626FFE, 0xFD27, 0x41C0, {0x9C, 0x9B, 0x45, 0x62, 0x04, 0xFD, 0x72, 0x10}};
inline constexpr CLSID CLSID_QltItemGroupLine{
    0xE4BD664B, 0xC54D, 0x49FF, {0xAF, 0x26, 0xC9, 0xCF, 0x84, 0x70, 0xD6, 0xD4}};
inline constexpr IID IID__QltItemGroupLine{0x62507CA7, 0xDA2A, 0x4CA0, {0x9F, 0x0A, 0x9B, 0xA4, 0x9B, 0x82, 0x12, 0xEA}};
inline constexpr CLSID CLSID_QltItemGroupLineCol{
    0x61BB7ECB, 0x030A, 0x4212, {0x8D, 0x18, 0x4B, 0x72, 0x24, 0x8E, 0x2A, 0xB3}};
inline constexpr IID IID__QltItemGroupLineCol{
    0xCF3C02B4, 0x0439, 0x426C, {0x84, 0x2B, 0xC8, 0xFC, 0x35, 0xE7, 0xA2, 0x61}};
inline constexpr CLSID CLSID_QltItemPayrollItemWage{
    0x3EC12999, 0x3A5C, 0x461F, {0xA8, 0xA0, 0xBB, 0x00, 0x60, 0x85, 0xBC, 0xEB}};
inline constexpr IID IID__QltItemPayrollItemWage{
    0xDB0081D9, 0x3C08, 0x4D8D, {0xB4, 0xD4, 0xE0, 0xA0, 0x19, 0xCB, 0xAC, 0x00}};
inline constexpr CLSID CLSID_QltPaymentMethod{
    0x35E6D5FF, 0x5933, 0x414B, {0xB8, 0x34, 0xC4, 0xC6, 0xFA, 0x65, 0x27, 0x81}};
inline constexpr IID IID__QltPaymentMethod{0x89AA8211, 0xBE72, 0x4921, {0xAB, 0xED, 0x3F, 0x62, 0x60, 0xEA, 0x14, 0x7F}};
inline constexpr CLSID CLSID_QltItemPayment{
    0xE27B0401, 0x19B9, 0x44EB, {0xB5, 0x95, 0x4C, 0x01, 0xA2, 0x3C, 0x82, 0x15}};
inline constexpr IID IID__QltItemPayment{0xDEE8FF66, 0xD0B9, 0x4CBA, {0xB8, 0xF1, 0xE8, 0xB7, 0xFE, 0xD6, 0x86, 0x48}};

// One line of a group item: an item and its quantity.
struct IQltItemGroupLine : IUnknown {
    static constexpr GUID kIID = IID__QltItemGroupLine;
    virtual ComPtr<IQltItemRef> ItemRef() = 0;
    virtual void ItemRef(IQltItemRef* value) = 0;
    // Trimmed, then a quantity.
    QBXMLKIT_TEXT_PROPERTY(Quantity);
    // True while Quantity and the item reference are empty.
    virtual bool IsEmpty() = 0;
    // Reads "ItemRef" (when it follows the cursor) and "Quantity" from the cursor EndPoint.
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;
    virtual std::string PrintOut() = 0;
};

struct IQltItemGroupLineCol : IUnknown {
    static constexpr GUID kIID = IID__QltItemGroupLineCol;
    virtual ComPtr<IQltItemGroupLine> Add(const std::string& skey = {}, IQltItemGroupLine* Item = nullptr) = 0;
    virtual ComPtr<IQltItemGroupLine> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;
    // Merges an answer's lines from the cursor EndPoint: lines are read until one reads empty; a
    // line naming the same item as one held (equal non-empty ListID, or equal non-empty FullName)
    // is dropped, any other added under its FullName, else ListID, else Quantity, + "KEY".
    // Always 0. A cursor of 0 raises 5.
    virtual int32_t ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;

    ComPtr<IQltItemGroupLine> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltItemGroupLine> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// A group item: a fixed set of items with their quantities.
struct IQltItemGroup : IQltItem {
    static constexpr GUID kIID = IID__QltItemGroup;
    using Base = IQltItem;
    using IQltItem::ParseRs;
    virtual ComPtr<IQltItemGroupLineCol> ItemGroupLines() = 0;
    virtual void ItemGroupLines(IQltItemGroupLineCol* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
    QBXMLKIT_TEXT_PROPERTY(IsPrintItemsInGroup);
    // One attempt at "<ItemGroupRet>", merging its lines: 0 without the block, the start after a
    // read or when no requestID follows, else the closing quote of the other request's id.
    // StartPoint receives the last position reached (unless the reading fails).
    virtual int32_t ParseRs(const std::string& Value, int32_t& StartPoint) = 0;
};

struct IQltItemPayrollItemWage : IQltItem {
    static constexpr GUID kIID = IID__QltItemPayrollItemWage;
    using Base = IQltItem;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    // "Hourly" or "Salary", in any letter case.
    QBXMLKIT_TEXT_PROPERTY(WageType);
};

// A payment-method list entry: properties only.
struct IQltPaymentMethod : IUnknown {
    static constexpr GUID kIID = IID__QltPaymentMethod;
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
};

struct IQltItemPayment : IQltItem {
    static constexpr GUID kIID = IID__QltItemPayment;
    using Base = IQltItem;
    virtual ComPtr<IQltAccountRef> DepositToAccountRef() = 0;
    virtual void DepositToAccountRef(IQltAccountRef* value) = 0;
    virtual ComPtr<IQltPaymentMethodRef> PaymentMethodRef() = 0;
    virtual void PaymentMethodRef(IQltPaymentMethodRef* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(ItemDesc);
};

ComPtr<IQltSalesOrPurchase> NewQltSalesOrPurchase();
ComPtr<IQltSalesAndPurchase> NewQltSalesAndPurchase();
template <class Traits>
ComPtr<IQltSalesItem<Traits>> NewQltSalesItem();
ComPtr<IQltItemInventory> NewQltItemInventory();
ComPtr<IQltItemSubtotal> NewQltItemSubtotal();
ComPtr<IQltItemDiscount> NewQltItemDiscount();
ComPtr<IQltItemSalesTax> NewQltItemSalesTax();
ComPtr<IQltItemSalesTaxGroup> NewQltItemSalesTaxGroup();
ComPtr<IQltItemsCol> NewQltItemsCol();
ComPtr<IQltItemGroup> NewQltItemGroup();
ComPtr<IQltItemGroupLine> NewQltItemGroupLine();
ComPtr<IQltItemGroupLineCol> NewQltItemGroupLineCol();
ComPtr<IQltItemPayrollItemWage> NewQltItemPayrollItemWage();
ComPtr<IQltPaymentMethod> NewQltPaymentMethod();
ComPtr<IQltItemPayment> NewQltItemPayment();

namespace detail {
HRESULT QltSalesOrPurchaseFactory(const IID& iid, void** out);
HRESULT QltSalesAndPurchaseFactory(const IID& iid, void** out);
template <class Traits>
HRESULT QltSalesItemFactory(const IID& iid, void** out);
HRESULT QltItemInventoryFactory(const IID& iid, void** out);
HRESULT QltItemSubtotalFactory(const IID& iid, void** out);
HRESULT QltItemDiscountFactory(const IID& iid, void** out);
HRESULT QltItemSalesTaxFactory(const IID& iid, void** out);
HRESULT QltItemSalesTaxGroupFactory(const IID& iid, void** out);
HRESULT QltItemsColFactory(const IID& iid, void** out);
HRESULT QltItemGroupFactory(const IID& iid, void** out);
HRESULT QltItemGroupLineFactory(const IID& iid, void** out);
HRESULT QltItemGroupLineColFactory(const IID& iid, void** out);
HRESULT QltItemPayrollItemWageFactory(const IID& iid, void** out);
HRESULT QltPaymentMethodFactory(const IID& iid, void** out);
HRESULT QltItemPaymentFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
