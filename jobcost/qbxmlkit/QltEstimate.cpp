// The estimate transaction: header, lines, line groups and their collections.
#include "jobcost/qbxmlkit/EstimateKit.h"

#include "jobcost/qbxmlkit/TransactionParts.h"

namespace qbxmlkit {

namespace {

using namespace detail;

// --- Lines and groups -------------------------------------------------------------------------------

enum EstimateLineField : uint8_t { lfMarkupRate = lfOwnFields, lfMarkupRatePercent };

// The first six rows are the fields shared with other transaction lines, and the estimate's own
// follow. MarkupRate is the seventh row, so lfOwnFields has to be 6 for lfMarkupRate to meet its
// rule.
constexpr FieldRule kEstimateLineFields[] = {
    {"TxnLineID", true, Rule::ID},
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"Rate", false, Rule::PRICE},
    {"RatePercent", false, Rule::PERCENT},
    {"Amount", true, Rule::AMT},
    {"MarkupRate", false, Rule::PRICE},
    {"MarkupRatePercent", false, Rule::PERCENT},
};

// Steps follow the order of elements in the text, not the order of the rules: the nested
// references stand between the fields, and Amount comes after ClassRef. Reordering the rules means
// renumbering; reordering these steps changes how the text is walked.
constexpr EntityStep kEstimateLineRead[] = {
    FieldStep(lfTxnLineID, true),         MemberStep(lmItemRef, "ItemRef"), FieldStep(lfDesc),
    FieldStep(lfQuantity),                FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "ClassRef"),   FieldStep(lfAmount),              MemberStep(lmSalesTaxCodeRef, "SalesTaxCodeRef"),
    FieldStep(lfMarkupRate),              FieldStep(lfMarkupRatePercent),
};

// Mirrors the read steps one for one, with upper-case titles for the nested references. A field
// added to one list has to be added to the other to show up in the dump.
constexpr EntityStep kEstimateLineDump[] = {
    FieldStep(lfTxnLineID),          MemberStep(lmItemRef, "ITEMREF"), FieldStep(lfDesc),
    FieldStep(lfQuantity),           FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "CLASSREF"), FieldStep(lfAmount),           MemberStep(lmSalesTaxCodeRef, "SALESTAXCODEREF"),
    FieldStep(lfMarkupRate),         FieldStep(lfMarkupRatePercent),
};

// Groups add no fields of their own, so these four rows must match the shared gf numbering used by
// the steps below.
constexpr FieldRule kEstimateGroupFields[] = {
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"IsPrintItemsInGroup", true, Rule::BOOL},
    {"TotalAmount", true, Rule::AMT},
};

// Member 0 is the item group reference, the one nested object the steps name. The lines inside a
// group have no step; the group class keeps them in m_lines.
constexpr EntityStep kEstimateGroupRead[] = {
    MemberStep(0, "ItemGroupRef", true), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup, true), FieldStep(gfTotalAmount),
};
constexpr EntityStep kEstimateGroupDump[] = {
    MemberStep(0, "ITEMGROUPREF"), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup), FieldStep(gfTotalAmount),
};

// The estimate's answers to what the shared line, line collection and group templates ask: which
// interfaces to use, how to create them, which tags to look for and which tables apply. The three
// classes below take it as their template argument, so a change here reaches them together.
struct EstimateParts {
    using Line = IQltEstimateLine;
    using LineCol = IQltEstimateLineCol;
    using Group = IQltEstimateLineGroup;
    // Pointers to the factory functions at the end of the file. Through them the templates can
    // create lines by interface, without naming a concrete class that is itself built from those
    // templates.
    static constexpr auto NewLine = &NewQltEstimateLine;
    static constexpr auto NewLineCol = &NewQltEstimateLineCol;
    static constexpr const char* kLineTag = "<EstimateLineRet>";
    // Each path is the enclosing element followed by the element itself. AfterRead passes the
    // group path on when it reads the estimate's groups.
    static constexpr const char* kLinePath = "<EstimateAddRet><EstimateLineRet>";
    static constexpr const char* kGroupPath = "<EstimateAddRet><EstimateLineGroupRet>";
    static constexpr const char* kLineSection = "ESTIMATELINES";
    // A line has no RequestID field, so -1 stands where kEstimateTable names efRequestID. The
    // element name is null because the tag is given separately in kLineTag.
    static constexpr EntityTable kLineTable{"ESTIMATE LINE:", nullptr, kEstimateLineFields, kEstimateLineRead, kEstimateLineDump, -1,
                                            lfTxnLineID};
    // A group has neither a request ID nor an ID field among its rules, so the last two table
    // arguments are left at their defaults.
    static constexpr EntityTable kGroupTable{"ESTIMATE LINE GROUP:", nullptr, kEstimateGroupFields, kEstimateGroupRead, kEstimateGroupDump};
};

// The shared line fields and references come from the base; the two markup fields are what an
// estimate line adds.
class CQltEstimateLine : public TransactionLine<EstimateParts> {
public:
    std::string MarkupRate() override { return Value(lfMarkupRate); }
    void MarkupRate(const std::string& value) override { Let(lfMarkupRate, value); }
    std::string MarkupRatePercent() override { return Value(lfMarkupRatePercent); }
    void MarkupRatePercent(const std::string& value) override { Let(lfMarkupRatePercent, value); }
};

class CQltEstimateLineCol : public TransactionLineCol<EstimateParts> {};

class CQltEstimateLineGroup : public TransactionLineGroup<EstimateParts> {
public:
    // m_lines belongs to the base template; these accessors publish it under the estimate's own
    // name. Setting it replaces the whole collection and does not merge lines.
    ComPtr<IQltEstimateLineCol> EstimateLines() override { return m_lines; }
    void EstimateLines(IQltEstimateLineCol* value) override { m_lines = ComPtr<IQltEstimateLineCol>(value); }
};

// Groups use the general entry collection, not the line collection template, which is why
// AfterRead reads them with ReadGroupBlocks instead of a ParseRs of their own.
class CQltEstimateLineGroupCol
    : public EntryCollection<IQltEstimateLineGroupCol, IQltEstimateLineGroup, &NewQltEstimateLineGroup> {};

// --- Estimate -------------------------------------------------------------------------------------

enum EstimateField : uint8_t {
    efTxnID, efTimeCreated, efTimeModified, efEditSequence, efTxnNumber, efTxnDate, efRefNumber, efPONumber,
    efDueDate, efFOB, efSubtotal, efSalesTaxPercentage, efSalesTaxTotal, efTotalAmount, efMemo, efIsToBePrinted,
    efRequestID
};
// The order matters here, because Member uses these values as array indexes: emTermsRef is 3 and
// must find m_TermsRef in the fourth slot. Moving one means moving its slot too.
enum EstimateMember : uint8_t {
    emCustomerRef, emClassRef, emBillAddress, emTermsRef, emSalesRepRef, emItemSalesTaxRef, emCustomerMsgRef,
    emCustomerSalesTaxCodeRef
};

// Rows follow EstimateField, which differs from the order of the steps: efTxnDate is 5, directly
// after efTxnNumber, but its step comes after the customer and class references.
constexpr FieldRule kEstimateFields[] = {
    {"TxnID", false, Rule::ID},
    {"TimeCreated", false, Rule::DATETIME},
    {"TimeModified", false, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"TxnNumber", false, Rule::IntConvert},
    {"TxnDate", false, Rule::DATE},
    {"RefNumber", true, Rule::STR, 11},
    {"PONumber", true, Rule::STR, 25},
    {"DueDate", false, Rule::DATE},
    {"FOB", true, Rule::STR, 13},
    {"Subtotal", false, Rule::AMT},
    {"SalesTaxPercentage", false, Rule::PERCENT},
    {"SalesTaxTotal", false, Rule::AMT},
    {"TotalAmount", false, Rule::AMTConverted},
    {"Memo", false, Rule::STR, 4095},
    {"IsToBePrinted", false, Rule::BOOL},
    {"RequestID", false, Rule::Plain},
};

// One list serves reading and dumping, so the two cannot drift apart. The argument is itself a
// macro that receives both spellings of a nested object's name and keeps one: with READ_NAME,
// member("ClassRef", "CLASSREF") becomes "ClassRef", with DUMP_TITLE "CLASSREF".
#define ESTIMATE_STEPS(member)                                                                                         \
    FieldStep(efTxnID, true), FieldStep(efTimeCreated, true), FieldStep(efTimeModified, true),                         \
        FieldStep(efEditSequence, true), FieldStep(efTxnNumber, true),                                               \
        MemberStep(emCustomerRef, member("CustomerRef", "CUSTOMERREF"), true),                                        \
        MemberStep(emClassRef, member("ClassRef", "CLASSREF")), FieldStep(efTxnDate, true), FieldStep(efRefNumber),  \
        MemberStep(emBillAddress, member("BillAddress", "BILLADDRESS")), FieldStep(efPONumber),                      \
        MemberStep(emTermsRef, member("TermsRef", "TERMSREF")), FieldStep(efDueDate),                                \
        MemberStep(emSalesRepRef, member("SalesRepRef", "SALESREPREF")), FieldStep(efFOB), FieldStep(efSubtotal),    \
        MemberStep(emItemSalesTaxRef, member("ItemSalesTaxRef", "ITEMSALESTAXREF")),                                 \
        FieldStep(efSalesTaxPercentage), FieldStep(efSalesTaxTotal), FieldStep(efTotalAmount), FieldStep(efMemo),    \
        MemberStep(emCustomerMsgRef, member("CustomerMsgRef", "CUSTOMERMSGREF")), FieldStep(efIsToBePrinted),        \
        MemberStep(emCustomerSalesTaxCodeRef, member("CustomerSalesTaxCodeRef", "CUSTOMERSALESTAXCODEREF"))

#define READ_NAME(element, title) element
#define DUMP_TITLE(element, title) title
constexpr EntityStep kEstimateRead[] = {ESTIMATE_STEPS(READ_NAME)};
// RequestID is put in front for the dump alone, as the read steps do not contain it.
constexpr EntityStep kEstimateDump[] = {FieldStep(efRequestID), ESTIMATE_STEPS(DUMP_TITLE)};
#undef READ_NAME
#undef DUMP_TITLE
#undef ESTIMATE_STEPS

// Covers the header only. Lines and groups have tables of their own in EstimateParts and are
// reached through AfterRead and PrintOut.
constexpr EntityTable kEstimateTable{"ESTIMATE:",     "EstimateAddRet", kEstimateFields, kEstimateRead,
                                     kEstimateDump,   efRequestID,      efRequestID};

// The name is pasted onto "ef", so each use needs an enumerator of that name. Writing goes through
// Let and so through the field's rule.
#define ESTIMATE_FIELD(name)                                                                                           \
    std::string name() override { return Value(ef##name); }                                                          \
    void name(const std::string& value) override { Let(ef##name, value); }
// Also used for the two collections, which have no EstimateMember number because no step reads
// them.
#define ESTIMATE_MEMBER(name, Interface)                                                                        \
    ComPtr<Interface> name() override { return m_##name; }                                                           \
    void name(Interface* value) override { m_##name = ComPtr<Interface>(value); }

// Combines a header driven by kEstimateTable with two collections handled by hand. EntityBase
// supplies the parsing and the dump, and calls on Member for the nested objects; the overrides
// below fill in what the table cannot express.
class CQltEstimate : public platform::com::ComObject<IQltEstimate>, private EntityBase {
public:
    // The table goes to the base first. A virtual call made here resolves to this class's
    // Class_Initialize, even if a further class were derived from it.
    CQltEstimate() : EntityBase(kEstimateTable) { Class_Initialize(); }

    ESTIMATE_MEMBER(CustomerRef, IQltCustomerRef)
    ESTIMATE_MEMBER(ClassRef, IQltClassRef)
    ESTIMATE_MEMBER(BillAddress, IQltAddress)
    ESTIMATE_MEMBER(TermsRef, IQltTermsRef)
    ESTIMATE_MEMBER(SalesRepRef, IQltSalesRepRef)
    ESTIMATE_MEMBER(ItemSalesTaxRef, IQltItemSalesTaxRef)
    ESTIMATE_MEMBER(CustomerMsgRef, IQltCustomerMsgRef)
    ESTIMATE_MEMBER(CustomerSalesTaxCodeRef, IQltCustomerSalesTaxCodeRef)
    ESTIMATE_MEMBER(EstimateLines, IQltEstimateLineCol)
    ESTIMATE_MEMBER(EstimateLineGroups, IQltEstimateLineGroupCol)
    void Class_Initialize() override
    {
        // Parsing fills these objects in place, so they have to exist beforehand. A repeated call
        // discards the lines, groups and references held so far but does not clear the text
        // fields.
        m_CustomerRef = NewQltTypedRef<QltCustomerRefTraits>();
        m_ClassRef = NewQltTypedRef<QltClassRefTraits>();
        m_BillAddress = NewQltAddress();
        m_TermsRef = NewQltTypedRef<QltTermsRefTraits>();
        m_SalesRepRef = NewQltTypedRef<QltSalesRepRefTraits>();
        m_ItemSalesTaxRef = NewQltTypedRef<QltItemSalesTaxRefTraits>();
        m_CustomerMsgRef = NewQltTypedRef<QltCustomerMsgRefTraits>();
        m_CustomerSalesTaxCodeRef = NewQltTypedRef<QltCustomerSalesTaxCodeRefTraits>();
        m_EstimateLines = NewQltEstimateLineCol();
        m_EstimateLineGroups = NewQltEstimateLineGroupCol();
    }
    void Class_Terminate() override
    {
        // Drops this object's references only; a line collection that a caller still holds lives
        // on. The getters return null from here until the objects are set or initialized again.
        m_CustomerRef = nullptr;
        m_ClassRef = nullptr;
        m_BillAddress = nullptr;
        m_TermsRef = nullptr;
        m_SalesRepRef = nullptr;
        m_ItemSalesTaxRef = nullptr;
        m_CustomerMsgRef = nullptr;
        m_CustomerSalesTaxCodeRef = nullptr;
        m_EstimateLines = nullptr;
        m_EstimateLineGroups = nullptr;
    }
    ESTIMATE_FIELD(TxnID)
    ESTIMATE_FIELD(TimeCreated)
    ESTIMATE_FIELD(TimeModified)
    ESTIMATE_FIELD(EditSequence)
    ESTIMATE_FIELD(TxnNumber)
    ESTIMATE_FIELD(TxnDate)
    ESTIMATE_FIELD(RefNumber)
    ESTIMATE_FIELD(PONumber)
    ESTIMATE_FIELD(DueDate)
    ESTIMATE_FIELD(FOB)
    ESTIMATE_FIELD(Subtotal)
    ESTIMATE_FIELD(SalesTaxPercentage)
    ESTIMATE_FIELD(SalesTaxTotal)
    ESTIMATE_FIELD(TotalAmount)
    ESTIMATE_FIELD(Memo)
    ESTIMATE_FIELD(IsToBePrinted)
    ESTIMATE_FIELD(RequestID)

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        // Must be a named local: a temporary would be gone at the end of its own statement,
        // whereas this one lasts until ParseTopLevel has returned. Value is the parameter here and
        // hides the inherited method.
        SearchIndexScope indexed(Value);
        return ParseTopLevel(Value, StartPoint, true);
    }

    std::string PrintOut() override
    {
        // The header comes first, then the lines, then the groups. The collections are outside the
        // dump steps, so without these two calls they would not appear.
        return Dump() + LineSections(Require(m_EstimateLines), EstimateParts::kLineSection) +
               LineSections(Require(m_EstimateLineGroups), "ESTIMATELINEGROUPS");
    }

private:
    EntityMember Member(size_t index) override
    {
        // The address is no list reference, so it is answered in the first slot before the array
        // is consulted.
        if (index == emBillAddress) return {m_BillAddress.Get(), nullptr, nullptr};
        // Built anew on each call, so an object replaced through a setter is picked up at once.
        // The null in the third place stands for emBillAddress and keeps the later entries at
        // their own numbers.
        IListReference* refs[] = {m_CustomerRef.Get(),    m_ClassRef.Get(),        nullptr,
                                  m_TermsRef.Get(),       m_SalesRepRef.Get(),     m_ItemSalesTaxRef.Get(),
                                  m_CustomerMsgRef.Get(), m_CustomerSalesTaxCodeRef.Get()};
        // The index is not checked, so it must stay below 8; the steps keep to that by using
        // EstimateMember values.
        return {nullptr, refs[index], nullptr};
    }

    // The lines, then the groups that follow the cursor; a group's key is required.
    void AfterRead(const std::string& text, int32_t& start, int32_t& cursor) override
    {
        // Both readers share start and cursor, so the order of the calls is part of the parse.
        Require(m_EstimateLines).ParseRs(text, start, cursor);
        ReadGroupBlocks(Require(m_EstimateLineGroups), text, start, cursor, "<EstimateLineGroupRet>", true,
                        EstimateParts::kGroupPath);
    }

    ComPtr<IQltCustomerRef> m_CustomerRef;
    ComPtr<IQltClassRef> m_ClassRef;
    ComPtr<IQltAddress> m_BillAddress;
    ComPtr<IQltTermsRef> m_TermsRef;
    ComPtr<IQltSalesRepRef> m_SalesRepRef;
    ComPtr<IQltItemSalesTaxRef> m_ItemSalesTaxRef;
    ComPtr<IQltCustomerMsgRef> m_CustomerMsgRef;
    ComPtr<IQltCustomerSalesTaxCodeRef> m_CustomerSalesTaxCodeRef;
    // Lines that stand directly under the estimate; those inside a group are held by that group.
    ComPtr<IQltEstimateLineCol> m_EstimateLines;
    ComPtr<IQltEstimateLineGroupCol> m_EstimateLineGroups;
};

#undef ESTIMATE_FIELD
#undef ESTIMATE_MEMBER

} // namespace

ComPtr<IQltEstimate> NewQltEstimate() { return detail::CreateTransactionPart<CQltEstimate, IQltEstimate>(); }
ComPtr<IQltEstimateLine> NewQltEstimateLine()
{
    return detail::CreateTransactionPart<CQltEstimateLine, IQltEstimateLine>();
}
// Runs once for each new estimate through Class_Initialize, and is also what
// EstimateParts::NewLineCol points to.
ComPtr<IQltEstimateLineCol> NewQltEstimateLineCol()
{
    return detail::CreateTransactionPart<CQltEstimateLineCol, IQltEstimateLineCol>();
}
// The group collection takes this function as its template argument, so it creates its entries
// here.
ComPtr<IQltEstimateLineGroup> NewQltEstimateLineGroup()
{
    return detail::CreateTransactionPart<CQltEstimateLineGroup, IQltEstimateLineGroup>();
}
ComPtr<IQltEstimateLineGroupCol> NewQltEstimateLineGroupCol()
{
    return detail::CreateTransactionPart<CQltEstimateLineGroupCol, IQltEstimateLineGroupCol>();
}

// These factories leave the choice of interface to the caller, while the functions above each
// return one fixed interface.
HRESULT detail::QltEstimateFactory(const IID& iid, void** out) { return platform::com::FactoryOf<CQltEstimate>(iid, out); }
HRESULT detail::QltEstimateLineFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltEstimateLine>(iid, out);
}
HRESULT detail::QltEstimateLineColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltEstimateLineCol>(iid, out);
}
HRESULT detail::QltEstimateLineGroupFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltEstimateLineGroup>(iid, out);
}
HRESULT detail::QltEstimateLineGroupColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltEstimateLineGroupCol>(iid, out);
}

} // namespace qbxmlkit
