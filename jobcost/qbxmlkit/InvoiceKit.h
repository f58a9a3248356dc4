// The invoice transaction: its header, lines and line groups, and the collections that hold them.
// The estimate's twins (EstimateKit.h), with the invoice's own fields; interfaces follow the kit's
// rule (KitClasses.h, EntityKit.h).
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

namespace qbxmlkit {

// Declares the COM face of an invoice: identifiers, interfaces and the functions that create the
// objects. An invoice owns a collection of single lines and a collection of groups, and each group
// has a line collection of its own. Reading starts at the invoice's ParseRs, which picks the
// matching answer, and goes on to the lines and groups with a shared pair of positions that each
// reader moves on. COM clients find classes and interfaces by the identifiers and call methods by
// their place in the interface, so neither the values nor the order of the virtual methods may
// change under existing clients.
inline constexpr CLSID CLSID_QltInvoice{0x37D0D063, 0xCC49, 0x4C14, {0xB7, 0x28, 0x6C, 0x58, 0x13, 0xE3, 0xF6, 0x99}};
inline constexpr IID IID__QltInvoice{0xFDD462E5, 0x7CE5, 0x4D19, {0x93, 0x5F, 0x62, 0xC5, 0xC3, 0x75, 0x4C, 0x5F}};
inline constexpr CLSID CLSID_QltInvoiceLine{
    0x6AFC3073, 0x4B39, 0x4CE0, {0x95, 0xBC, 0xF4, 0x2E, 0x8B, 0x44, 0x44, 0x99}};
inline constexpr IID IID__QltInvoiceLine{0x5A6B5F6D, 0x5850, 0x4B99, {0x9E, 0x3B, 0x30, 0xA6, 0x52, 0x92, 0xD4, 0x5D}};
inline constexpr CLSID CLSID_QltInvoiceLineCol{
    0xEB3E5638, 0xC820, 0x4A35, {0x89, 0x43, 0xF0, 0x52, 0xFA, 0xBD, 0x28, 0xDE}};
inline constexpr IID IID__QltInvoiceLineCol{
    0x00B441E3, 0x4DCF, 0x4E48, {0x85, 0x98, 0xB9, 0xBC, 0xF6, 0x62, 0x9E, 0xC5}};
inline constexpr CLSID CLSID_QltInvoiceLineGroup{
    0x5AA0B70F, 0x1F9B, 0x4289, {0xA5, 0x8D, 0x7C, 0xF7, 0xF1, 0x57, 0xC4, 0x69}};
inline constexpr IID IID__QltInvoiceLineGroup{
    0x460CDD45, 0x4BC8, 0x4176, {0x89, 0x1B, 0x6F, 0xE8, 0xC4, 0x77, 0x62, 0x1F}};
inline constexpr CLSID CLSID_QltInvoiceLineGroupCol{
    0xD5022CCA, 0x861A, 0x43B9, {0x95, 0xC5, 0x74, 0x9B, 0x18, 0x3F, 0xCA, 0x64}};
inline constexpr IID IID__QltInvoiceLineGroupCol{
    0x5BD5C82B, 0xF3E8, 0x4EB3, {0xBC, 0x2B, 0xC8, 0x1B, 0xF5, 0xE5, 0x74, 0x84}};

// One invoice line. ServiceDate is sent but never read from an answer.
struct IQltInvoiceLine : IUnknown {
    // Ties the interface type to its identifier, so the two have to stay paired.
    static constexpr GUID kIID = IID__QltInvoiceLine;
    // Reading and setting share one name, told apart by the argument. The pointer returned can be
    // null once Class_Treminate has released the members, so test it before use, as Require does.
    virtual ComPtr<IQltItemRef> ItemRef() = 0;
    virtual void ItemRef(IQltItemRef* value) = 0;
    virtual ComPtr<IQltClassRef> ClassRef() = 0;
    virtual void ClassRef(IQltClassRef* value) = 0;
    virtual ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() = 0;
    virtual void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) = 0;
    // New members and ItemType -1.
    virtual void Class_Initialize() = 0;
    // Releases the members (the interface's own spelling).
    virtual void Class_Treminate() = 0;
    // Stays at -1 until it is set, so code that branches on the type must allow for a value that
    // names no item type.
    virtual udItemType ItemType() = 0;
    virtual void ItemType(udItemType value) = 0;
    // The text properties follow the entity pattern: a setter whose check refuses the value raises
    // that check's error and leaves the old text in place.
    QBXMLKIT_TEXT_PROPERTY(TxnLineID);
    QBXMLKIT_TEXT_PROPERTY(Desc);
    // qbXML takes either a rate or a percentage for a line, not both.
    QBXMLKIT_TEXT_PROPERTY(Rate);
    QBXMLKIT_TEXT_PROPERTY(RatePercent);
    QBXMLKIT_TEXT_PROPERTY(Amount);
    QBXMLKIT_TEXT_PROPERTY(ServiceDate);
    QBXMLKIT_TEXT_PROPERTY(Quantity);
    // Reads the line's elements from the cursor EndPoint ("TxnLineID" required).
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;
    virtual std::string PrintOut() = 0;
};

// Holds lines by position and by key. The virtual methods form the COM interface; the two plain
// Item overloads at the end only wrap the virtual one and take no place in its method table.
struct IQltInvoiceLineCol : IUnknown {
    static constexpr GUID kIID = IID__QltInvoiceLineCol;
    // The default arguments belong to this interface: a call made through it uses them even if an
    // implementing class declares others.
    virtual ComPtr<IQltInvoiceLine> Add(const std::string& skey = {}, IQltInvoiceLine* Item = nullptr) = 0;
    // The kind of value inside the VARIANT tells a position from a key.
    virtual ComPtr<IQltInvoiceLine> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    // Comes back as a bare IUnknown, so the caller must query it for the enumerator interface it
    // needs.
    virtual ComPtr<IUnknown> NewEnum() = 0;
    // Reads every "<InvoiceLineRet>" block from the cursor EndPoint to the end of Value, as the
    // estimate's line collection reads its blocks.
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;

    // A number is passed on as a position and a text as a key, so 3 asks for the third line while
    // the text "3" asks for the line stored under that key.
    ComPtr<IQltInvoiceLine> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltInvoiceLine> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// One line group with its own lines.
struct IQltInvoiceLineGroup : IUnknown {
    static constexpr GUID kIID = IID__QltInvoiceLineGroup;
    virtual ComPtr<IQltObjRef> ItemGroupRef() = 0;
    virtual void ItemGroupRef(IQltObjRef* value) = 0;
    // These lines belong to the group alone and are separate from the invoice's own InvoiceLines.
    virtual ComPtr<IQltInvoiceLineCol> InvoiceLines() = 0;
    virtual void InvoiceLines(IQltInvoiceLineCol* value) = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(Desc);
    QBXMLKIT_TEXT_PROPERTY(Quantity);
    // True while every text is empty, the group reference is empty and the group has no lines.
    virtual bool IsEmpty() = 0;
    QBXMLKIT_TEXT_PROPERTY(IsPrintItemsInGroup);
    QBXMLKIT_TEXT_PROPERTY(TotalAmount);
    // The estimate's group has no such field, so code meant for both kinds of group cannot rely on
    // it.
    QBXMLKIT_TEXT_PROPERTY(ServiceDate);
    // Both positions are passed by reference, so the caller's cursor moves along with the reading.
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;
    virtual std::string PrintOut() = 0;
};

// Unlike the line collection this one has no ParseRs; reading the groups is part of the invoice's
// ParseRs.
struct IQltInvoiceLineGroupCol : IUnknown {
    static constexpr GUID kIID = IID__QltInvoiceLineGroupCol;
    virtual ComPtr<IQltInvoiceLineGroup> Add(const std::string& skey = {}, IQltInvoiceLineGroup* Item = nullptr) = 0;
    virtual ComPtr<IQltInvoiceLineGroup> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;

    ComPtr<IQltInvoiceLineGroup> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltInvoiceLineGroup> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// Differs from the estimate in more than added fields: it has no TotalAmount and no PrintOut, so
// code shared by both must do without them.
struct IQltInvoice : IUnknown {
    static constexpr GUID kIID = IID__QltInvoice;
    virtual ComPtr<IQltCustomerRef> CustomerRef() = 0;
    virtual void CustomerRef(IQltCustomerRef* value) = 0;
    virtual ComPtr<IQltClassRef> ClassRef() = 0;
    virtual void ClassRef(IQltClassRef* value) = 0;
    virtual ComPtr<IQltAccountRef> ARAccountRef() = 0;
    virtual void ARAccountRef(IQltAccountRef* value) = 0;
    // Billing and shipping address are of the same type, so nothing but the property name keeps
    // them from being swapped.
    virtual ComPtr<IQltAddress> BillAddress() = 0;
    virtual void BillAddress(IQltAddress* value) = 0;
    virtual ComPtr<IQltAddress> ShipAddress() = 0;
    virtual void ShipAddress(IQltAddress* value) = 0;
    virtual ComPtr<IQltTermsRef> TermsRef() = 0;
    virtual void TermsRef(IQltTermsRef* value) = 0;
    virtual ComPtr<IQltSalesRepRef> SalesRepRef() = 0;
    virtual void SalesRepRef(IQltSalesRepRef* value) = 0;
    virtual ComPtr<IQltShipMethodRef> ShipMethodRef() = 0;
    virtual void ShipMethodRef(IQltShipMethodRef* value) = 0;
    virtual ComPtr<IQltItemSalesTaxRef> ItemSalesTaxRef() = 0;
    virtual void ItemSalesTaxRef(IQltItemSalesTaxRef* value) = 0;
    virtual ComPtr<IQltCustomerMsgRef> CustomerMsgRef() = 0;
    virtual void CustomerMsgRef(IQltCustomerMsgRef* value) = 0;
    virtual ComPtr<IQltCustomerSalesTaxCodeRef> CustomerSalesTaxCodeRef() = 0;
    virtual void CustomerSalesTaxCodeRef(IQltCustomerSalesTaxCodeRef* value) = 0;
    // Holds only the lines outside groups. A walk over every line of the invoice must also visit
    // the InvoiceLines of each entry in InvoiceLineGroups.
    virtual ComPtr<IQltInvoiceLineCol> InvoiceLines() = 0;
    virtual void InvoiceLines(IQltInvoiceLineCol* value) = 0;
    virtual ComPtr<IQltInvoiceLineGroupCol> InvoiceLineGroups() = 0;
    virtual void InvoiceLineGroups(IQltInvoiceLineGroupCol* value) = 0;
    virtual void Class_Initialize() = 0;
    // Can be called from outside, after which the object members are null and must not be used
    // without a test.
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(TxnID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(TxnNumber);
    QBXMLKIT_TEXT_PROPERTY(TxnDate);
    QBXMLKIT_TEXT_PROPERTY(RefNumber);
    QBXMLKIT_TEXT_PROPERTY(IsPending);
    QBXMLKIT_TEXT_PROPERTY(IsFinanceCharge);
    QBXMLKIT_TEXT_PROPERTY(PONumber);
    QBXMLKIT_TEXT_PROPERTY(DueDate);
    QBXMLKIT_TEXT_PROPERTY(FOB);
    QBXMLKIT_TEXT_PROPERTY(ShipDate);
    QBXMLKIT_TEXT_PROPERTY(Subtotal);
    QBXMLKIT_TEXT_PROPERTY(SalesTaxPercentage);
    QBXMLKIT_TEXT_PROPERTY(SalesTaxTotal);
    QBXMLKIT_TEXT_PROPERTY(AppliedAmount);
    QBXMLKIT_TEXT_PROPERTY(BalanceRemaining);
    QBXMLKIT_TEXT_PROPERTY(Memo);
    QBXMLKIT_TEXT_PROPERTY(IsToBePrinted);
    QBXMLKIT_TEXT_PROPERTY(SuggestedDiscountAmount);
    QBXMLKIT_TEXT_PROPERTY(SuggestedDiscountDate);
    // Links a request to its answer. It must hold the id that was sent before ParseRs is called;
    // an id left over from another request would make the search pass over the right answer.
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    // Reads the "<InvoiceAddRet>" answering RequestID (any when empty), trying answer after answer
    // from StartPoint; then its lines and groups. Returns the cursor, or where the search ended.
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
};

// These return typed, owning pointers and are the plain way for C++ code to get a new object.
ComPtr<IQltInvoice> NewQltInvoice();
ComPtr<IQltInvoiceLine> NewQltInvoiceLine();
ComPtr<IQltInvoiceLineCol> NewQltInvoiceLineCol();
ComPtr<IQltInvoiceLineGroup> NewQltInvoiceLineGroup();
ComPtr<IQltInvoiceLineGroupCol> NewQltInvoiceLineGroupCol();

namespace detail {
// The factories follow the COM convention: the caller names the interface it wants, checks the
// HRESULT before touching `out`, and releases the pointer it received.
HRESULT QltInvoiceFactory(const IID& iid, void** out);
HRESULT QltInvoiceLineFactory(const IID& iid, void** out);
HRESULT QltInvoiceLineColFactory(const IID& iid, void** out);
HRESULT QltInvoiceLineGroupFactory(const IID& iid, void** out);
HRESULT QltInvoiceLineGroupColFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
