// The estimate and invoice add requests: one writer for both, with the invoice's header elements
// and service dates and the estimate's markups where each has them.
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/EntityRequests.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"

#include <type_traits>

namespace qbxmlkit::detail {

namespace {

// The first of the two that is set: a rate or its percentage, never both.
void WriteEither(IQltXmlBuilder& builder, const char* name, const std::string& value, const char* otherName,
                 const std::string& other)
{
    // The first name wins when both are set, so only one of the two is written; with both empty it
    // is the second name that goes to WriteValue.
    if (!value.empty())
        WriteValue(builder, name, value);
    else
        WriteValue(builder, otherName, other);
}

// One template serves both line types: the if constexpr branches are settled at compile time, so
// ServiceDate is asked only of an invoice line and the markups only of an estimate line. The order
// of the calls is the order of the elements, which qbXML fixes, so a new element has to go in at
// its own place.
template <class Line>
void WriteLine(IQltXmlBuilder& builder, const char* aggregate, Line& line, bool taxable)
{
    constexpr bool invoice = std::is_same_v<Line, IQltInvoiceLine>;
    const bool subtotal = line.ItemType() == udItemSubtotal;
    builder.AddElementAggregateSimple(aggregate);
    WriteReference(builder, "ItemRef", line.ItemRef().Get());
    WriteValue(builder, "Desc", line.Desc());
    // Kept for the amount test below, which looks at Rate and not at RatePercent. On a line that
    // is no subtotal, quantity 2 with rate 10 leaves Amount out, while quantity 2 with only
    // RatePercent set still writes it.
    const std::string quantity = line.Quantity(), rate = line.Rate();
    WriteValue(builder, "Quantity", quantity);
    WriteEither(builder, "Rate", rate, "RatePercent", line.RatePercent());
    WriteReference(builder, "ClassRef", line.ClassRef().Get());
    // Rate and quantity give the amount; a subtotal's amount is the package's own.
    if (!subtotal && (rate.empty() || quantity.empty())) WriteValue(builder, "Amount", line.Amount());
    if constexpr (invoice) WriteValue(builder, "ServiceDate", line.ServiceDate());
    ComPtr<IQltSalesTaxCodeRef> code = line.SalesTaxCodeRef();
    // The line's own code goes out only when taxable is false, and for a subtotal not at all.
    if (!Require(code).IsEmpty() && !subtotal && !taxable) WriteReference(builder, "SalesTaxCodeRef", code.Get());
    if constexpr (!invoice)
        WriteEither(builder, "MarkupRate", line.MarkupRate(), "MarkupRatePercent", line.MarkupRatePercent());
    builder.AddAggregateEnd();
}

// Writes the group's own elements only; the items inside the group get none here.
template <class Group>
void WriteGroup(IQltXmlBuilder& builder, const char* aggregate, Group& group)
{
    builder.AddElementAggregateSimple(aggregate);
    WriteReference(builder, "ItemGroupRef", group.ItemGroupRef().Get(), ReferenceWhen::Always);
    WriteValue(builder, "Desc", group.Desc());
    WriteValue(builder, "Quantity", group.Quantity());
    if constexpr (std::is_same_v<Group, IQltInvoiceLineGroup>) WriteValue(builder, "ServiceDate", group.ServiceDate());
    builder.AddAggregateEnd();
}

// Overloads on the transaction type give WriteAddTransaction one name for collections that are
// named differently. Another transaction type would need both a LinesOf and a GroupsOf.
ComPtr<IQltEstimateLineCol> LinesOf(IQltEstimate& e) { return e.EstimateLines(); }
ComPtr<IQltEstimateLineGroupCol> GroupsOf(IQltEstimate& e) { return e.EstimateLineGroups(); }
ComPtr<IQltInvoiceLineCol> LinesOf(IQltInvoice& i) { return i.InvoiceLines(); }
ComPtr<IQltInvoiceLineGroupCol> GroupsOf(IQltInvoice& i) { return i.InvoiceLineGroups(); }

// The names that tell the two requests apart.
struct RequestNames {
    // Borrowed pointers, to string literals in both callers. This one names the outer element, and
    // add the aggregate opened inside it.
    const char* request;
    const char* add;
    const char* line;
    const char* group;
};

// The whole request: header (the invoice's own elements where its table puts them), every line,
// then every group.
template <class Transaction>
void WriteAddTransaction(IQltXmlBuilder& builder, const RequestNames& names, Transaction* transaction, bool taxable)
{
    // Tested before the builder is touched, so a null transaction raises without leaving a
    // half-written request behind.
    if (!transaction) RaiseRuntimeError(errObjectNotSet);
    constexpr bool invoice = std::is_same_v<Transaction, IQltInvoice>;
    Transaction& t = *transaction;
    // The helper is given a setter and a getter instead of the object, so it can reach RequestID
    // without knowing the transaction's type.
    OpenAddRequest(
        builder, names.request, [&](const std::string& id) { t.RequestID(id); }, [&] { return t.RequestID(); });
    // Has no AddAggregateEnd of its own in this function: the ending is left to CloseAddRequest,
    // which has to stay the last call.
    builder.AddElementAggregateSimple(names.add);
    WriteReference(builder, "CustomerRef", t.CustomerRef().Get(), ReferenceWhen::Always);
    WriteReference(builder, "ClassRef", t.ClassRef().Get());
    if constexpr (invoice) WriteReference(builder, "ARAccountRef", t.ARAccountRef().Get());
    WriteValue(builder, "TxnDate", t.TxnDate());
    WriteValue(builder, "RefNumber", t.RefNumber());
    WriteAddress(builder, "BillAddress", t.BillAddress().Get());
    if constexpr (invoice) {
        WriteAddress(builder, "ShipAddress", t.ShipAddress().Get());
        WriteValue(builder, "IsPending", t.IsPending());
    }
    WriteValue(builder, "PONumber", t.PONumber());
    WriteValue(builder, "DueDate", t.DueDate());
    WriteReference(builder, "SalesRepRef", t.SalesRepRef().Get());
    WriteValue(builder, "FOB", t.FOB());
    if constexpr (invoice) {
        WriteValue(builder, "ShipDate", t.ShipDate());
        WriteReference(builder, "ShipMethodRef", t.ShipMethodRef().Get());
    }
    WriteReference(builder, "ItemSalesTaxRef", t.ItemSalesTaxRef().Get());
    WriteValue(builder, "Memo", t.Memo());
    WriteReference(builder, "CustomerMsgRef", t.CustomerMsgRef().Get());
    WriteValue(builder, "IsToBePrinted", t.IsToBePrinted());
    WriteReference(builder, "CustomerSalesTaxCodeRef", t.CustomerSalesTaxCodeRef().Get());
    auto& lines = Require(LinesOf(t));
    // Item counts from 1, and an empty collection writes nothing. The taxable flag matters only
    // here; header and groups do not depend on it.
    for (int32_t i = 1, n = lines.Count(); i <= n; ++i) WriteLine(builder, names.line, Require(lines.Item(i)), taxable);
    auto& groups = Require(GroupsOf(t));
    for (int32_t i = 1, n = groups.Count(); i <= n; ++i) WriteGroup(builder, names.group, Require(groups.Item(i)));
    CloseAddRequest(builder);
}

} // namespace

// The pointer's type picks which elements are written and the names only how they are tagged, so
// the two have to match.
void WriteAddEstimate(IQltXmlBuilder& builder, IQltEstimate* estimate, bool taxable)
{
    WriteAddTransaction(builder, {"EstimateAddRq", "EstimateAdd", "EstimateLineAdd", "EstimateLineGroupAdd"}, estimate,
                        taxable);
}

void WriteAddInvoice(IQltXmlBuilder& builder, IQltInvoice* invoice, bool taxable)
{
    WriteAddTransaction(builder, {"InvoiceAddRq", "InvoiceAdd", "InvoiceLineAdd", "InvoiceLineGroupAdd"}, invoice,
                        taxable);
}

} // namespace qbxmlkit::detail
