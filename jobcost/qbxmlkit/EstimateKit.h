// The estimate transaction: its header, lines and line groups, and the collections that hold them.
// Interfaces follow the kit's rule (KitClasses.h, EntityKit.h).
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

namespace qbxmlkit {

inline constexpr CLSID CLSID_QltEstimate{0xB7583B69, 0x0334, 0x4BEA, {0xAE, 0xEF, 0xE4, 0xA6, 0x9D, 0x43, 0x2E, 0x20}};
inline constexpr IID IID__QltEstimate{0xCD77ED59, 0x5375, 0x4CF9, {0xBC, 0xBB, 0x5A, 0xA3, 0x57, 0xEF, 0x9E, 0x88}};
inline constexpr CLSID CLSID_QltEstimateLine{
    0x53108766, 0x9695, 0x483D, {0xBB, 0xDB, 0x65, 0x88, 0x5D, 0x11, 0xCB, 0x2B}};
inline constexpr IID IID__QltEstimateLine{0x47DAB308, 0xF7C9, 0x4874, {0x94, 0x37, 0xD5, 0xF3, 0xC0, 0xDC, 0x45, 0xB9}};
inline constexpr CLSID CLSID_QltEstimateLineCol{
    0x1323986D, 0xF9A0, 0x4619, {0x8F, 0xF1, 0xE4, 0x22, 0x99, 0x7D, 0xB3, 0x6C}};
inline constexpr IID IID__QltEstimateLineCol{
    0x238AD646, 0xA994, 0x4AD1, {0xB9, 0xC2, 0x2D, 0xAD, 0x72, 0x99, 0x2F, 0xB0}};
inline constexpr CLSID CLSID_QltEstimateLineGroup{
    0xCAD2DF21, 0x8140, 0x49A6, {0x90, 0xEA, 0x0B, 0x81, 0x51, 0x4E, 0x52, 0xB6}};
inline constexpr IID IID__QltEstimateLineGroup{
    0x90B8D7EE, 0xAED2, 0x41C5, {0xB7, 0x23, 0x78, 0x94, 0xB8, 0x2D, 0x96, 0xB8}};
inline constexpr CLSID CLSID_QltEstimateLineGroupCol{
    0xDBF657CD, 0x3AB4, 0x4031, {0xA1, 0x3F, 0xB9, 0x5E, 0xB1, 0xDF, 0x3A, 0x7B}};
inline constexpr IID IID__QltEstimateLineGroupCol{
    0x8CAC3688, 0x63E3, 0x4773, {0xB8, 0x89, 0xA1, 0x33, 0x7C, 0x84, 0xE7, 0x7C}};

// One estimate line.
struct IQltEstimateLine : IUnknown {
    static constexpr GUID kIID = IID__QltEstimateLine;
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
    virtual udItemType ItemType() = 0;
    virtual void ItemType(udItemType value) = 0;
    QBXMLKIT_TEXT_PROPERTY(TxnLineID);
    QBXMLKIT_TEXT_PROPERTY(Desc);
    QBXMLKIT_TEXT_PROPERTY(Rate);
    QBXMLKIT_TEXT_PROPERTY(RatePercent);
    QBXMLKIT_TEXT_PROPERTY(Amount);
    QBXMLKIT_TEXT_PROPERTY(MarkupRate);
    QBXMLKIT_TEXT_PROPERTY(MarkupRatePercent);
    QBXMLKIT_TEXT_PROPERTY(Quantity);
    // Reads the line's elements from the cursor EndPoint ("TxnLineID" required).
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;
    virtual std::string PrintOut() = 0;
};

struct IQltEstimateLineCol : IUnknown {
    static constexpr GUID kIID = IID__QltEstimateLineCol;
    virtual ComPtr<IQltEstimateLine> Add(const std::string& skey = {}, IQltEstimateLine* Item = nullptr) = 0;
    virtual ComPtr<IQltEstimateLine> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;
    // Reads every "<EstimateLineRet>" block from the cursor EndPoint to the end of Value: an item
    // block into the line held under its item's full name (added when missing), a block after the
    // last "<ItemRef>" into the first line with the same Desc (added under it when none).
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;

    ComPtr<IQltEstimateLine> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltEstimateLine> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// One line group with its own lines.
struct IQltEstimateLineGroup : IUnknown {
    static constexpr GUID kIID = IID__QltEstimateLineGroup;
    virtual ComPtr<IQltObjRef> ItemGroupRef() = 0;
    virtual void ItemGroupRef(IQltObjRef* value) = 0;
    virtual ComPtr<IQltEstimateLineCol> EstimateLines() = 0;
    virtual void EstimateLines(IQltEstimateLineCol* value) = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(Desc);
    QBXMLKIT_TEXT_PROPERTY(Quantity);
    // True while every text is empty, the group reference is empty and the group has no lines.
    virtual bool IsEmpty() = 0;
    QBXMLKIT_TEXT_PROPERTY(IsPrintItemsInGroup);
    QBXMLKIT_TEXT_PROPERTY(TotalAmount);
    virtual void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) = 0;
    virtual std::string PrintOut() = 0;
};

struct IQltEstimateLineGroupCol : IUnknown {
    static constexpr GUID kIID = IID__QltEstimateLineGroupCol;
    virtual ComPtr<IQltEstimateLineGroup> Add(const std::string& skey = {},
                                              IQltEstimateLineGroup* Item = nullptr) = 0;
    virtual ComPtr<IQltEstimateLineGroup> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;

    ComPtr<IQltEstimateLineGroup> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltEstimateLineGroup> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

struct IQltEstimate : IUnknown {
    static constexpr GUID kIID = IID__QltEstimate;
    virtual ComPtr<IQltCustomerRef> CustomerRef() = 0;
    virtual void CustomerRef(IQltCustomerRef* value) = 0;
    virtual ComPtr<IQltClassRef> ClassRef() = 0;
    virtual void ClassRef(IQltClassRef* value) = 0;
    virtual ComPtr<IQltAddress> BillAddress() = 0;
    virtual void BillAddress(IQltAddress* value) = 0;
    virtual ComPtr<IQltTermsRef> TermsRef() = 0;
    virtual void TermsRef(IQltTermsRef* value) = 0;
    virtual ComPtr<IQltSalesRepRef> SalesRepRef() = 0;
    virtual void SalesRepRef(IQltSalesRepRef* value) = 0;
    virtual ComPtr<IQltItemSalesTaxRef> ItemSalesTaxRef() = 0;
    virtual void ItemSalesTaxRef(IQltItemSalesTaxRef* value) = 0;
    virtual ComPtr<IQltCustomerMsgRef> CustomerMsgRef() = 0;
    virtual void CustomerMsgRef(IQltCustomerMsgRef* value) = 0;
    virtual ComPtr<IQltCustomerSalesTaxCodeRef> CustomerSalesTaxCodeRef() = 0;
    virtual void CustomerSalesTaxCodeRef(IQltCustomerSalesTaxCodeRef* value) = 0;
    virtual ComPtr<IQltEstimateLineCol> EstimateLines() = 0;
    virtual void EstimateLines(IQltEstimateLineCol* value) = 0;
    virtual ComPtr<IQltEstimateLineGroupCol> EstimateLineGroups() = 0;
    virtual void EstimateLineGroups(IQltEstimateLineGroupCol* value) = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
    QBXMLKIT_TEXT_PROPERTY(TxnID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_TEXT_PROPERTY(TxnNumber);
    QBXMLKIT_TEXT_PROPERTY(TxnDate);
    QBXMLKIT_TEXT_PROPERTY(RefNumber);
    QBXMLKIT_TEXT_PROPERTY(PONumber);
    QBXMLKIT_TEXT_PROPERTY(DueDate);
    QBXMLKIT_TEXT_PROPERTY(FOB);
    QBXMLKIT_TEXT_PROPERTY(Subtotal);
    QBXMLKIT_TEXT_PROPERTY(SalesTaxPercentage);
    QBXMLKIT_TEXT_PROPERTY(SalesTaxTotal);
    // A number (blanks anywhere ignored) kept with two decimals; empty gives ".00"; any other
    // text is refused with TYPE_AMOUNT.
    QBXMLKIT_TEXT_PROPERTY(TotalAmount);
    QBXMLKIT_TEXT_PROPERTY(Memo);
    QBXMLKIT_TEXT_PROPERTY(IsToBePrinted);
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    // Reads the "<EstimateAddRet>" answering RequestID (any when empty), trying answer after
    // answer from StartPoint; then its lines and groups. Returns the cursor, or where the search
    // ended.
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    virtual std::string PrintOut() = 0;
};

ComPtr<IQltEstimate> NewQltEstimate();
ComPtr<IQltEstimateLine> NewQltEstimateLine();
ComPtr<IQltEstimateLineCol> NewQltEstimateLineCol();
ComPtr<IQltEstimateLineGroup> NewQltEstimateLineGroup();
ComPtr<IQltEstimateLineGroupCol> NewQltEstimateLineGroupCol();

namespace detail {
HRESULT QltEstimateFactory(const IID& iid, void** out);
HRESULT QltEstimateLineFactory(const IID& iid, void** out);
HRESULT QltEstimateLineColFactory(const IID& iid, void** out);
HRESULT QltEstimateLineGroupFactory(const IID& iid, void** out);
HRESULT QltEstimateLineGroupColFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
