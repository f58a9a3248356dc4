// The invoice transaction: header, lines, line groups and their collections, on the parts it
// shares with the estimate.
#include "jobcost/qbxmlkit/InvoiceKit.h"

#include "jobcost/qbxmlkit/TransactionParts.h"

namespace qbxmlkit {

namespace {

using namespace detail;

// --- Lines and groups -------------------------------------------------------------------------------

// Sent with the line but never read from an answer, nor dumped.
enum InvoiceLineField : uint8_t { lfServiceDate = lfOwnFields };
// ServiceDate is the first field the invoice group adds after the shared group fields, so its
// number must equal its row in kInvoiceGroupFields: five rows put it at row 4. Neither
// kInvoiceGroupRead nor kInvoiceGroupDump has a step for it.
enum InvoiceGroupField : uint8_t { gfServiceDate = gfOwnFields };

// The rows are found by position. The shared line enumerators number the first six and
// lfServiceDate the seventh, index 6, so a row inserted or moved here makes Value, Let and the
// step tables work on the wrong field.
constexpr FieldRule kInvoiceLineFields[] = {
    {"TxnLineID", true, Rule::ID},
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"Rate", false, Rule::PRICE},
    {"RatePercent", false, Rule::PERCENT},
    {"Amount", true, Rule::AMT},
    {"ServiceDate", true, Rule::DATE},
};

// A second argument of true marks a field the answer must contain, so only TxnLineID is required
// here. The references sit between the plain fields because the steps follow the order of elements
// in the record, not the order of the rules.
constexpr EntityStep kInvoiceLineRead[] = {
    FieldStep(lfTxnLineID, true),       MemberStep(lmItemRef, "ItemRef"), FieldStep(lfDesc),
    FieldStep(lfQuantity),              FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "ClassRef"), FieldStep(lfAmount),              MemberStep(lmSalesTaxCodeRef, "SalesTaxCodeRef"),
};

// These are the same steps as the read table, without the required flag and with upper-case
// captions for the references. A field added to kInvoiceLineRead appears in the dump only if it is
// added here too.
constexpr EntityStep kInvoiceLineDump[] = {
    FieldStep(lfTxnLineID),             MemberStep(lmItemRef, "ITEMREF"), FieldStep(lfDesc),
    FieldStep(lfQuantity),              FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "CLASSREF"), FieldStep(lfAmount),              MemberStep(lmSalesTaxCodeRef, "SALESTAXCODEREF"),
};

constexpr FieldRule kInvoiceGroupFields[] = {
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"IsPrintItemsInGroup", true, Rule::BOOL},
    {"TotalAmount", true, Rule::AMT},
    {"ServiceDate", true, Rule::DATE},
};

// Member number 0 is the group's one reference. It and IsPrintItemsInGroup are required in each
// group block, while the description, quantity and total may be absent.
constexpr EntityStep kInvoiceGroupRead[] = {
    MemberStep(0, "ItemGroupRef", true), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup, true), FieldStep(gfTotalAmount),
};
constexpr EntityStep kInvoiceGroupDump[] = {
    MemberStep(0, "ITEMGROUPREF"), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup), FieldStep(gfTotalAmount),
};

// This struct is how the shared line, collection and group templates learn that they serve an
// invoice. It names the interfaces, the creating functions, the tags and the two tables, so the
// classes below add only what the invoice has beyond the shared parts.
struct InvoiceParts {
    using Line = IQltInvoiceLine;
    using LineCol = IQltInvoiceLineCol;
    using Group = IQltInvoiceLineGroup;
    // The pointer's type is deduced from the function, so the name must already be declared by the
    // header and must not be overloaded, or the deduction becomes ambiguous.
    static constexpr auto NewLine = &NewQltInvoiceLine;
    static constexpr auto NewLineCol = &NewQltInvoiceLineCol;
    static constexpr const char* kLineTag = "<InvoiceLineRet>";
    static constexpr const char* kLinePath = "<InvoiceAddRet><InvoiceLineRet>";
    // Without the closing ">": the path only names elements in error texts, and those are kept.
    static constexpr const char* kGroupPath = "<InvoiceAddRet><InvoiceLineGroupRet";
    static constexpr const char* kLineSection = "InvoiceLINES";
    // A null record name fits a part that is read inside its parent and not as a record of its
    // own. The -1 says that a line has no request ID field, where kInvoiceTable passes ifRequestID
    // in the same place.
    static constexpr EntityTable kLineTable{"Invoice LINE:", nullptr, kInvoiceLineFields, kInvoiceLineRead, kInvoiceLineDump, -1,
                                            lfTxnLineID};
    static constexpr EntityTable kGroupTable{"Invoice LINE GROUP:", nullptr, kInvoiceGroupFields, kInvoiceGroupRead, kInvoiceGroupDump};
};

// Everything but the service date comes from TransactionLine, driven by InvoiceParts::kLineTable.
// The two accessors reach the same field store as the shared ones, through row lfServiceDate.
class CQltInvoiceLine : public TransactionLine<InvoiceParts> {
public:
    std::string ServiceDate() override { return Value(lfServiceDate); }
    void ServiceDate(const std::string& value) override { Let(lfServiceDate, value); }
};

class CQltInvoiceLineCol : public TransactionLineCol<InvoiceParts> {};

// The group's nested lines live in m_lines, which the shared template owns. This class only
// exposes them under the invoice's own interface name and adds the service date.
class CQltInvoiceLineGroup : public TransactionLineGroup<InvoiceParts> {
public:
    ComPtr<IQltInvoiceLineCol> InvoiceLines() override { return m_lines; }
    // Setting the lines replaces the whole collection and does not merge entries into the old one.
    // A null argument leaves the group with no collection at all.
    void InvoiceLines(IQltInvoiceLineCol* value) override { m_lines = ComPtr<IQltInvoiceLineCol>(value); }
    std::string ServiceDate() override { return Value(gfServiceDate); }
    void ServiceDate(const std::string& value) override { Let(gfServiceDate, value); }
};

// The collection gets its entry type and the function that makes a new entry as template
// arguments, so it needs no code of its own. Creation therefore goes through
// NewQltInvoiceLineGroup, defined below outside the unnamed namespace.
class CQltInvoiceLineGroupCol
    : public EntryCollection<IQltInvoiceLineGroupCol, IQltInvoiceLineGroup, &NewQltInvoiceLineGroup> {};

// --- Invoice ----------------------------------------------------------------------------------------

enum InvoiceField : uint8_t {
    // Each enumerator is a row number in kInvoiceFields, so both lists must keep the same order
    // and length. For example, ifPONumber is 9, and row 9 holds the PONumber rule. A new field
    // needs an enumerator, a rule row in the same place, a step in kInvoiceRead if answers carry
    // it, and an INVOICE_FIELD line.
    ifTxnID, ifTimeCreated, ifTimeModified, ifEditSequence, ifTxnNumber, ifTxnDate, ifRefNumber, ifIsPending,
    ifIsFinanceCharge, ifPONumber, ifDueDate, ifFOB, ifShipDate, ifSubtotal, ifSalesTaxPercentage, ifSalesTaxTotal,
    ifAppliedAmount, ifBalanceRemaining, ifMemo, ifIsToBePrinted, ifSuggestedDiscountAmount,
    ifSuggestedDiscountDate, ifRequestID
};
enum InvoiceMember : uint8_t {
    // These numbers link the MemberStep entries of kInvoiceRead to the objects that Member
    // returns. The lines and line groups have no number because AfterRead handles them apart from
    // the steps.
    imCustomerRef, imClassRef, imARAccountRef, imBillAddress, imShipAddress, imTermsRef, imSalesRepRef,
    imShipMethodRef, imItemSalesTaxRef, imCustomerMsgRef, imCustomerSalesTaxCodeRef
};

constexpr FieldRule kInvoiceFields[] = {
    {"TxnID", false, Rule::ID},
    {"TimeCreated", false, Rule::DATETIME},
    {"TimeModified", false, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"TxnNumber", false, Rule::IntConvert},
    {"TxnDate", false, Rule::DATE},
    {"RefNumber", true, Rule::STR, 11},
    {"IsPending", true, Rule::BOOL},
    {"IsFinanceCharge", true, Rule::BOOL},
    {"PONumber", true, Rule::STR, 25},
    {"DueDate", false, Rule::DATE},
    {"FOB", true, Rule::STR, 13},
    {"ShipDate", true, Rule::DATE},
    {"Subtotal", false, Rule::AMT},
    {"SalesTaxPercentage", false, Rule::PERCENT},
    {"SalesTaxTotal", false, Rule::AMT},
    {"AppliedAmount", true, Rule::AMT},
    {"BalanceRemaining", true, Rule::AMT},
    {"Memo", false, Rule::STR, 4095},
    {"IsToBePrinted", false, Rule::BOOL},
    {"SuggestedDiscountAmount", true, Rule::AMT},
    {"SuggestedDiscountDate", true, Rule::DATE},
    {"RequestID", false, Rule::Plain},
};

// The steps interleave fields and references: CustomerRef, for instance, is read between TxnNumber
// and TxnDate although the two enumerations number them separately. Besides the identifying
// fields, only CustomerRef and TxnDate are required. RequestID has no step here; kInvoiceTable
// names its row separately.
constexpr EntityStep kInvoiceRead[] = {
    FieldStep(ifTxnID, true), FieldStep(ifTimeCreated, true), FieldStep(ifTimeModified, true),
    FieldStep(ifEditSequence, true), FieldStep(ifTxnNumber, true), MemberStep(imCustomerRef, "CustomerRef", true),
    MemberStep(imClassRef, "ClassRef"), MemberStep(imARAccountRef, "ARAccountRef"), FieldStep(ifTxnDate, true),
    FieldStep(ifRefNumber), MemberStep(imBillAddress, "BillAddress"), MemberStep(imShipAddress, "ShipAddress"),
    FieldStep(ifIsPending), FieldStep(ifIsFinanceCharge), FieldStep(ifPONumber), MemberStep(imTermsRef, "TermsRef"),
    FieldStep(ifDueDate), MemberStep(imSalesRepRef, "SalesRepRef"), FieldStep(ifFOB), FieldStep(ifShipDate),
    MemberStep(imShipMethodRef, "ShipMethodRef"), FieldStep(ifSubtotal), MemberStep(imItemSalesTaxRef, "ItemSalesTaxRef"),
    FieldStep(ifSalesTaxPercentage), FieldStep(ifSalesTaxTotal), FieldStep(ifAppliedAmount),
    FieldStep(ifBalanceRemaining), FieldStep(ifMemo), MemberStep(imCustomerMsgRef, "CustomerMsgRef"),
    FieldStep(ifIsToBePrinted), MemberStep(imCustomerSalesTaxCodeRef, "CustomerSalesTaxCodeRef"),
    FieldStep(ifSuggestedDiscountAmount), FieldStep(ifSuggestedDiscountDate),
};

// The invoice has no dump of its own.
constexpr EntityTable kInvoiceTable{"", "InvoiceAddRet", kInvoiceFields, kInvoiceRead, {}, ifRequestID, -1};

// The name is used three times: as the getter, as the setter and, pasted onto "if", as the row
// number. INVOICE_FIELD(Memo) thus gives a getter returning Value(ifMemo) and a setter calling
// Let(ifMemo, value), and a misspelt name fails to compile.
#define INVOICE_FIELD(name)                                                                                            \
    std::string name() override { return Value(if##name); }                                                          \
    void name(const std::string& value) override { Let(if##name, value); }
// The setter swaps the whole object, so a caller who kept the previous one no longer affects the
// invoice. Passing null clears the member.
#define INVOICE_MEMBER(name, Interface)                                                                                \
    ComPtr<Interface> name() override { return m_##name; }                                                           \
    void name(Interface* value) override { m_##name = ComPtr<Interface>(value); }

// EntityBase is inherited privately: it holds the field texts and runs the step tables, while
// callers see only IQltInvoice. The class supplies the base with its objects through Member and
// with the lines and groups through AfterRead.
class CQltInvoice : public platform::com::ComObject<IQltInvoice>, private EntityBase {
public:
    // The member objects are created in the constructor body, so a new invoice already has empty
    // references, addresses and collections that can be filled without a null check.
    CQltInvoice() : EntityBase(kInvoiceTable) { Class_Initialize(); }

    INVOICE_MEMBER(CustomerRef, IQltCustomerRef)
    INVOICE_MEMBER(ClassRef, IQltClassRef)
    INVOICE_MEMBER(ARAccountRef, IQltAccountRef)
    INVOICE_MEMBER(BillAddress, IQltAddress)
    INVOICE_MEMBER(ShipAddress, IQltAddress)
    INVOICE_MEMBER(TermsRef, IQltTermsRef)
    INVOICE_MEMBER(SalesRepRef, IQltSalesRepRef)
    INVOICE_MEMBER(ShipMethodRef, IQltShipMethodRef)
    INVOICE_MEMBER(ItemSalesTaxRef, IQltItemSalesTaxRef)
    INVOICE_MEMBER(CustomerMsgRef, IQltCustomerMsgRef)
    INVOICE_MEMBER(CustomerSalesTaxCodeRef, IQltCustomerSalesTaxCodeRef)
    INVOICE_MEMBER(InvoiceLines, IQltInvoiceLineCol)
    INVOICE_MEMBER(InvoiceLineGroups, IQltInvoiceLineGroupCol)
    void Class_Initialize() override
    {
        // Calling this again replaces the objects with new ones but leaves the field texts held by
        // EntityBase as they were.
        m_CustomerRef = NewQltTypedRef<QltCustomerRefTraits>();
        m_ClassRef = NewQltTypedRef<QltClassRefTraits>();
        m_ARAccountRef = NewQltTypedRef<QltAccountRefTraits>();
        m_BillAddress = NewQltAddress();
        m_ShipAddress = NewQltAddress();
        m_TermsRef = NewQltTypedRef<QltTermsRefTraits>();
        m_SalesRepRef = NewQltTypedRef<QltSalesRepRefTraits>();
        m_ShipMethodRef = NewQltTypedRef<QltShipMethodRefTraits>();
        m_ItemSalesTaxRef = NewQltTypedRef<QltItemSalesTaxRefTraits>();
        m_CustomerMsgRef = NewQltTypedRef<QltCustomerMsgRefTraits>();
        m_CustomerSalesTaxCodeRef = NewQltTypedRef<QltCustomerSalesTaxCodeRefTraits>();
        m_InvoiceLines = NewQltInvoiceLineCol();
        m_InvoiceLineGroups = NewQltInvoiceLineGroupCol();
    }
    void Class_Terminate() override
    {
        // Only the member objects are released. Afterwards the getters return null and Member
        // hands out null pointers until Class_Initialize or a setter supplies new objects.
        m_CustomerRef = nullptr;
        m_ClassRef = nullptr;
        m_ARAccountRef = nullptr;
        m_BillAddress = nullptr;
        m_ShipAddress = nullptr;
        m_TermsRef = nullptr;
        m_SalesRepRef = nullptr;
        m_ShipMethodRef = nullptr;
        m_ItemSalesTaxRef = nullptr;
        m_CustomerMsgRef = nullptr;
        m_CustomerSalesTaxCodeRef = nullptr;
        m_InvoiceLines = nullptr;
        m_InvoiceLineGroups = nullptr;
    }
    INVOICE_FIELD(TxnID)
    INVOICE_FIELD(TimeCreated)
    INVOICE_FIELD(TimeModified)
    INVOICE_FIELD(EditSequence)
    INVOICE_FIELD(TxnNumber)
    INVOICE_FIELD(TxnDate)
    INVOICE_FIELD(RefNumber)
    INVOICE_FIELD(IsPending)
    INVOICE_FIELD(IsFinanceCharge)
    INVOICE_FIELD(PONumber)
    INVOICE_FIELD(DueDate)
    INVOICE_FIELD(FOB)
    INVOICE_FIELD(ShipDate)
    INVOICE_FIELD(Subtotal)
    INVOICE_FIELD(SalesTaxPercentage)
    INVOICE_FIELD(SalesTaxTotal)
    INVOICE_FIELD(AppliedAmount)
    INVOICE_FIELD(BalanceRemaining)
    INVOICE_FIELD(Memo)
    INVOICE_FIELD(IsToBePrinted)
    INVOICE_FIELD(SuggestedDiscountAmount)
    INVOICE_FIELD(SuggestedDiscountDate)
    INVOICE_FIELD(RequestID)

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        // The scope must be a named local so that it lasts until ParseTopLevel has returned. An
        // unnamed temporary would end at the semicolon, before the first search.
        SearchIndexScope indexed(Value);
        return ParseTopLevel(Value, StartPoint, true);
    }

private:
    EntityMember Member(size_t index) override
    {
        // An EntityMember has three places, and exactly one is filled to tell the base what kind
        // of object it gets. Addresses use the first and list references the second; the third is
        // unused in an invoice.
        if (index == imBillAddress) return {m_BillAddress.Get(), nullptr, nullptr};
        if (index == imShipAddress) return {m_ShipAddress.Get(), nullptr, nullptr};
        // The array is indexed directly by InvoiceMember, so the two nulls hold the places of the
        // addresses, numbers 3 and 4, which have already returned above. Without them imTermsRef,
        // which is 5, would pick the ship method instead of the terms. The index must be an
        // InvoiceMember value, and a new reference must be added at its enumerator's position.
        IListReference* refs[] = {m_CustomerRef.Get(),     m_ClassRef.Get(),       m_ARAccountRef.Get(),
                                  nullptr,                 nullptr,                m_TermsRef.Get(),
                                  m_SalesRepRef.Get(),     m_ShipMethodRef.Get(),  m_ItemSalesTaxRef.Get(),
                                  m_CustomerMsgRef.Get(),  m_CustomerSalesTaxCodeRef.Get()};
        return {nullptr, refs[index], nullptr};
    }

    // The lines, then the groups that follow the cursor. A group's key is not required: one that
    // reads empty adds a group without a key, which its block is never read into.
    void AfterRead(const std::string& text, int32_t& start, int32_t& cursor) override
    {
        // The lines must be read first, because the group read below goes on from the cursor this
        // call leaves behind.
        Require(m_InvoiceLines).ParseRs(text, start, cursor);
        ReadGroupBlocks(Require(m_InvoiceLineGroups), text, start, cursor, "<InvoiceLineGroupRet>", false,
                        std::string());
    }

    // Member passes out raw pointers taken from these, so a pointer is good only as long as the
    // member is not replaced or cleared.
    ComPtr<IQltCustomerRef> m_CustomerRef;
    ComPtr<IQltClassRef> m_ClassRef;
    ComPtr<IQltAccountRef> m_ARAccountRef;
    ComPtr<IQltAddress> m_BillAddress;
    ComPtr<IQltAddress> m_ShipAddress;
    ComPtr<IQltTermsRef> m_TermsRef;
    ComPtr<IQltSalesRepRef> m_SalesRepRef;
    ComPtr<IQltShipMethodRef> m_ShipMethodRef;
    ComPtr<IQltItemSalesTaxRef> m_ItemSalesTaxRef;
    ComPtr<IQltCustomerMsgRef> m_CustomerMsgRef;
    ComPtr<IQltCustomerSalesTaxCodeRef> m_CustomerSalesTaxCodeRef;
    ComPtr<IQltInvoiceLineCol> m_InvoiceLines;
    ComPtr<IQltInvoiceLineGroupCol> m_InvoiceLineGroups;
};

#undef INVOICE_FIELD
#undef INVOICE_MEMBER

} // namespace

// The creating functions stand outside the unnamed namespace because other code reaches them
// through the header, while the classes themselves stay private to this unit. Creating an invoice
// also creates its references, addresses and both collections through the calls in
// Class_Initialize.
ComPtr<IQltInvoice> NewQltInvoice() { return detail::CreateTransactionPart<CQltInvoice, IQltInvoice>(); }
ComPtr<IQltInvoiceLine> NewQltInvoiceLine()
{
    return detail::CreateTransactionPart<CQltInvoiceLine, IQltInvoiceLine>();
}
ComPtr<IQltInvoiceLineCol> NewQltInvoiceLineCol()
{
    return detail::CreateTransactionPart<CQltInvoiceLineCol, IQltInvoiceLineCol>();
}
ComPtr<IQltInvoiceLineGroup> NewQltInvoiceLineGroup()
{
    return detail::CreateTransactionPart<CQltInvoiceLineGroup, IQltInvoiceLineGroup>();
}
ComPtr<IQltInvoiceLineGroupCol> NewQltInvoiceLineGroupCol()
{
    return detail::CreateTransactionPart<CQltInvoiceLineGroupCol, IQltInvoiceLineGroupCol>();
}

// The factories serve callers that ask by interface ID and receive a raw pointer through out, with
// the outcome as an HRESULT. The NewQlt functions above give a typed ComPtr instead.
HRESULT detail::QltInvoiceFactory(const IID& iid, void** out) { return platform::com::FactoryOf<CQltInvoice>(iid, out); }
HRESULT detail::QltInvoiceLineFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltInvoiceLine>(iid, out);
}
HRESULT detail::QltInvoiceLineColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltInvoiceLineCol>(iid, out);
}
HRESULT detail::QltInvoiceLineGroupFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltInvoiceLineGroup>(iid, out);
}
HRESULT detail::QltInvoiceLineGroupColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltInvoiceLineGroupCol>(iid, out);
}

} // namespace qbxmlkit
