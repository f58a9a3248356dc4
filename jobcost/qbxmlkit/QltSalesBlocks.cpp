// The sales-or-purchase and sales-and-purchase blocks of items.
#include "jobcost/qbxmlkit/EntityPattern.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// --- Sales or purchase -----------------------------------------------------------------------
enum OrField : uint8_t { ofDesc, ofPrice, ofPricePercent };
// Rows are indexed by OrField and must keep its order: ofPrice is 1 and Price is the second row.
constexpr FieldRule kOrFields[] = {
    {"Desc", false, Rule::STR, 4095}, {"Price", false, Rule::PRICE}, {"PricePercent", false, Rule::PERCENT}};
constexpr EntityStep kOrRead[] = {FieldStep(ofDesc), FieldStep(ofPrice), MemberStep(0, "AccountRef", true)};
constexpr EntityStep kOrDump[] = {FieldStep(ofDesc), FieldStep(ofPrice), FieldStep(ofPricePercent),
                                  MemberStep(0, "ACCOUNTREF")};
// There is no record name, and -1 stands where the item tables pass lfRequestID: the block has no
// RequestID field, and ReadBlock finds it by its tag within a larger text.
constexpr EntityTable kOrTable{"SALES OR PURCHASE:", nullptr, kOrFields, kOrRead, kOrDump, -1, ofDesc};

// The prefix picks the enum, so BLOCK_FIELD(of, Desc) works on ofDesc and BLOCK_FIELD(nf,
// SalesDesc) on nfSalesDesc.
#define BLOCK_FIELD(prefix, name)                                                                                      \
    std::string name() override { return Value(prefix##name); }                                                      \
    void name(const std::string& value) override { Let(prefix##name, value); }
// Assigning null is accepted and leaves the member empty; IsEmpty then fails in Require until an
// object is set again.
#define BLOCK_MEMBER(name, type)                                                                                       \
    ComPtr<type> name() override { return m_##name; }                                                                \
    void name(type* value) override { m_##name = ComPtr<type>(value); }

// Reads a block found from the cursor: its tag's position goes to start (0: absent, nothing read).
template <class Block>
void ReadBlock(Block& block, const char* tag, const std::string& text, int32_t& start, int32_t& cursor,
               const std::string& parent)
{
    // The caller's start is overwritten even when the tag is absent, while cursor is left alone in
    // that case. With cursor at 20 and the tag at 35, start becomes 35; without a tag it becomes
    // 0.
    start = InStr(cursor, text, tag);
    if (start == 0) return;
    block.ReadBlockSteps(text, start, cursor, parent + tag);
}

// ParseRs goes through the ReadBlock template, which finds the tag and calls back into
// ReadBlockSteps. That method is public because ReadSteps comes from a private base, where the
// template could not reach it.
class CQltSalesOrPurchase : public ComObject<IQltSalesOrPurchase>, private EntityBase {
public:
    // Class_Initialize supplies the account reference. Calling it again later puts a new reference
    // in place and leaves the three texts as they were.
    CQltSalesOrPurchase() : EntityBase(kOrTable) { Class_Initialize(); }

    BLOCK_MEMBER(AccountRef, IQltAccountRef)
    void Class_Initialize() override { m_AccountRef = NewQltTypedRef<QltAccountRefTraits>(); }
    // Drops the account but keeps the texts. Until Class_Initialize or the setter supplies another
    // one, Member hands out a null pointer.
    void Class_Terminate() override { m_AccountRef.Reset(); }
    bool IsEmpty() override
    {
        // Asked before the texts, so a released account fails here even when Desc alone would
        // settle the answer.
        bool account = Require(m_AccountRef).IsEmpty();
        return account && Value(ofDesc).empty() && Value(ofPrice).empty() && Value(ofPricePercent).empty();
    }
    BLOCK_FIELD(of, Desc)
    BLOCK_FIELD(of, Price)
    BLOCK_FIELD(of, PricePercent)

    void ParseRs(const std::string&, const std::string& Value, int32_t& StartPoint, int32_t& EndPoint,
                 const std::string& Parent) override
    {
        // The tag is fixed, so the name the caller passes first is ignored. StartPoint and
        // EndPoint serve as ReadBlock's start and cursor, and both can change.
        ReadBlock(*this, "<SalesOrPurchase>", Value, StartPoint, EndPoint, Parent);
    }
    std::string PrintOut() override { return Dump(); }

    void ReadBlockSteps(const std::string& text, int32_t& start, int32_t& cursor, const std::string& path)
    {
        ReadSteps(kOrRead, text, start, cursor, path);
    }

private:
    EntityMember Member(size_t) override { return {nullptr, m_AccountRef.Get(), nullptr}; }

    ComPtr<IQltAccountRef> m_AccountRef;
};

// --- Sales and purchase ----------------------------------------------------------------------
enum AndField : uint8_t { nfSalesDesc, nfSalesPrice, nfPurchaseDesc, nfPurchaseCost };
// These numbers link the member steps to the cases in Member, so a new reference needs a value
// here, a step in each list and a case there.
enum AndMember : uint8_t { nmIncomeAccountRef, nmExpenseAccountRef, nmPrefVendorRef };
constexpr FieldRule kAndFields[] = {{"SalesDesc", false, Rule::STR, 4095},
                                    {"SalesPrice", true, Rule::PRICE},
                                    {"PurchaseDesc", false, Rule::STR, 4095},
                                    {"PurchaseCost", true, Rule::PRICE}};
constexpr EntityStep kAndRead[] = {
    FieldStep(nfSalesDesc),    FieldStep(nfSalesPrice), MemberStep(nmIncomeAccountRef, "IncomeAccountRef", true),
    FieldStep(nfPurchaseDesc), FieldStep(nfPurchaseCost), MemberStep(nmExpenseAccountRef, "ExpenseAccountRef", true),
    MemberStep(nmPrefVendorRef, "PrefVendorRef"),
};
constexpr EntityStep kAndDump[] = {
    FieldStep(nfSalesDesc),    FieldStep(nfSalesPrice),   MemberStep(nmIncomeAccountRef, "INCOMEACCOUNTREF"),
    FieldStep(nfPurchaseDesc), FieldStep(nfPurchaseCost), MemberStep(nmExpenseAccountRef, "EXPENSEACCOUNTREF"),
    MemberStep(nmPrefVendorRef, "PREFVENDORREF"),
};
constexpr EntityTable kAndTable{"SALES AND PURCHASE:", nullptr, kAndFields, kAndRead, kAndDump, -1, nfSalesDesc};

// Keeps separate texts and accounts for the sales and the purchase side, plus PrefVendorRef. It is
// read by the same path as CQltSalesOrPurchase, from ReadBlock back into ReadBlockSteps.
class CQltSalesAndPurchase : public ComObject<IQltSalesAndPurchase>, private EntityBase {
public:
    CQltSalesAndPurchase() : EntityBase(kAndTable) { Class_Initialize(); }

    BLOCK_MEMBER(IncomeAccountRef, IQltIncomeAccountRef)
    BLOCK_MEMBER(ExpenseAccountRef, IQltExpenseAccountRef)
    BLOCK_MEMBER(PrefVendorRef, IQltPrefVendorRef)
    void Class_Initialize() override
    {
        // The three references are replaced together, so objects assigned earlier are let go while
        // the four texts stay.
        m_IncomeAccountRef = NewQltTypedRef<QltIncomeAccountRefTraits>();
        m_ExpenseAccountRef = NewQltTypedRef<QltExpenseAccountRefTraits>();
        m_PrefVendorRef = NewQltTypedRef<QltPrefVendorRefTraits>();
    }
    void Class_Terminate() override
    {
        m_IncomeAccountRef.Reset();
        m_ExpenseAccountRef.Reset();
        m_PrefVendorRef.Reset();
    }
    bool IsEmpty() override
    {
        // Every member is asked, so a released one fails whatever the texts hold.
        bool income = Require(m_IncomeAccountRef).IsEmpty();
        bool expense = Require(m_ExpenseAccountRef).IsEmpty();
        bool vendor = Require(m_PrefVendorRef).IsEmpty();
        // Walks AndField from 0 to 3, so nfSalesDesc and nfPurchaseCost must remain its first and
        // last values; a field added after nfPurchaseCost would not be looked at.
        for (size_t f = nfSalesDesc; f <= nfPurchaseCost; ++f)
            if (!Value(f).empty()) return false;
        // Reached when the four texts are empty, so the references alone decide.
        return income && expense && vendor;
    }
    BLOCK_FIELD(nf, SalesDesc)
    BLOCK_FIELD(nf, SalesPrice)
    BLOCK_FIELD(nf, PurchaseDesc)
    BLOCK_FIELD(nf, PurchaseCost)

    void ParseRs(const std::string&, const std::string& Value, int32_t& StartPoint, int32_t& EndPoint,
                 const std::string& Parent) override
    {
        ReadBlock(*this, "<SalesAndPurchase>", Value, StartPoint, EndPoint, Parent);
    }
    std::string PrintOut() override { return Dump(); }

    void ReadBlockSteps(const std::string& text, int32_t& start, int32_t& cursor, const std::string& path)
    {
        ReadSteps(kAndRead, text, start, cursor, path);
    }

private:
    EntityMember Member(size_t index) override
    {
        switch (index) {
        case nmIncomeAccountRef: return {nullptr, m_IncomeAccountRef.Get(), nullptr};
        case nmExpenseAccountRef: return {nullptr, m_ExpenseAccountRef.Get(), nullptr};
        // Covers nmPrefVendorRef and also whatever index has no case above.
        default: return {nullptr, m_PrefVendorRef.Get(), nullptr};
        }
    }

    ComPtr<IQltIncomeAccountRef> m_IncomeAccountRef;
    ComPtr<IQltExpenseAccountRef> m_ExpenseAccountRef;
    ComPtr<IQltPrefVendorRef> m_PrefVendorRef;
};

#undef BLOCK_FIELD
#undef BLOCK_MEMBER

} // namespace

// The class is local to this source file, so other code gets a block through this function or
// through the factory below, where the caller names the interface.
ComPtr<IQltSalesOrPurchase> NewQltSalesOrPurchase()
{
    ComPtr<IQltSalesOrPurchase> block;
    platform::com::CreateComObject<CQltSalesOrPurchase>(IQltSalesOrPurchase::kIID, block.OutPtr());
    return block;
}

ComPtr<IQltSalesAndPurchase> NewQltSalesAndPurchase()
{
    ComPtr<IQltSalesAndPurchase> block;
    platform::com::CreateComObject<CQltSalesAndPurchase>(IQltSalesAndPurchase::kIID, block.OutPtr());
    return block;
}

HRESULT detail::QltSalesOrPurchaseFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltSalesOrPurchase>(iid, out);
}

HRESULT detail::QltSalesAndPurchaseFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltSalesAndPurchase>(iid, out);
}

} // namespace qbxmlkit
