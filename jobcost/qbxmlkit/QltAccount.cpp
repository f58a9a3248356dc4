// Accounts and the account collection.
#include "jobcost/qbxmlkit/AccountKit.h"

#include "jobcost/qbxmlkit/CollectionObject.h"
#include "jobcost/qbxmlkit/EntityPattern.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Each value is the position of the field's row in kAccountFields, and those rows carry no number
// of their own. The two lists must therefore keep the same order: afDesc is 13, and the row at
// index 13, counted from 0, is Desc. A field put into one list alone shifts the rules of the
// fields behind it.
enum AccountField : uint8_t {
    afListID, afTimeCreated, afTimeModified, afEditSequence, afName, afFullName, afIsActive, afSublevel,
    afAccountType, afDetailAccountType, afAccountNumber, afLastCheckNumber, afBankNumber, afDesc, afBalance,
    afTotalBalance, afOpenBalance, afOpenBalanceDate, afRequestID
};

// The numbers after a rule are its limits. Sublevel gives the larger one first, so 4, 0 stands for
// the range 0 to 4.
constexpr FieldRule kAccountFields[] = {
    {"ListID", true, Rule::ID},
    {"TimeCreated", false, Rule::DATETIME},
    {"TimeModified", false, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"Name", false, Rule::STR, 31},
    {"FullName", true, Rule::STR, 159},
    {"IsActive", true, Rule::BOOL},
    {"Sublevel", false, Rule::IntRange, 4, 0},
    {"AccountType", true, Rule::AccountType},
    {"DetailAccountType", true, Rule::DetailAccountType},
    {"AccountNumber", true, Rule::STR, 7},
    {"LastCheckNumber", true, Rule::STR, 0},
    {"BankNumber", true, Rule::STR, 25},
    // Cut, not refused: the account section passes longer descriptions of its markup accounts.
    {"Desc", false, Rule::STRCut, 29},
    {"Balance", true, Rule::AMT},
    {"TotalBalance", true, Rule::AMT},
    {"OpenBalance", true, Rule::AMT},
    {"OpenBalanceDate", true, Rule::DATE},
    {"RequestID", false, Rule::Plain},
};

// Object members are numbered apart from the text fields: amParentRef is 0, just as afListID is.
// The steps below therefore use MemberStep for the one and FieldStep for the other.
enum AccountMember : uint8_t { amParentRef };

// The order in which an account's elements are read, with the parent reference between IsActive
// and Sublevel. BankNumber and RequestID have no step here.
constexpr EntityStep kAccountRead[] = {
    FieldStep(afListID, true),       FieldStep(afTimeCreated, true), FieldStep(afTimeModified, true),
    FieldStep(afEditSequence, true), FieldStep(afName, true),        FieldStep(afFullName, true),
    FieldStep(afIsActive, true),     MemberStep(amParentRef, "ParentRef"), FieldStep(afSublevel, true),
    FieldStep(afAccountType),        FieldStep(afDetailAccountType), FieldStep(afAccountNumber),
    FieldStep(afLastCheckNumber),    FieldStep(afDesc),              FieldStep(afBalance),
    FieldStep(afTotalBalance),       FieldStep(afOpenBalance),       FieldStep(afOpenBalanceDate),
};

// The dump has its own order: RequestID leads, the parent reference comes before IsActive under
// another label, and BankNumber is included. A new field needs a step in each list where it should
// appear.
constexpr EntityStep kAccountDump[] = {
    FieldStep(afRequestID),      FieldStep(afListID),     FieldStep(afTimeCreated),
    FieldStep(afTimeModified),   FieldStep(afEditSequence), FieldStep(afName),
    FieldStep(afFullName),       MemberStep(amParentRef, "PARENTREF"), FieldStep(afIsActive),
    FieldStep(afSublevel),       FieldStep(afAccountType), FieldStep(afDetailAccountType),
    FieldStep(afAccountNumber),  FieldStep(afLastCheckNumber), FieldStep(afBankNumber),
    FieldStep(afDesc),           FieldStep(afBalance),     FieldStep(afTotalBalance),
    FieldStep(afOpenBalance),    FieldStep(afOpenBalanceDate),
};

constexpr EntityTable kAccountTable{"ACCOUNT:", "AccountRet", kAccountFields, kAccountRead, kAccountDump, afRequestID};

// Defines the getter and setter of one property over the base's storage. The name is pasted to
// "af", so ACCOUNT_FIELD(Desc) reads Value(afDesc) and writes through Let(afDesc, value), and the
// enum must spell the property exactly.
#define ACCOUNT_FIELD(name)                                                                                            \
    std::string name() override { return Value(af##name); }                                                          \
    void name(const std::string& value) override { Let(af##name, value); }

// The text fields live in EntityBase and only the parent reference is held here. The base is
// private, so clients reach the fields through the interface alone.
class CQltAccount : public ComObject<IQltAccount>, private EntityBase {
public:
    CQltAccount() : EntityBase(kAccountTable) {}

    ComPtr<IQltParentRef> ParentRef() override { return m_parentRef; }
    // Keeps the caller's object itself, not a copy of its fields, so later changes to that object
    // show in this account.
    void ParentRef(IQltParentRef* value) override { m_parentRef = ComPtr<IQltParentRef>(value); }
    ACCOUNT_FIELD(ListID)
    ACCOUNT_FIELD(TimeCreated)
    ACCOUNT_FIELD(TimeModified)
    ACCOUNT_FIELD(EditSequence)
    ACCOUNT_FIELD(Name)
    ACCOUNT_FIELD(FullName)
    ACCOUNT_FIELD(IsActive)
    ACCOUNT_FIELD(Sublevel)
    ACCOUNT_FIELD(AccountType)
    ACCOUNT_FIELD(DetailAccountType)
    ACCOUNT_FIELD(AccountNumber)
    ACCOUNT_FIELD(LastCheckNumber)
    ACCOUNT_FIELD(BankNumber)
    ACCOUNT_FIELD(Desc)
    ACCOUNT_FIELD(Balance)
    ACCOUNT_FIELD(TotalBalance)
    ACCOUNT_FIELD(OpenBalance)
    ACCOUNT_FIELD(OpenBalanceDate)
    ACCOUNT_FIELD(RequestID)

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevelOnce(Value, StartPoint);
    }

    std::string PrintOut() override { return Dump(); }

private:
    // The index can be ignored while amParentRef is the only member; a second one would need a
    // choice here. The pointer is looked up on each call, so a reference set later is the one
    // used, and m_parentRef keeps the ownership.
    EntityMember Member(size_t) override { return {nullptr, m_parentRef.Get()}; }

    ComPtr<IQltParentRef> m_parentRef = NewQltTypedRef<QltParentRefTraits>();
};

#undef ACCOUNT_FIELD

// NewQltAccount is the function given for making entries, so its declaration must come before this
// line although its body follows below.
class CQltAccountCol : public EntryCollection<IQltAccountCol, IQltAccount, &NewQltAccount> {};

} // namespace

ComPtr<IQltAccount> NewQltAccount()
{
    ComPtr<IQltAccount> account;
    platform::com::CreateComObject<CQltAccount>(IQltAccount::kIID, account.OutPtr());
    return account;
}

ComPtr<IQltAccountCol> NewQltAccountCol()
{
    ComPtr<IQltAccountCol> collection;
    platform::com::CreateComObject<CQltAccountCol>(IQltAccountCol::kIID, collection.OutPtr());
    return collection;
}

// Stands outside the unnamed namespace because the server table takes its address from another
// source file.
HRESULT detail::QltAccountFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltAccount>(iid, out);
}

HRESULT detail::QltAccountColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltAccountCol>(iid, out);
}

} // namespace qbxmlkit
