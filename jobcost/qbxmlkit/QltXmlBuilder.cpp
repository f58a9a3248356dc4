// The request document builder: frame, line format, aggregate bookkeeping and the query requests.
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/CrLf.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/qbxmlrp/Room.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace qbxmlkit {

namespace {

using platform::com::ComObject;


// One step of a 16-bit counter; 6 past 32767.
int16_t Up(int16_t value)
{
    // The bound is tested before the addition, so a full counter raises and its caller's field
    // keeps 32767 instead of wrapping to a negative depth or count.
    if (value == INT16_MAX) RaiseRuntimeError(errOverflow);
    return static_cast<int16_t>(value + 1);
}

IQltXmlElement& Required(IQltXmlElement* element)
{
    // A null element raises the "object not set" run-time error here, before any byte is written
    // or any name is stacked.
    if (!element) RaiseRuntimeError(errObjectNotSet);
    return *element;
}

// Query element names by entity: the first column serves every form but full-name queries of
// udEtItem, which name the item kind.
const char* QueryName(udEntityType entity)
{
    switch (entity) {
    case udEtEstimate: return "EstimateQueryRq";
    case udEtInvoice: return "InvoiceQueryRq";
    case udEtItemNonInv: return "ItemNonInventoryQueryRq";
    case udEtItemOther: return "ItemOtherChargeQueryRq";
    case udEtAccount: return "AccountQueryRq";
    case udEtItemInv: return "ItemInventoryQueryRq";
    default: return "CustomerQueryRq"; // udEtCustomer, udEtjob, udEtItem, anything else
    }
}

// The kind indexes the table directly, with no offset, so the names must stay in the order of the
// item type values. A missing or out-of-range kind gives a placeholder name instead of reading
// past the table.
const char* ItemQueryName(std::optional<int32_t> kind)
{
    static const char* const kNames[] = {"ItemNonInventoryQueryRq", "ItemSubtotalQueryRq", "ItemInventoryQueryRq",
                                         "ItemDiscountQueryRq",     "ItemGroupQueryRq",    "ItemOtherChargeQueryRq",
                                         "ItemPaymentQueryRq",      "ItemSalesTaxQueryRq", "ItemSalesTaxGroupQueryRq",
                                         "ItemServiceQueryRq",      "PayrollItemWageQueryRq"};
    if (!kind || *kind < udItemNonInventory || *kind > udItemPayrollItemWage) return "UnknownItemSentByQLT";
    return kNames[*kind];
}

} // namespace

// Writes one request document as text, one tag to a line, indented by tabs. A document runs
// AddHeaders, elements and paired aggregates, then AddFooters, and m_depth carries both the indent
// and the stage reached. The BuildQueryBy methods make a whole document in one call through
// BeginQuery. The bytes of elements, headers and footers go through Put, so the same code fills
// m_text or streams to a sink.
class CQltXmlBuilder : public ComObject<IQltXmlBuilder> {
public:
    CQltXmlBuilder() { Initialize(); }

    void Class_Initialize() override { Initialize(); }

    // Returns the builder to the state AddHeaders demands. The sink is left alone, so a builder
    // set to stream keeps streaming across documents, while a chosen error mode falls back to
    // stopOnError and must be set again afterwards.
    void Initialize() override
    {
        m_depth = 1;
        OnError("stopOnError");
        m_requestId = 1;
        m_text.clear();
        m_stack.assign(1, std::string());
        m_stackCount = 0;
    }

    std::string OnError() override { return m_onError; }
    // The comparison is case-sensitive after trimming, and any other text falls back to
    // stopOnError, so the header carries one of three known words.
    void OnError(const std::string& value) override
    {
        std::string mode = Trim(value);
        m_onError = mode == "continueOnError" || mode == "rollbackOnError" ? mode : "stopOnError";
    }

    const std::string& XML() override { return m_text; }
    // Hands the text over without copying it and leaves the builder's own text empty, so a second
    // call in a row returns nothing.
    std::string TakeXML() override { return std::exchange(m_text, std::string()); }
    // The sink is borrowed, not owned: it must outlive the writing, and a null pointer sends later
    // bytes back to m_text.
    void Output(IRequestSink* sink) override { m_sink = sink; }

    void AddHeaders() override
    {
        // Depth 1 means initialized and not yet started. It is 2 once the headers are out and 0
        // after AddFooters, so a second document needs Initialize first.
        if (m_depth != 1)
            RaiseError(QLT_XML_PROCESSOR_IMPROPERLY_INITIONALIZED, "QltXmlProcessor.AddHeaders",
                       "Could not assign XML header information because the QltXmlProcessor object has not been "
                       "initialized properly prior to attempted use.");
        // The document type names the schema's public identifier and, so that XML parsers accept
        // the document, a system identifier that nothing ever loads.
        // The text starts again in the buffer of the last request, so that a builder that makes
        // many requests grows its text once.
        std::string head = std::string("<?xml version=\"1.0\"?>") + kCrLf +
                           "<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" \"qbxml.dtd\" >" + kCrLf +
                           "<QBXML>" + kCrLf + IndentText() + "<QBXMLMsgsRq onError=\"" + m_onError + "\">" + kCrLf;
        m_text.clear();
        Put(head);
        m_depth = Up(m_depth);
    }

    void AddFooters() override
    {
        // The footer closes the frame at fixed depths and does not look at the aggregate stack, so
        // each aggregate must have been ended before this call.
        m_depth = 1;
        Room(32);
        Put("\t</QBXMLMsgsRq>\r\n</QBXML>");
        // Depth 0 marks the document as finished, which makes AddHeaders refuse until Initialize
        // runs.
        m_depth = 0;
    }

    void AddElementAggregateSimple(const std::string& sNameA) override
    {
        ComPtr<IQltXmlElement> element = CreateElement(sNameA, "");
        AddAggregateBegin(element.Get());
    }

    // The value is escaped here because AddElement writes values as they stand. Code that builds
    // its own element and calls AddElement has to escape the value itself, and must not escape it
    // before calling this method.
    void AddElementSimple(const std::string& sNameA, const std::string& sValueA) override
    {
        ComPtr<IQltXmlElement> element = CreateElement(sNameA, XMLEscape(sValueA));
        AddElement(element.Get());
    }

    void AddElement(IQltXmlElement* Elem) override
    {
        IQltXmlElement& element = Required(Elem);
        const std::string name = element.Name(), attributes = Attributes(element), value = element.Value();
        // The 8 covers the punctuation of the longer form: "<", ">", "</", ">" and the line break
        // come to 7 bytes. Room adds the indent itself.
        Room(2 * name.size() + attributes.size() + value.size() + 8);
        AppendIndent();
        Put("<");
        Put(name);
        Put(attributes);
        // An element with a value takes one line, such as <FullName>Smith</FullName>; without one
        // it closes itself, as in <CustomerQueryRq requestID="2" />.
        if (!value.empty()) {
            Put(">");
            Put(value);
            Put("</");
            Put(name);
            Put(">");
            Put(kCrLf);
        } else {
            Put(" />");
            Put(kCrLf);
        }
    }

    void AddAggregateBegin(IQltXmlElement* Elem) override
    {
        IQltXmlElement& element = Required(Elem);
        const std::string name = element.Name(), attributes = Attributes(element);
        // The next depth is worked out first, so that an overflow raises before the name is
        // stacked or the tag written. It is stored only after the tag, which belongs at the outer
        // depth.
        int16_t depth = Up(m_depth);
        PushAggregateName(name);
        Room(name.size() + attributes.size() + 4);
        AppendIndent();
        Put("<");
        Put(name);
        Put(attributes);
        Put(">");
        Put(kCrLf);
        m_depth = depth;
    }

    void AddAggregateEnd() override
    {
        // The depth drops before the indent is written, so the closing tag lines up with its
        // opening tag. It stops at 0.
        m_depth = m_depth < 1 ? 0 : static_cast<int16_t>(m_depth - 1);
        const std::string name = PopAggregateName();
        Room(name.size() + 5);
        AppendIndent();
        Put("</");
        Put(name);
        Put(">");
        Put(kCrLf);
    }

    int16_t RequestID() override { return m_requestId; }
    void RequestIDUp() override { m_requestId = Up(m_requestId); }

    // The value is taken as given, without escaping. Empty arguments are skipped, which leaves the
    // new element's own empty fields in place.
    ComPtr<IQltXmlElement> CreateElement(const std::string& Name, const std::string& Value) override
    {
        ComPtr<IQltXmlElement> element = NewQltXmlElement();
        if (!Name.empty()) element->Name(Name);
        if (!Value.empty()) element->Value(Value);
        return element;
    }

    void BuildQueryByAll(udEntityType entity) override
    {
        ComPtr<IQltXmlElement> query = BeginQuery(QueryName(entity));
        AddElement(query.Get());
        AddFooters();
    }

    void BuildQueryByFullName(udEntityType entity, const std::string& FullName,
                              std::optional<int32_t> OtherParameter) override
    {
        // An empty name returns before BeginQuery, so the text of the previous document is still
        // there and must not be taken for a new query.
        if (FullName.empty()) return;
        ComPtr<IQltXmlElement> query =
            BeginQuery(entity == udEtItem ? ItemQueryName(OtherParameter) : QueryName(entity));
        // With the headers out the depth is 2, so the query tag gets two tabs, FullName three, and
        // the closing tag two again.
        AddAggregateBegin(query.Get());
        AddElementSimple("FullName", FullName);
        AddAggregateEnd();
        AddFooters();
    }

    void BuildQueryByListID(udEntityType entity, const std::string& ListID) override
    {
        if (ListID.empty()) return;
        ComPtr<IQltXmlElement> query = BeginQuery(QueryName(entity));
        AddAggregateBegin(query.Get());
        AddElementSimple("ListID", Trim(ListID));
        AddAggregateEnd();
        AddFooters();
    }

    void BuildQueryByActiveOrDate(udEntityType entity, udActiveStatus active, const std::string& fromDate,
                                  const std::string& toDate) override
    {
        ComPtr<IQltXmlElement> query = BeginQuery(QueryName(entity));
        AddAggregateBegin(query.Get());
        // Any status other than inactive-only or all is sent as ActiveOnly.
        const char* status = active == udAsInactiveOnly ? "InactiveOnly" : active == udAsAll ? "All" : "ActiveOnly";
        // The temporary element lives until the end of this statement, which is long enough for
        // the raw pointer handed to AddElement.
        AddElement(CreateElement("ActiveStatus", status).Get());
        if (!fromDate.empty()) AddElementSimple("FromModifiedDate", Trim(fromDate));
        if (!toDate.empty()) AddElementSimple("ToModifiedDate", Trim(toDate));
        AddAggregateEnd();
        AddFooters();
    }

    // Looks at the first requestID in the text and the first statusCode after it. An empty ReqID
    // accepts any id. In requestID="2" statusCode="0" the id starts at 11 and ends at 12, the code
    // starts at 26 and ends at 27, and "0" means success.
    bool IsSuccessRs(const std::string& SearchIn, const std::string& ReqID) override
    {
        size_t at = SearchIn.find("requestID=");
        if (at == std::string::npos) return false;
        // The 11 skips the ten characters of requestID= and the opening quote; the 12 used below
        // does the same for statusCode=.
        size_t idStart = at + 11;
        // Text that stops right after the equals sign would put the start past the end.
        if (idStart > SearchIn.size()) return false;
        size_t idEnd = SearchIn.find('"', idStart);
        if (idEnd == std::string::npos) return false;
        if (!ReqID.empty() && SearchIn.compare(idStart, idEnd - idStart, ReqID) != 0) return false;
        size_t code = SearchIn.find("statusCode=", idEnd);
        if (code == std::string::npos) return false;
        size_t codeStart = code + 12;
        if (codeStart > SearchIn.size()) return false;
        size_t codeEnd = SearchIn.find('"', codeStart);
        // A code without its closing quote is no success.
        if (codeEnd == std::string::npos) return false;
        return SearchIn.compare(codeStart, codeEnd - codeStart, "0") == 0;
    }

    std::string XmlEscapeX(const std::string& Value) override { return XMLEscape(Value); }

    void BuildAddCustomer(IQltCustomer* cust) override { detail::WriteAddCustomer(*this, cust); }
    // A job goes through the same writer as a customer.
    void BuildAddJob(IQltCustomer* Job) override { detail::WriteAddCustomer(*this, Job); }
    void BuildRetCustomerInfo(IQltCustomerCol* oCustColA) override
    {
        detail::WriteCustomerStore(*this, m_text, oCustColA);
    }
    void BuildAddAccount(IQltAccount* Account) override { detail::WriteAddAccount(*this, Account); }
    void BuildAddEstimate(IQltEstimate* Estimate, bool bTaxable) override
    {
        detail::WriteAddEstimate(*this, Estimate, bTaxable);
    }
    void BuildAddInvoice(IQltInvoice* Invoice, bool bTaxable) override
    {
        detail::WriteAddInvoice(*this, Invoice, bTaxable);
    }

    void BuildQueryByRefNumber(udEntityType entity, const std::string& RefNumber) override
    {
        // Only estimates and invoices are queried by reference number. For other entities, or an
        // empty number, nothing is built and the earlier text stays.
        if (RefNumber.empty() || (entity != udEtEstimate && entity != udEtInvoice)) return;
        ComPtr<IQltXmlElement> query = BeginQuery(QueryName(entity));
        AddAggregateBegin(query.Get());
        AddElementSimple("RefNumber", RefNumber);
        AddAggregateEnd();
        AddFooters();
    }
    void BuildAddItem(udItemType ItemType, IUnknown* Item) override { detail::WriteAddItem(*this, ItemType, Item); }

    // Reports the slots allocated and the aggregates still open; the two differ because the stack
    // keeps spare slots.
    detail::AggregateStackState StackState() const
    {
        return {static_cast<int>(m_stack.size()), m_stackCount};
    }

private:
    std::string IndentText() const { return std::string(m_depth > 0 ? static_cast<size_t>(m_depth) : 0, '\t'); }
    // Room for the next bytes and the indent before them: a large document grows without being
    // held twice.
    void Room(size_t bytes)
    {
        // A sink takes the bytes as they come, so there is no text to reserve for.
        if (!m_sink) platform::qbxmlrp::RoomFor(m_text, bytes + (m_depth > 0 ? static_cast<size_t>(m_depth) : 0));
    }
    // The document's next bytes: to the sink when one is set, else kept in the text.
    void Put(std::string_view bytes)
    {
        if (m_sink)
            m_sink->Put(bytes);
        else
            m_text += bytes;
    }
    void AppendIndent()
    {
        static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        // The indent is written in pieces cut from one constant run of tabs, so no string is
        // allocated per line and depths beyond that run still work.
        for (size_t left = m_depth > 0 ? static_cast<size_t>(m_depth) : 0; left > 0;) {
            const size_t step = std::min(left, kTabs.size());
            Put(kTabs.substr(0, step));
            left -= step;
        }
    }

    // Each attribute brings its own leading space, so the result joins straight onto the tag name,
    // as in " requestID="2"". Values are written as they stand and must already be escaped.
    static std::string Attributes(IQltXmlElement& element)
    {
        std::string text;
        if (!element.AttributesUsed()) return text;
        for (int16_t i = 0, count = element.AttributeCount(); i < count; ++i)
            text += " " + element.AttributeName(i) + "=\"" + element.AttributeValue(i) + "\"";
        return text;
    }

    void PushAggregateName(const std::string& name)
    {
        // Counting first means an overflow raises before the stack changes.
        int16_t count = Up(m_stackCount);
        // Slots grow by ten when full: 1, then 11, then 21.
        if (static_cast<size_t>(m_stackCount) >= m_stack.size()) m_stack.resize(m_stack.size() + 10);
        m_stack[static_cast<size_t>(m_stackCount)] = Trim(name);
        m_stackCount = count;
    }

    std::string PopAggregateName()
    {
        // With no aggregate open there is no slot to read, so the name comes back empty and the
        // count stays at 0.
        if (m_stackCount == 0) return {};
        --m_stackCount;
        return std::exchange(m_stack[static_cast<size_t>(m_stackCount)], std::string());
    }

    // The shared frame: a fresh document with one request element carrying requestID 2.
    ComPtr<IQltXmlElement> BeginQuery(const char* name)
    {
        // Puts the depth back to 1, without which AddHeaders would raise on a builder that has
        // already made a document.
        Initialize();
        AddHeaders();
        ComPtr<IQltXmlElement> query = CreateElement(name, "");
        // Initialize set the id to 1, so this step makes it 2, and it has to come before the
        // attribute reads it.
        RequestIDUp();
        query->AttributeAdd("requestID", XMLEscape(std::to_string(RequestID())));
        return query;
    }

    std::string m_text;
    IRequestSink* m_sink = nullptr;
    // 1 before the headers, 2 or more inside the request frame, 0 after the footers.
    int16_t m_depth = 1;
    std::string m_onError;
    int16_t m_requestId = 1;
    // Names of the open aggregates, outermost first. Only the first m_stackCount slots are in use.
    std::vector<std::string> m_stack;
    int16_t m_stackCount = 0;
};

ComPtr<IQltXmlBuilder> NewQltXmlBuilder()
{
    ComPtr<IQltXmlBuilder> builder;
    platform::com::CreateComObject<CQltXmlBuilder>(IQltXmlBuilder::kIID, builder.OutPtr());
    return builder;
}

HRESULT detail::QltXmlBuilderFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltXmlBuilder>(iid, out);
}

detail::AggregateStackState detail::AggregateStackOf(IQltXmlBuilder* builder)
{
    // A null pointer or a builder of another class fails the cast and reports zeros.
    auto* concrete = dynamic_cast<CQltXmlBuilder*>(builder);
    return concrete ? concrete->StackState() : AggregateStackState{0, 0};
}

} // namespace qbxmlkit
