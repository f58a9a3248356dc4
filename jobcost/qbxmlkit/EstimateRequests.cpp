// The estimate add request.
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/EntityRequests.h"
#include "jobcost/qbxmlkit/EstimateKit.h"

namespace qbxmlkit::detail {

namespace {

// The first of the two that is set: a rate or its percentage, never both.
void WriteEither(IQltXmlBuilder& builder, const char* name, const std::string& value, const char* otherName,
                 const std::string& other)
{
    // The first value wins when both are set: Rate "12.50" with RatePercent "10" sends only the
    // Rate. When both are empty nothing is written, because WriteValue skips the empty second one.
    if (!value.empty())
        WriteValue(builder, name, value);
    else
        WriteValue(builder, otherName, other);
}

// Writes one line in the order qbXML expects. The item type and the request-wide taxable flag
// decide which of the optional elements are held back.
void WriteLine(IQltXmlBuilder& builder, IQltEstimateLine& line, bool taxable)
{
    const bool subtotal = line.ItemType() == udItemSubtotal;
    builder.AddElementAggregateSimple("EstimateLineAdd");
    WriteReference(builder, "ItemRef", line.ItemRef().Get());
    WriteValue(builder, "Desc", line.Desc());
    // Both texts are kept because they are written here and also decide below whether the amount
    // is needed. Quantity "2" with Rate "5" sends no Amount; Quantity "2" with only a RatePercent
    // does send it, if it is set.
    const std::string quantity = line.Quantity(), rate = line.Rate();
    WriteValue(builder, "Quantity", quantity);
    WriteEither(builder, "Rate", rate, "RatePercent", line.RatePercent());
    WriteReference(builder, "ClassRef", line.ClassRef().Get());
    // Rate and quantity give the amount; a subtotal's amount is the package's own.
    if (!subtotal && (rate.empty() || quantity.empty())) WriteValue(builder, "Amount", line.Amount());
    // The code must exist even for a line that will not send it, since Require runs first and
    // raises 91 on a released one. It is written only when it is not empty, the line is no
    // subtotal and taxable is false.
    ComPtr<IQltSalesTaxCodeRef> code = line.SalesTaxCodeRef();
    if (!Require(code).IsEmpty() && !subtotal && !taxable) WriteReference(builder, "SalesTaxCodeRef", code.Get());
    WriteEither(builder, "MarkupRate", line.MarkupRate(), "MarkupRatePercent", line.MarkupRatePercent());
    builder.AddAggregateEnd();
}

// Sends just the group's reference, description and quantity; the lines the group holds and its
// total are not written.
void WriteGroup(IQltXmlBuilder& builder, IQltEstimateLineGroup& group)
{
    builder.AddElementAggregateSimple("EstimateLineGroupAdd");
    // Always makes the reference appear even when it is empty, then with an empty FullName inside.
    WriteReference(builder, "ItemGroupRef", group.ItemGroupRef().Get(), ReferenceWhen::Always);
    WriteValue(builder, "Desc", group.Desc());
    WriteValue(builder, "Quantity", group.Quantity());
    builder.AddAggregateEnd();
}

} // namespace

// Header fields come first, then the single lines, then the groups. The estimate keeps the request
// id it is given here, which its ParseRs needs to find the answer.
void WriteAddEstimate(IQltXmlBuilder& builder, IQltEstimate* estimate, bool taxable)
{
    if (!estimate) RaiseRuntimeError(errObjectNotSet);
    IQltEstimate& e = *estimate;
    OpenAddRequest(
        builder, "EstimateAddRq", [&](const std::string& id) { e.RequestID(id); }, [&] { return e.RequestID(); });
    // This is the one aggregate that CloseAddRequest expects to close before the request itself.
    builder.AddElementAggregateSimple("EstimateAdd");
    WriteReference(builder, "CustomerRef", e.CustomerRef().Get(), ReferenceWhen::Always);
    WriteReference(builder, "ClassRef", e.ClassRef().Get());
    WriteValue(builder, "TxnDate", e.TxnDate());
    WriteValue(builder, "RefNumber", e.RefNumber());
    WriteAddress(builder, "BillAddress", e.BillAddress().Get());
    WriteValue(builder, "PONumber", e.PONumber());
    WriteValue(builder, "DueDate", e.DueDate());
    WriteReference(builder, "SalesRepRef", e.SalesRepRef().Get());
    WriteValue(builder, "FOB", e.FOB());
    WriteReference(builder, "ItemSalesTaxRef", e.ItemSalesTaxRef().Get());
    WriteValue(builder, "Memo", e.Memo());
    WriteReference(builder, "CustomerMsgRef", e.CustomerMsgRef().Get());
    WriteValue(builder, "IsToBePrinted", e.IsToBePrinted());
    WriteReference(builder, "CustomerSalesTaxCodeRef", e.CustomerSalesTaxCodeRef().Get());
    IQltEstimateLineCol& lines = Require(e.EstimateLines());
    // Positions start at 1. The pointer that Item returns lives until WriteLine has finished, and
    // a missing line raises 91.
    for (int32_t i = 1, n = lines.Count(); i <= n; ++i) WriteLine(builder, Require(lines.Item(i)), taxable);
    IQltEstimateLineGroupCol& groups = Require(e.EstimateLineGroups());
    for (int32_t i = 1, n = groups.Count(); i <= n; ++i) WriteGroup(builder, Require(groups.Item(i)));
    CloseAddRequest(builder);
}

} // namespace qbxmlkit::detail
