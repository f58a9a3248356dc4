// The estimate transaction: header, lines, line groups and their collections.
#include "jobcost/qbxmlkit/EstimateKit.h"

#include "jobcost/qbxmlkit/CollectionObject.h"
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/basCommonProcs.h"

#include <algorithm>

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLinePath = "<EstimateAddRet><EstimateLineRet>";
constexpr const char* kGroupPath = "<EstimateAddRet><EstimateLineGroupRet>";
constexpr const char* kLineTag = "<EstimateLineRet>";
constexpr const char* kGroupTag = "<EstimateLineGroupRet>";

// Runs step; when suppressed, a failure ends only the step and its number is returned (0 when it
// succeeded). Unsuppressed failures reach the caller.
template <class Step>
int32_t Attempt(bool suppressed, Step&& step)
{
    if (!suppressed) {
        step();
        return 0;
    }
    try {
        step();
    } catch (const _com_error& e) {
        return ErrNumber(e);
    }
    return 0;
}

// The dump sections of a line collection, one per line.
std::string LineSections(IQltEstimateLineCol& lines)
{
    std::string out;
    for (int32_t i = 1, n = lines.Count(); i <= n; ++i)
        out += kCrLf + std::string("ESTIMATELINES:") + kCrLf + lines.Item(i)->PrintOut() + kCrLf + "/ESTIMATELINES";
    return out;
}

// --- Line ---------------------------------------------------------------------------------------

enum LineField : uint8_t {
    lfTxnLineID, lfDesc, lfQuantity, lfRate, lfRatePercent, lfAmount, lfMarkupRate, lfMarkupRatePercent
};
enum LineMember : uint8_t { lmItemRef, lmClassRef, lmSalesTaxCodeRef };

constexpr FieldRule kLineFields[] = {
    {"TxnLineID", true, Rule::ID},
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"Rate", false, Rule::PRICE},
    {"RatePercent", false, Rule::PERCENT},
    {"Amount", true, Rule::AMT},
    {"MarkupRate", false, Rule::PRICE},
    {"MarkupRatePercent", false, Rule::PERCENT},
};

constexpr EntityStep kLineRead[] = {
    FieldStep(lfTxnLineID, true),         MemberStep(lmItemRef, "ItemRef"), FieldStep(lfDesc),
    FieldStep(lfQuantity),                FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "ClassRef"),   FieldStep(lfAmount),              MemberStep(lmSalesTaxCodeRef, "SalesTaxCodeRef"),
    FieldStep(lfMarkupRate),              FieldStep(lfMarkupRatePercent),
};

constexpr EntityStep kLineDump[] = {
    FieldStep(lfTxnLineID),          MemberStep(lmItemRef, "ITEMREF"), FieldStep(lfDesc),
    FieldStep(lfQuantity),           FieldStep(lfRate),                FieldStep(lfRatePercent),
    MemberStep(lmClassRef, "CLASSREF"), FieldStep(lfAmount),           MemberStep(lmSalesTaxCodeRef, "SALESTAXCODEREF"),
    FieldStep(lfMarkupRate),         FieldStep(lfMarkupRatePercent),
};

constexpr EntityTable kLineTable{"ESTIMATE LINE:", nullptr, kLineFields, kLineRead, kLineDump, -1, lfTxnLineID};

#define LINE_FIELD(name)                                                                                               \
    std::string name() override { return Value(lf##name); }                                                          \
    void name(const std::string& value) override { Let(lf##name, value); }

class CQltEstimateLine : public ComObject<IQltEstimateLine>, private EntityBase {
public:
    CQltEstimateLine() : EntityBase(kLineTable) { Class_Initialize(); }

    ComPtr<IQltItemRef> ItemRef() override { return m_itemRef; }
    void ItemRef(IQltItemRef* value) override { m_itemRef = ComPtr<IQltItemRef>(value); }
    ComPtr<IQltClassRef> ClassRef() override { return m_classRef; }
    void ClassRef(IQltClassRef* value) override { m_classRef = ComPtr<IQltClassRef>(value); }
    ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() override { return m_taxCodeRef; }
    void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) override { m_taxCodeRef = ComPtr<IQltSalesTaxCodeRef>(value); }
    void Class_Initialize() override
    {
        m_itemRef = NewQltTypedRef<QltItemRefTraits>();
        m_classRef = NewQltTypedRef<QltClassRefTraits>();
        m_taxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
        m_itemType = udUnknown;
    }
    void Class_Treminate() override
    {
        m_itemRef = nullptr;
        m_classRef = nullptr;
        m_taxCodeRef = nullptr;
    }
    udItemType ItemType() override { return m_itemType; }
    void ItemType(udItemType value) override { m_itemType = value; }
    LINE_FIELD(TxnLineID)
    LINE_FIELD(Desc)
    LINE_FIELD(Rate)
    LINE_FIELD(RatePercent)
    LINE_FIELD(Amount)
    LINE_FIELD(MarkupRate)
    LINE_FIELD(MarkupRatePercent)
    LINE_FIELD(Quantity)
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        ReadSteps(kLineRead, Value, StartPoint, EndPoint, kLinePath);
    }
    std::string PrintOut() override { return Dump(); }

private:
    EntityMember Member(size_t index) override
    {
        IListReference* refs[] = {m_itemRef.Get(), m_classRef.Get(), m_taxCodeRef.Get()};
        return {nullptr, refs[index], nullptr};
    }

    ComPtr<IQltItemRef> m_itemRef;
    ComPtr<IQltClassRef> m_classRef;
    ComPtr<IQltSalesTaxCodeRef> m_taxCodeRef;
    udItemType m_itemType = udUnknown;
};

#undef LINE_FIELD

// --- Line collection ------------------------------------------------------------------------------

class CQltEstimateLineCol : public EntryCollection<IQltEstimateLineCol, IQltEstimateLine, &NewQltEstimateLine> {
public:
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        const int32_t tagLength = static_cast<int32_t>(std::char_traits<char>::length(kLineTag));
        bool suppressed = false;
        for (;;) {
            int32_t tag = InStr(EndPoint, Value, kLineTag);
            if (tag == 0) return;
            StartPoint = InStr(tag, Value, "<ItemRef>");
            if (StartPoint != 0)
                suppressed = ReadItemBlock(Value, StartPoint, EndPoint, suppressed);
            else
                Attempt(suppressed, [&] { ReadDescriptionBlock(Value, StartPoint, EndPoint); });
            // Go on after the tag found, so a block whose reading did not move the cursor is
            // passed over rather than found again.
            EndPoint = std::max(EndPoint, tag + tagLength);
        }
    }

private:
    // Returns whether suppression stays on for the rest of the call.
    bool ReadItemBlock(const std::string& text, int32_t& start, int32_t& cursor, bool suppressed)
    {
        std::string key;
        Attempt(suppressed, [&] {
            int32_t noted = cursor;
            key = getElementValue(text, "FullName", start, cursor, false, std::string());
            cursor = noted;
        });
        int32_t failed = Attempt(true, [&] { Item(key)->ParseRs(text, start, cursor); });
        if (failed != errInvalidProcedureCall) return true;
        Add(key, nullptr);
        Item(key)->ParseRs(text, start, cursor);
        return false;
    }

    void ReadDescriptionBlock(const std::string& text, int32_t& start, int32_t& cursor)
    {
        int32_t noted = cursor;
        std::string desc = getElementValue(text, "Desc", start, cursor, false, std::string());
        cursor = noted;
        for (const auto& entry : m_items.Entries()) {
            if (entry.item->Desc() == desc) {
                entry.item->ParseRs(text, start, cursor);
                return;
            }
        }
        Add(desc, nullptr);
        Item(desc)->ParseRs(text, start, cursor);
    }
};

// --- Line group -----------------------------------------------------------------------------------

enum GroupField : uint8_t { gfDesc, gfQuantity, gfIsPrintItemsInGroup, gfTotalAmount };

constexpr FieldRule kGroupFields[] = {
    {"Desc", false, Rule::STR, 4095},
    {"Quantity", false, Rule::QUAN},
    {"IsPrintItemsInGroup", true, Rule::BOOL},
    {"TotalAmount", true, Rule::AMT},
};

constexpr EntityStep kGroupRead[] = {
    MemberStep(0, "ItemGroupRef", true), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup, true), FieldStep(gfTotalAmount),
};
constexpr EntityStep kGroupDump[] = {
    MemberStep(0, "ITEMGROUPREF"), FieldStep(gfDesc), FieldStep(gfQuantity),
    FieldStep(gfIsPrintItemsInGroup), FieldStep(gfTotalAmount),
};

constexpr EntityTable kGroupTable{"ESTIMATE LINE GROUP:", nullptr, kGroupFields, kGroupRead, kGroupDump};

#define GROUP_FIELD(name)                                                                                              \
    std::string name() override { return Value(gf##name); }                                                          \
    void name(const std::string& value) override { Let(gf##name, value); }

class CQltEstimateLineGroup : public ComObject<IQltEstimateLineGroup>, private EntityBase {
public:
    CQltEstimateLineGroup() : EntityBase(kGroupTable) { Class_Initialize(); }

    ComPtr<IQltObjRef> ItemGroupRef() override { return m_groupRef; }
    void ItemGroupRef(IQltObjRef* value) override { m_groupRef = ComPtr<IQltObjRef>(value); }
    ComPtr<IQltEstimateLineCol> EstimateLines() override { return m_lines; }
    void EstimateLines(IQltEstimateLineCol* value) override { m_lines = ComPtr<IQltEstimateLineCol>(value); }
    void Class_Initialize() override
    {
        m_groupRef = NewQltObjRef();
        m_lines = NewQltEstimateLineCol();
    }
    void Class_Terminate() override
    {
        m_groupRef = nullptr;
        m_lines = nullptr;
    }
    GROUP_FIELD(Desc)
    GROUP_FIELD(Quantity)
    GROUP_FIELD(IsPrintItemsInGroup)
    GROUP_FIELD(TotalAmount)
    bool IsEmpty() override
    {
        return Value(gfDesc).empty() && Value(gfQuantity).empty() && Value(gfIsPrintItemsInGroup).empty() &&
               Value(gfTotalAmount).empty() && Require(m_groupRef).IsEmpty() && Require(m_lines).Count() == 0;
    }
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        ReadSteps(kGroupRead, Value, StartPoint, EndPoint, kGroupPath);
        Require(m_lines).ParseRs(Value, StartPoint, EndPoint);
    }
    std::string PrintOut() override { return Dump() + LineSections(Require(m_lines)); }

private:
    EntityMember Member(size_t) override { return {nullptr, m_groupRef.Get(), nullptr}; }

    ComPtr<IQltObjRef> m_groupRef;
    ComPtr<IQltEstimateLineCol> m_lines;
};

#undef GROUP_FIELD

class CQltEstimateLineGroupCol
    : public EntryCollection<IQltEstimateLineGroupCol, IQltEstimateLineGroup, &NewQltEstimateLineGroup> {};

// --- Estimate -------------------------------------------------------------------------------------

enum EstimateField : uint8_t {
    efTxnID, efTimeCreated, efTimeModified, efEditSequence, efTxnNumber, efTxnDate, efRefNumber, efPONumber,
    efDueDate, efFOB, efSubtotal, efSalesTaxPercentage, efSalesTaxTotal, efTotalAmount, efMemo, efIsToBePrinted,
    efRequestID
};
enum EstimateMember : uint8_t {
    emCustomerRef, emClassRef, emBillAddress, emTermsRef, emSalesRepRef, emItemSalesTaxRef, emCustomerMsgRef,
    emCustomerSalesTaxCodeRef
};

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
constexpr EntityStep kEstimateDump[] = {FieldStep(efRequestID), ESTIMATE_STEPS(DUMP_TITLE)};
#undef READ_NAME
#undef DUMP_TITLE
#undef ESTIMATE_STEPS

constexpr EntityTable kEstimateTable{"ESTIMATE:",     "EstimateAddRet", kEstimateFields, kEstimateRead,
                                     kEstimateDump,   efRequestID,      efRequestID};

#define ESTIMATE_FIELD(name)                                                                                           \
    std::string name() override { return Value(ef##name); }                                                          \
    void name(const std::string& value) override { Let(ef##name, value); }
#define ESTIMATE_MEMBER(name, Interface)                                                                        \
    ComPtr<Interface> name() override { return m_##name; }                                                           \
    void name(Interface* value) override { m_##name = ComPtr<Interface>(value); }

class CQltEstimate : public ComObject<IQltEstimate>, private EntityBase {
public:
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
        return ParseTopLevel(Value, StartPoint, true);
    }

    std::string PrintOut() override
    {
        std::string out = Dump() + LineSections(Require(m_EstimateLines));
        IQltEstimateLineGroupCol& groups = Require(m_EstimateLineGroups);
        for (int32_t i = 1, n = groups.Count(); i <= n; ++i)
            out += kCrLf + std::string("ESTIMATELINEGROUPS:") + kCrLf + groups.Item(i)->PrintOut() + kCrLf +
                   "/ESTIMATELINEGROUPS";
        return out;
    }

private:
    EntityMember Member(size_t index) override
    {
        if (index == emBillAddress) return {m_BillAddress.Get(), nullptr, nullptr};
        IListReference* refs[] = {m_CustomerRef.Get(),    m_ClassRef.Get(),        nullptr,
                                  m_TermsRef.Get(),       m_SalesRepRef.Get(),     m_ItemSalesTaxRef.Get(),
                                  m_CustomerMsgRef.Get(), m_CustomerSalesTaxCodeRef.Get()};
        return {nullptr, refs[index], nullptr};
    }

    // The lines, then the groups that follow the cursor. An answer's line and group blocks belong
    // to an add that succeeded: a failure while reading them must not turn it into a failed one,
    // so group reading passes failures over (the group key excepted).
    void AfterRead(const std::string& text, int32_t& start, int32_t& cursor) override
    {
        Require(m_EstimateLines).ParseRs(text, start, cursor);
        IQltEstimateLineGroupCol& groups = Require(m_EstimateLineGroups);
        const int32_t tagLength = static_cast<int32_t>(std::char_traits<char>::length(kGroupTag));
        for (;;) {
            int32_t tag = InStr(cursor, text, kGroupTag);
            if (tag == 0) return;
            int32_t noted = cursor;
            std::string key = getElementValue(text, "FullName", start, cursor, true, kGroupPath);
            cursor = noted;
            int32_t failed = Attempt(true, [&] { groups.Item(key)->ParseRs(text, start, cursor); });
            if (failed == errInvalidProcedureCall) {
                Attempt(true, [&] { groups.Add(key, nullptr); });
                Attempt(true, [&] { groups.Item(key)->ParseRs(text, start, cursor); });
            }
            cursor = std::max(cursor, tag + tagLength);
        }
    }

    ComPtr<IQltCustomerRef> m_CustomerRef;
    ComPtr<IQltClassRef> m_ClassRef;
    ComPtr<IQltAddress> m_BillAddress;
    ComPtr<IQltTermsRef> m_TermsRef;
    ComPtr<IQltSalesRepRef> m_SalesRepRef;
    ComPtr<IQltItemSalesTaxRef> m_ItemSalesTaxRef;
    ComPtr<IQltCustomerMsgRef> m_CustomerMsgRef;
    ComPtr<IQltCustomerSalesTaxCodeRef> m_CustomerSalesTaxCodeRef;
    ComPtr<IQltEstimateLineCol> m_EstimateLines;
    ComPtr<IQltEstimateLineGroupCol> m_EstimateLineGroups;
};

#undef ESTIMATE_FIELD
#undef ESTIMATE_MEMBER

template <class Class, class Interface>
ComPtr<Interface> Create()
{
    ComPtr<Interface> object;
    platform::com::CreateComObject<Class>(Interface::kIID, object.OutPtr());
    return object;
}

} // namespace

ComPtr<IQltEstimate> NewQltEstimate() { return Create<CQltEstimate, IQltEstimate>(); }
ComPtr<IQltEstimateLine> NewQltEstimateLine() { return Create<CQltEstimateLine, IQltEstimateLine>(); }
ComPtr<IQltEstimateLineCol> NewQltEstimateLineCol() { return Create<CQltEstimateLineCol, IQltEstimateLineCol>(); }
ComPtr<IQltEstimateLineGroup> NewQltEstimateLineGroup()
{
    return Create<CQltEstimateLineGroup, IQltEstimateLineGroup>();
}
ComPtr<IQltEstimateLineGroupCol> NewQltEstimateLineGroupCol()
{
    return Create<CQltEstimateLineGroupCol, IQltEstimateLineGroupCol>();
}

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
