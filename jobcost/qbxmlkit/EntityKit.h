// The entity objects of the kit: addresses, list references, customers and jobs, and the customer
// store collection. Each holds what goes to the accounting package as validated text, reads its own
// block of an answer (ParseRs) and dumps itself (PrintOut).
//
// Interfaces follow the kit's rule (KitClasses.h): `_QltX` is `IQltX`, members keep their published
// names, a property is a getter and a setter of the same name, an object property a getter and a
// setter taking the object (which the owner then shares). Failures are thrown as _com_error:
// a refused value with its check's number, a missing required element with PARING, a member
// released by an outside Class_Terminate with 91.
//
// Values read from an answer keep their entities; the getters ending in _XmlUnEscaped give the
// plain text. Reading searches forward from a cursor over the whole answer (basCommonProcs.h).
#pragma once

#include "jobcost/qbxmlkit/KitClasses.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qbxmlkit {

using platform::com::VARIANT;

inline constexpr CLSID CLSID_QltAddress{0xF5B0C833, 0x408B, 0x4DDC, {0xA4, 0x8C, 0x61, 0x09, 0x5A, 0x84, 0x95, 0xBA}};
inline constexpr IID IID__QltAddress{0xEEB57570, 0x0151, 0x43C0, {0x9B, 0x47, 0x61, 0x31, 0x0C, 0xDC, 0x76, 0x96}};
inline constexpr CLSID CLSID_QltObjRef{0x07B64275, 0x14B2, 0x415F, {0x9A, 0xAD, 0xFB, 0xC7, 0xAB, 0xDB, 0x7F, 0x95}};
inline constexpr IID IID__QltObjRef{0x93B79948, 0x2873, 0x4E26, {0xA1, 0x3D, 0x47, 0xDF, 0x4C, 0xCD, 0x66, 0x32}};
inline constexpr CLSID CLSID_QltCustomer{0x6098F1FE, 0x9D49, 0x490C, {0x9B, 0x6D, 0x81, 0x9E, 0x2C, 0xB1, 0x32, 0xBE}};
inline constexpr IID IID__QltCustomer{0x507ECFA3, 0x95F8, 0x4126, {0x9C, 0x07, 0x4E, 0xA2, 0xA3, 0xB5, 0x85, 0xFD}};
inline constexpr CLSID CLSID_QltCustomerCol{
    0x84EC9070, 0x5C46, 0x40ED, {0x92, 0x9C, 0xE0, 0xE2, 0x4C, 0x4C, 0x65, 0x19}};
inline constexpr IID IID__QltCustomerCol{0x37A1CFA1, 0xCD5B, 0x425A, {0x98, 0x4B, 0x78, 0xA8, 0x14, 0x9D, 0x8A, 0xD4}};

// A text property of an entity interface: getter and setter.
#define QBXMLKIT_TEXT_PROPERTY(name)                                                                                   \
    virtual std::string name() = 0;                                                                                    \
    virtual void name(const std::string& value) = 0
// The plain-text getter of a stored value.
#define QBXMLKIT_UNESCAPED_GETTER(name) virtual std::string name##_XmlUnEscaped() = 0

// A postal address: seven trimmed fields, each refused above its length (Addr1-3 41, City 31,
// State 21, PostalCode 13, Country 31), never cut.
struct IQltAddress : IUnknown {
    static constexpr GUID kIID = IID__QltAddress;
    // True while all seven fields are empty.
    virtual bool IsEmpty() = 0;
    QBXMLKIT_UNESCAPED_GETTER(Addr1);
    QBXMLKIT_TEXT_PROPERTY(Addr1);
    QBXMLKIT_UNESCAPED_GETTER(Addr2);
    QBXMLKIT_TEXT_PROPERTY(Addr2);
    QBXMLKIT_UNESCAPED_GETTER(Addr3);
    QBXMLKIT_TEXT_PROPERTY(Addr3);
    QBXMLKIT_UNESCAPED_GETTER(City);
    QBXMLKIT_TEXT_PROPERTY(City);
    QBXMLKIT_UNESCAPED_GETTER(State);
    QBXMLKIT_TEXT_PROPERTY(State);
    QBXMLKIT_UNESCAPED_GETTER(PostalCode);
    QBXMLKIT_TEXT_PROPERTY(PostalCode);
    QBXMLKIT_UNESCAPED_GETTER(Country);
    QBXMLKIT_TEXT_PROPERTY(Country);
    // Copies oAddress's fields through this object's setters; null raises 91 before copying.
    virtual void CopyAddress(IQltAddress* oAddress) = 0;
    // Finds "<AddressName>" from StartPoint (or EndPoint, or 1) and, when found, reads the seven
    // fields from the cursor EndPoint; when it is absent nothing changes.
    virtual void ParseRs(const std::string& AddressName, const std::string& Value, int32_t& StartPoint,
                         int32_t& EndPoint) = 0;
    // "ADDRESS:" and each field's name and TAB-indented value, CR LF between, none at the end.
    virtual std::string PrintOut() = 0;
};

// The members every list reference interface has. Not asked for by id: each reference class
// answers its own interface (IQltObjRef, or a typed one below).
struct IListReference : IUnknown {
    // True while ListID and FullName are both empty.
    virtual bool IsEmpty() = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    // When "<RefName>" follows the cursor EndPoint, reads ListID and FullName from the cursor
    // (required as asked, named Parent + "<RefName>" in the error); otherwise nothing changes.
    // A cursor below 1 raises 5.
    virtual void ParseRs(const std::string& RefName, const std::string& Value, int32_t& StartPoint,
                         int32_t& EndPoint, bool Required = false, const std::string& Parent = {}) = 0;
    // "OBJECT REFERENCE", then "ListID" and "FullName" with their TAB-indented values.
    virtual std::string PrintOut() = 0;
};

// The generic reference: neither trims nor limits.
struct IQltObjRef : IListReference {
    static constexpr GUID kIID = IID__QltObjRef;
};

// A typed reference: trims ListID, trims FullName (unless Traits::kTrim is false) and refuses it
// above Traits::kLimit with TYPE_STRING. Reading goes to the inner generic reference, so values
// read from an answer are neither trimmed nor limited.
template <class Traits>
struct IQltTypedRef : IListReference {
    static constexpr GUID kIID = Traits::kIID;
};

// The typed reference classes: identity, FullName limit and whether FullName is trimmed.
struct QltAccountRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltAccountRef";
    static constexpr CLSID kCLSID{0xE55A4F22, 0xBCF6, 0x421C, {0x8B, 0x7A, 0xF6, 0xE2, 0xF5, 0x56, 0xD9, 0x87}};
    static constexpr IID kIID{0xAEE3BF72, 0x6646, 0x47EE, {0x87, 0x74, 0xC8, 0x57, 0x3C, 0x3C, 0x2E, 0xB2}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltAccountRef = IQltTypedRef<QltAccountRefTraits>;
struct QltClassRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltClassRef";
    static constexpr CLSID kCLSID{0x96A96E2F, 0xDABF, 0x4235, {0xA5, 0x30, 0x0B, 0x41, 0x08, 0x99, 0xD2, 0x86}};
    static constexpr IID kIID{0x5850E4E8, 0x8E4C, 0x4214, {0x93, 0x1A, 0x50, 0x19, 0x4B, 0x32, 0x3C, 0x7C}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltClassRef = IQltTypedRef<QltClassRefTraits>;
struct QltCustomerMsgRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltCustomerMsgRef";
    static constexpr CLSID kCLSID{0xB65E625C, 0xED0A, 0x4511, {0x8A, 0x9D, 0x9E, 0x84, 0xF4, 0xFC, 0x1A, 0x7D}};
    static constexpr IID kIID{0x5FAD3012, 0x49BB, 0x46E4, {0x87, 0x66, 0x03, 0x1D, 0x52, 0xF1, 0xD7, 0x7F}};
    static constexpr int16_t kLimit = 101;
    static constexpr bool kTrim = true;
};
using IQltCustomerMsgRef = IQltTypedRef<QltCustomerMsgRefTraits>;
struct QltCustomerRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltCustomerRef";
    static constexpr CLSID kCLSID{0x9987036E, 0x3709, 0x4EA9, {0xBE, 0xC8, 0x5B, 0x59, 0x8B, 0xA0, 0x1F, 0xE3}};
    static constexpr IID kIID{0x081D5FC1, 0x25DA, 0x4F58, {0xBB, 0x46, 0x5F, 0x63, 0xF6, 0x48, 0xCC, 0x26}};
    static constexpr int16_t kLimit = 209;
    static constexpr bool kTrim = true;
};
using IQltCustomerRef = IQltTypedRef<QltCustomerRefTraits>;
struct QltCustomerSalesTaxCodeRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltCustomerSalesTaxCodeRef";
    static constexpr CLSID kCLSID{0x096BB967, 0x7A60, 0x4A5F, {0x98, 0x72, 0xCF, 0xD9, 0xF5, 0xC6, 0x2A, 0xCC}};
    static constexpr IID kIID{0x4602D6EB, 0xD235, 0x4688, {0xA6, 0xCF, 0x48, 0xDC, 0x39, 0xE1, 0x85, 0xB0}};
    static constexpr int16_t kLimit = 3;
    static constexpr bool kTrim = true;
};
using IQltCustomerSalesTaxCodeRef = IQltTypedRef<QltCustomerSalesTaxCodeRefTraits>;
struct QltCustomerTypeRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltCustomerTypeRef";
    static constexpr CLSID kCLSID{0x5662CCB4, 0xDF7E, 0x4C88, {0x93, 0x53, 0x40, 0x88, 0xE2, 0xBF, 0xEF, 0xB2}};
    static constexpr IID kIID{0x4F38AC89, 0xFCD7, 0x42F4, {0xA7, 0x59, 0xB3, 0xBD, 0xFF, 0x29, 0xE1, 0x4A}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltCustomerTypeRef = IQltTypedRef<QltCustomerTypeRefTraits>;
struct QltExpenseAccountRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltExpenseAccountRef";
    static constexpr CLSID kCLSID{0xB6D44825, 0x665C, 0x4CA8, {0x95, 0xD5, 0x06, 0xDB, 0x93, 0x37, 0xF0, 0x61}};
    static constexpr IID kIID{0xB48B81B9, 0xE807, 0x43A7, {0xA2, 0x23, 0xE1, 0xF4, 0x24, 0xF2, 0x47, 0x14}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltExpenseAccountRef = IQltTypedRef<QltExpenseAccountRefTraits>;
struct QltIncomeAccountRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltIncomeAccountRef";
    static constexpr CLSID kCLSID{0x76916E6F, 0x5981, 0x4F33, {0x86, 0x8F, 0xB9, 0x7A, 0xCD, 0x17, 0x1A, 0x66}};
    static constexpr IID kIID{0x2AE804FE, 0x1A74, 0x436F, {0xA0, 0x8E, 0x66, 0x57, 0x02, 0x47, 0xD5, 0xBD}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = false;
};
using IQltIncomeAccountRef = IQltTypedRef<QltIncomeAccountRefTraits>;
struct QltItemRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltItemRef";
    static constexpr CLSID kCLSID{0xC6944289, 0x55C8, 0x4811, {0x89, 0x8C, 0xF5, 0x37, 0xBD, 0xE0, 0x58, 0x17}};
    static constexpr IID kIID{0x78527DBC, 0x8CD8, 0x41A9, {0xA1, 0xFB, 0xC9, 0x07, 0x8C, 0x0D, 0x6C, 0x09}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltItemRef = IQltTypedRef<QltItemRefTraits>;
struct QltItemSalesTaxRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltItemSalesTaxRef";
    static constexpr CLSID kCLSID{0x6CC77E84, 0x3FFC, 0x4D82, {0x8F, 0xE8, 0x96, 0xBB, 0xCB, 0xAE, 0xE8, 0xAF}};
    static constexpr IID kIID{0xD957FCED, 0xDD67, 0x4CE0, {0x8F, 0xC6, 0xA5, 0x13, 0x82, 0x25, 0x4F, 0xEC}};
    static constexpr int16_t kLimit = 31;
    static constexpr bool kTrim = true;
};
using IQltItemSalesTaxRef = IQltTypedRef<QltItemSalesTaxRefTraits>;
struct QltJobTypeRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltJobTypeRef";
    static constexpr CLSID kCLSID{0x294A3228, 0x0238, 0x432D, {0xB4, 0xFF, 0x97, 0x3F, 0xFA, 0xCA, 0xBE, 0x26}};
    static constexpr IID kIID{0x191D20E8, 0x662D, 0x427A, {0xB9, 0x26, 0xFC, 0xAC, 0xF5, 0x15, 0x87, 0xB4}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltJobTypeRef = IQltTypedRef<QltJobTypeRefTraits>;
struct QltParentRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltParentRef";
    static constexpr CLSID kCLSID{0x032B25B1, 0xE8F1, 0x448E, {0x8F, 0x48, 0x01, 0x35, 0x62, 0x0E, 0xB6, 0xFA}};
    static constexpr IID kIID{0xC49CD696, 0x6764, 0x4272, {0xAF, 0x78, 0xC1, 0x0E, 0x72, 0xCD, 0x65, 0x2F}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltParentRef = IQltTypedRef<QltParentRefTraits>;
struct QltPaymentMethodRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltPaymentMethodRef";
    static constexpr CLSID kCLSID{0x364401A9, 0xF4A9, 0x4D23, {0x91, 0xFA, 0xDC, 0x61, 0xC1, 0xAE, 0x05, 0x17}};
    static constexpr IID kIID{0xDEC5ADC0, 0xA3C9, 0x4666, {0x95, 0x45, 0x48, 0x9A, 0xCB, 0x3C, 0x25, 0xE6}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltPaymentMethodRef = IQltTypedRef<QltPaymentMethodRefTraits>;
struct QltPrefVendorRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltPrefVendorRef";
    static constexpr CLSID kCLSID{0x80C1F99D, 0xD897, 0x4195, {0xBE, 0x86, 0x9F, 0x73, 0xAA, 0x63, 0x95, 0xCE}};
    static constexpr IID kIID{0xDDA3E5AD, 0xE658, 0x4A57, {0x9A, 0x32, 0x49, 0x90, 0x4A, 0x4B, 0xE4, 0x82}};
    static constexpr int16_t kLimit = 41;
    static constexpr bool kTrim = true;
};
using IQltPrefVendorRef = IQltTypedRef<QltPrefVendorRefTraits>;
struct QltSalesRepRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltSalesRepRef";
    static constexpr CLSID kCLSID{0x70DB67EE, 0x50F3, 0x4FA0, {0x9E, 0xE7, 0x30, 0x16, 0xE3, 0x8A, 0x8F, 0x21}};
    static constexpr IID kIID{0x4D0828DF, 0x0B06, 0x483E, {0x99, 0x5D, 0x7F, 0x3A, 0x94, 0x5E, 0x26, 0xC4}};
    static constexpr int16_t kLimit = 5;
    static constexpr bool kTrim = true;
};
using IQltSalesRepRef = IQltTypedRef<QltSalesRepRefTraits>;
struct QltSalesTaxCodeRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltSalesTaxCodeRef";
    static constexpr CLSID kCLSID{0x461CAEE6, 0x8757, 0x44BA, {0x9C, 0x98, 0xC5, 0x41, 0x85, 0xBF, 0xF0, 0x4F}};
    static constexpr IID kIID{0xC466F48E, 0x9359, 0x4F2A, {0x9D, 0xEB, 0x33, 0xAE, 0xD5, 0xDB, 0x4B, 0x5F}};
    static constexpr int16_t kLimit = 3;
    static constexpr bool kTrim = true;
};
using IQltSalesTaxCodeRef = IQltTypedRef<QltSalesTaxCodeRefTraits>;
struct QltShipMethodRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltShipMethodRef";
    static constexpr CLSID kCLSID{0x082464E5, 0xDC97, 0x4A80, {0xAE, 0xEA, 0x8F, 0x99, 0x44, 0x0F, 0xE4, 0xC0}};
    static constexpr IID kIID{0x00E3D699, 0x0F2D, 0x49B3, {0xB3, 0x2D, 0x34, 0xE7, 0x52, 0x13, 0xC7, 0x33}};
    static constexpr int16_t kLimit = 15;
    static constexpr bool kTrim = true;
};
using IQltShipMethodRef = IQltTypedRef<QltShipMethodRefTraits>;
struct QltTermsRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltTermsRef";
    static constexpr CLSID kCLSID{0x8B88F0E7, 0x73A9, 0x4F30, {0xA5, 0x19, 0xEE, 0x2E, 0x09, 0xAA, 0x35, 0x85}};
    static constexpr IID kIID{0xBD44F874, 0x4977, 0x4663, {0x94, 0x1F, 0x8B, 0x83, 0x91, 0xC4, 0x8D, 0x18}};
    static constexpr int16_t kLimit = 31;
    static constexpr bool kTrim = true;
};
using IQltTermsRef = IQltTypedRef<QltTermsRefTraits>;
struct QltVendorRefTraits {
    static constexpr const char* kProgID = "QbXmlKit.QltVendorRef";
    static constexpr CLSID kCLSID{0x83283294, 0xEC0A, 0x4507, {0xA3, 0x4F, 0x57, 0xE3, 0x7B, 0x41, 0x38, 0x24}};
    static constexpr IID kIID{0xD2CB2F0D, 0xE284, 0x4CAE, {0x9A, 0x15, 0x97, 0x52, 0xD9, 0x43, 0xB8, 0xE6}};
    static constexpr int16_t kLimit = 159;
    static constexpr bool kTrim = true;
};
using IQltVendorRef = IQltTypedRef<QltVendorRefTraits>;

// The typed reference classes, for tables that list them all.
#define QBXMLKIT_TYPED_REFERENCES(X) \
    X(QltAccountRef) X(QltClassRef) X(QltCustomerMsgRef) X(QltCustomerRef) X(QltCustomerSalesTaxCodeRef) \
    X(QltCustomerTypeRef) X(QltExpenseAccountRef) X(QltIncomeAccountRef) X(QltItemRef) X(QltItemSalesTaxRef) \
    X(QltJobTypeRef) X(QltParentRef) X(QltPaymentMethodRef) X(QltPrefVendorRef) X(QltSalesRepRef) \
    X(QltSalesTaxCodeRef) X(QltShipMethodRef) X(QltTermsRef) X(QltVendorRef)

struct IQltCustomerCol;

// A customer, or a job when its ParentRef names the customer it belongs to. The NonQb fields are
// the job-cost program's own (the customer store), never sent.
struct IQltCustomer : IUnknown {
    static constexpr GUID kIID = IID__QltCustomer;
    virtual ComPtr<IQltParentRef> ParentRef() = 0;
    virtual void ParentRef(IQltParentRef* value) = 0;
    virtual ComPtr<IQltAddress> BillAddress() = 0;
    virtual void BillAddress(IQltAddress* value) = 0;
    virtual ComPtr<IQltCustomerTypeRef> CustomerTypeRef() = 0;
    virtual void CustomerTypeRef(IQltCustomerTypeRef* value) = 0;
    virtual ComPtr<IQltAddress> ShipAddress() = 0;
    virtual void ShipAddress(IQltAddress* value) = 0;
    virtual ComPtr<IQltTermsRef> TermsRef() = 0;
    virtual void TermsRef(IQltTermsRef* value) = 0;
    virtual ComPtr<IQltSalesRepRef> SalesRepRef() = 0;
    virtual void SalesRepRef(IQltSalesRepRef* value) = 0;
    virtual ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() = 0;
    virtual void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) = 0;
    virtual ComPtr<IQltItemSalesTaxRef> ItemSalesTaxRef() = 0;
    virtual void ItemSalesTaxRef(IQltItemSalesTaxRef* value) = 0;
    virtual ComPtr<IQltJobTypeRef> JobTypeRef() = 0;
    virtual void JobTypeRef(IQltJobTypeRef* value) = 0;
    // Created empty on first read.
    virtual ComPtr<IQltCustomerCol> QltCustomerCol() = 0;
    virtual void QltCustomerCol(IQltCustomerCol* value) = 0;
    // Nine new empty members in place of the current ones; fields and collection stay.
    virtual void Class_Initialize() = 0;
    // Releases the collection and the nine members; what then uses a member raises 91.
    virtual void Class_Terminate() = 0;

    QBXMLKIT_UNESCAPED_GETTER(NonQbJobName);
    QBXMLKIT_TEXT_PROPERTY(NonQbJobName);
    // Stored as given, but blanks only or a lone "," (blanks around it) are stored as "".
    QBXMLKIT_UNESCAPED_GETTER(NonQbCityStateZip);
    QBXMLKIT_TEXT_PROPERTY(NonQbCityStateZip);
    // Stored as given; unless blank, also sets NonQbFileTitle to the trimmed part after the last
    // "\" or "/".
    QBXMLKIT_UNESCAPED_GETTER(NonQbFileName);
    QBXMLKIT_TEXT_PROPERTY(NonQbFileName);
    QBXMLKIT_UNESCAPED_GETTER(NonQbFileTitle);
    QBXMLKIT_TEXT_PROPERTY(NonQbFileTitle);

    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    // A whole number of any size, kept as its decimal text.
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    QBXMLKIT_UNESCAPED_GETTER(Name);
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_UNESCAPED_GETTER(FullName);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    QBXMLKIT_UNESCAPED_GETTER(CompanyName);
    QBXMLKIT_TEXT_PROPERTY(CompanyName);
    QBXMLKIT_UNESCAPED_GETTER(Salutation);
    QBXMLKIT_TEXT_PROPERTY(Salutation);
    QBXMLKIT_UNESCAPED_GETTER(FirstName);
    QBXMLKIT_TEXT_PROPERTY(FirstName);
    QBXMLKIT_UNESCAPED_GETTER(MiddleName);
    QBXMLKIT_TEXT_PROPERTY(MiddleName);
    QBXMLKIT_UNESCAPED_GETTER(LastName);
    QBXMLKIT_TEXT_PROPERTY(LastName);
    QBXMLKIT_UNESCAPED_GETTER(Suffix);
    QBXMLKIT_TEXT_PROPERTY(Suffix);
    QBXMLKIT_TEXT_PROPERTY(PrintAs);
    QBXMLKIT_TEXT_PROPERTY(Phone);
    QBXMLKIT_TEXT_PROPERTY(Mobile);
    QBXMLKIT_TEXT_PROPERTY(Pager);
    QBXMLKIT_TEXT_PROPERTY(AltPhone);
    QBXMLKIT_TEXT_PROPERTY(Fax);
    QBXMLKIT_TEXT_PROPERTY(Email);
    QBXMLKIT_TEXT_PROPERTY(Contact);
    QBXMLKIT_TEXT_PROPERTY(AltContact);
    QBXMLKIT_TEXT_PROPERTY(Balance);
    QBXMLKIT_TEXT_PROPERTY(OpenBalance);
    QBXMLKIT_TEXT_PROPERTY(OpenBalanceDate);
    QBXMLKIT_TEXT_PROPERTY(TotalBalance);
    QBXMLKIT_TEXT_PROPERTY(ResaleNumber);
    QBXMLKIT_TEXT_PROPERTY(AccountNumber);
    QBXMLKIT_TEXT_PROPERTY(CreditLimit);
    QBXMLKIT_TEXT_PROPERTY(JobStatus);
    QBXMLKIT_TEXT_PROPERTY(JobStartDate);
    QBXMLKIT_TEXT_PROPERTY(JobProjectedEndDate);
    QBXMLKIT_TEXT_PROPERTY(JobEndDate);
    QBXMLKIT_TEXT_PROPERTY(JobDesc);
    QBXMLKIT_TEXT_PROPERTY(Notes);
    QBXMLKIT_TEXT_PROPERTY(IsStatementWithParent);
    QBXMLKIT_TEXT_PROPERTY(DeliveryMethod);

    // Stored as given; the builder writes the number of the request that carried the object.
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    // Reads one store record from lStartPointA (1 when missing or below 1), keeping entities:
    // the cursor where reading ended, 0 when no "<CustomerRet>" follows.
    virtual int32_t ParseCustInfo(const std::string& sValueA, std::optional<int32_t> lStartPointA = {}) = 0;
    // Reads the first "<CustomerRet>" whose answer's requestID equals RequestID (any, when
    // RequestID is empty), skipping other answers; returns where reading or the search ended.
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    // "CUSTOMER:" and every field and member but the NonQb fields.
    virtual std::string PrintOut() = 0;
};

// The job-cost program's customer store: customer records keyed by file title + "KEY".
struct IQltCustomerCol : IUnknown {
    static constexpr GUID kIID = IID__QltCustomerCol;
    // Adds oCustA (a new empty customer when null) under skey, without a key when skey is empty.
    virtual ComPtr<IQltCustomer> Add(const std::string& skey = {}, IQltCustomer* oCustA = nullptr) = 0;
    // A position (VT_I2, VT_I4) or a key (VT_BSTR).
    virtual ComPtr<IQltCustomer> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    // An enumerator (IEnumVARIANT) over the records in order.
    virtual ComPtr<IUnknown> NewEnum() = 0;
    // Reads every record of a store text, unescaping each field once before its setter. A record
    // that cannot be read is skipped; a record whose key is present is dropped. True when any
    // record was added.
    virtual bool ParseCustInfoUnEscaped(const std::string& sValueA, std::optional<int32_t> lStartPoint = {}) = 0;
    // The same, keeping the entities in the stored values.
    virtual bool ParseCustInfo(const std::string& sValueA, std::optional<int32_t> lStartPoint = {}) = 0;
    // The store text of the whole collection (the builder's BuildRetCustomerInfo).
    virtual std::string BuildCustInfoXML() = 0;

    ComPtr<IQltCustomer> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltCustomer> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

// New objects of the entity library, outside any registry.
ComPtr<IQltAddress> NewQltAddress();
ComPtr<IQltObjRef> NewQltObjRef();
template <class Traits>
ComPtr<IQltTypedRef<Traits>> NewQltTypedRef();
ComPtr<IQltCustomer> NewQltCustomer();
ComPtr<IQltCustomerCol> NewQltCustomerCol();

namespace detail {
HRESULT QltAddressFactory(const IID& iid, void** out);
HRESULT QltObjRefFactory(const IID& iid, void** out);
template <class Traits>
HRESULT QltTypedRefFactory(const IID& iid, void** out);
HRESULT QltCustomerFactory(const IID& iid, void** out);
HRESULT QltCustomerColFactory(const IID& iid, void** out);

// The address reading of IQltAddress::ParseRs through any address's setters; with plain set each
// field is unescaped once before its setter.
void ReadAddress(IQltAddress& address, const std::string& name, const std::string& text, int32_t& start,
                 int32_t& cursor, bool plain);
// IQltCustomer::ParseCustInfo, unescaping each field once before its setter when plain is set.
// The customer must be one of this library's.
int32_t ReadCustomerRecord(IQltCustomer* customer, const std::string& text, std::optional<int32_t> start,
                           bool plain);
} // namespace detail

} // namespace qbxmlkit
