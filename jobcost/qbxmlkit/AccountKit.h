// Accounts and the account collection: the lists an estimate's lines are booked to. Interfaces follow
// the kit's rule (KitClasses.h, EntityKit.h).
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"

namespace qbxmlkit {

inline constexpr CLSID CLSID_QltAccount{0x750BFC9B, 0xA616, 0x4803, {0xB7, 0x73, 0x6D, 0x5A, 0xB5, 0x58, 0x77, 0xD5}};
inline constexpr IID IID__QltAccount{0xF618BD35, 0xD497, 0x4022, {0xAC, 0x8A, 0x93, 0xAF, 0xB8, 0x44, 0x0A, 0xEA}};
inline constexpr CLSID CLSID_QltAccountCol{
    0x52925010, 0xF40D, 0x484D, {0xB9, 0xC8, 0x89, 0x7F, 0x10, 0xCF, 0xD4, 0xE8}};
inline constexpr IID IID__QltAccountCol{0x5251B0E7, 0x002F, 0x45A9, {0x9C, 0x3D, 0xB7, 0x97, 0xE0, 0xDE, 0xB5, 0xEA}};

struct IQltAccount : IUnknown {
    static constexpr GUID kIID = IID__QltAccount;
    virtual ComPtr<IQltParentRef> ParentRef() = 0;
    virtual void ParentRef(IQltParentRef* value) = 0;
    QBXMLKIT_TEXT_PROPERTY(ListID);
    QBXMLKIT_TEXT_PROPERTY(TimeCreated);
    QBXMLKIT_TEXT_PROPERTY(TimeModified);
    // A whole number of at most 16 characters, kept as its decimal text.
    QBXMLKIT_TEXT_PROPERTY(EditSequence);
    // Not trimmed: blanks count towards its 31 characters.
    QBXMLKIT_TEXT_PROPERTY(Name);
    QBXMLKIT_TEXT_PROPERTY(FullName);
    QBXMLKIT_TEXT_PROPERTY(IsActive);
    QBXMLKIT_TEXT_PROPERTY(Sublevel);
    // One of the sixteen account types, in any letter case, stored in its qbXML spelling.
    QBXMLKIT_TEXT_PROPERTY(AccountType);
    QBXMLKIT_TEXT_PROPERTY(DetailAccountType);
    QBXMLKIT_TEXT_PROPERTY(AccountNumber);
    QBXMLKIT_TEXT_PROPERTY(LastCheckNumber);
    QBXMLKIT_TEXT_PROPERTY(BankNumber);
    // Cut to its first 29 characters, never refused.
    QBXMLKIT_TEXT_PROPERTY(Desc);
    QBXMLKIT_TEXT_PROPERTY(Balance);
    QBXMLKIT_TEXT_PROPERTY(TotalBalance);
    QBXMLKIT_TEXT_PROPERTY(OpenBalance);
    QBXMLKIT_TEXT_PROPERTY(OpenBalanceDate);
    QBXMLKIT_TEXT_PROPERTY(RequestID);
    // Reads the "<AccountRet>" of the first answer after StartPoint (1 when missing or below 1) when
    // its requestID equals RequestID (any, when RequestID is empty); one attempt only. Returns 0
    // without an "<AccountRet>", the start after a read, else where the search ended.
    virtual int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint = {}) = 0;
    // "ACCOUNT:" and every field, RequestID's value TAB-indented like the others.
    virtual std::string PrintOut() = 0;
};

struct IQltAccountCol : IUnknown {
    static constexpr GUID kIID = IID__QltAccountCol;
    // Adds Item (a new empty account when null) under skey, without a key when skey is empty.
    virtual ComPtr<IQltAccount> Add(const std::string& skey = {}, IQltAccount* Item = nullptr) = 0;
    virtual ComPtr<IQltAccount> Item(const VARIANT& vntIndexKey) = 0;
    virtual int32_t Count() = 0;
    virtual void Remove(const VARIANT& vntIndexKey) = 0;
    virtual ComPtr<IUnknown> NewEnum() = 0;

    ComPtr<IQltAccount> Item(int32_t position) { return Item(VARIANT::I4(position)); }
    ComPtr<IQltAccount> Item(const std::string& key) { return Item(VARIANT::Bstr(key)); }
};

ComPtr<IQltAccount> NewQltAccount();
ComPtr<IQltAccountCol> NewQltAccountCol();

namespace detail {
HRESULT QltAccountFactory(const IID& iid, void** out);
HRESULT QltAccountColFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
