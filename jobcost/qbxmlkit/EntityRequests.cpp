// Add requests of the customer side: customers, jobs and the customer store text.
#include "jobcost/qbxmlkit/EntityRequests.h"

#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit::detail {

// Turns customers into qbXML text by pushing elements one after another into the builder. The
// small writers, shared with the estimate request, decide whether a value, reference or address is
// written at all. OpenAddRequest and CloseAddRequest frame a request, and the entity's writer
// fills in its fields between the two calls. The customer store opens its document by hand and
// reshapes the request's headers and footer into an answer. WriteValue tests the text after
// escaping, so it skips a value whose escaped form is empty unless always is set.
void WriteValue(IQltXmlBuilder& builder, const char* name, const std::string& text, bool always)
{
    std::string escaped = XMLEscape(text);
    if (escaped.empty() && !always) return;
    builder.AddElement(builder.CreateElement(name, escaped).Get());
}

// The null test comes before the look at `when`, so a released reference raises 91 even where an
// empty one would be skipped without a trace.
void WriteReference(IQltXmlBuilder& builder, const char* name, IListReference* reference, ReferenceWhen when)
{
    if (!reference) RaiseRuntimeError(errObjectNotSet);
    if (when == ReferenceWhen::NotEmpty && reference->IsEmpty()) return;
    if (when == ReferenceWhen::Named && reference->ListID().empty() && reference->FullName().empty()) return;
    builder.AddElementAggregateSimple(name);
    // ListID wins when both texts are set: with ListID "80-1" and FullName "Smith", only the
    // ListID goes out. With Always and both texts empty, the aggregate still holds an empty
    // FullName.
    std::string listId = reference->ListID();
    if (!listId.empty())
        WriteValue(builder, "ListID", listId, true);
    else
        WriteValue(builder, "FullName", reference->FullName(), true);
    builder.AddAggregateEnd();
}

// An empty address leaves no aggregate behind. In a partly filled one each empty field is left
// out, so an address with only City set gives an aggregate with that single element.
void WriteAddress(IQltXmlBuilder& builder, const char* name, IQltAddress* address)
{
    if (!address) RaiseRuntimeError(errObjectNotSet);
    if (address->IsEmpty()) return;
    builder.AddElementAggregateSimple(name);
    WriteValue(builder, "Addr1", address->Addr1());
    WriteValue(builder, "Addr2", address->Addr2());
    WriteValue(builder, "Addr3", address->Addr3());
    WriteValue(builder, "City", address->City());
    WriteValue(builder, "State", address->State());
    WriteValue(builder, "PostalCode", address->PostalCode());
    WriteValue(builder, "Country", address->Country());
    builder.AddAggregateEnd();
}

// The id goes into the entity and is read back, so the attribute carries exactly what the entity
// now holds; its ParseRs later looks for the answer with that same id. Two functions are passed in
// because the entity interfaces share no base with a RequestID. The id must be stepped before it
// is handed over, and the attribute added before the element opens the aggregate.
void OpenAddRequest(IQltXmlBuilder& builder, const char* request,
                    const std::function<void(const std::string&)>& setRequestID,
                    const std::function<std::string()>& getRequestID)
{
    builder.Initialize();
    builder.AddHeaders();
    ComPtr<IQltXmlElement> element = builder.CreateElement(request, "");
    builder.RequestIDUp();
    setRequestID(std::to_string(builder.RequestID()));
    element->AttributeAdd("requestID", XMLEscape(getRequestID()));
    builder.AddAggregateBegin(element.Get());
}

// The first end closes the add aggregate and the second the request. The caller must therefore
// have opened exactly one aggregate of its own since OpenAddRequest and closed everything inside
// it.
void CloseAddRequest(IQltXmlBuilder& builder)
{
    builder.AddAggregateEnd();
    builder.AddAggregateEnd();
    builder.AddFooters();
}

// Changes the customer as well as the builder, since the customer receives the new request id.
// qbXML expects the children in a fixed order, so a new field has to go in at its schema place and
// not simply at the end.
void WriteAddCustomer(IQltXmlBuilder& builder, IQltCustomer* customer)
{
    if (!customer) RaiseRuntimeError(errObjectNotSet);
    IQltCustomer& c = *customer;
    OpenAddRequest(
        builder, "CustomerAddRq", [&](const std::string& id) { c.RequestID(id); }, [&] { return c.RequestID(); });
    builder.AddElementAggregateSimple("CustomerAdd");
    // Name is written even when empty, as the empty form; the plain values after it are dropped
    // when they have no text.
    WriteValue(builder, "Name", c.Name(), true);
    WriteValue(builder, "IsActive", c.IsActive());
    WriteReference(builder, "ParentRef", c.ParentRef().Get());
    WriteValue(builder, "CompanyName", c.CompanyName());
    WriteValue(builder, "Salutation", c.Salutation());
    WriteValue(builder, "FirstName", c.FirstName());
    WriteValue(builder, "MiddleName", c.MiddleName());
    WriteValue(builder, "LastName", c.LastName());
    WriteAddress(builder, "BillAddress", c.BillAddress().Get());
    WriteAddress(builder, "ShipAddress", c.ShipAddress().Get());
    WriteValue(builder, "Phone", c.Phone());
    WriteValue(builder, "AltPhone", c.AltPhone());
    WriteValue(builder, "Email", c.Email());
    WriteValue(builder, "Contact", c.Contact());
    WriteValue(builder, "AltContact", c.AltContact());
    WriteReference(builder, "CustomerTypeRef", c.CustomerTypeRef().Get());
    WriteReference(builder, "SalesRepRef", c.SalesRepRef().Get());
    WriteValue(builder, "Balance", c.Balance());
    WriteReference(builder, "SalesTaxCodeRef", c.SalesTaxCodeRef().Get());
    WriteReference(builder, "ItemSalesTaxRef", c.ItemSalesTaxRef().Get());
    WriteValue(builder, "ResaleNumber", c.ResaleNumber());
    WriteValue(builder, "AccountNumber", c.AccountNumber());
    WriteValue(builder, "CreditLimit", c.CreditLimit());
    WriteValue(builder, "JobStatus", c.JobStatus());
    WriteValue(builder, "JobStartDate", c.JobStartDate());
    WriteValue(builder, "JobProjectedEndDate", c.JobProjectedEndDate());
    WriteValue(builder, "JobEndDate", c.JobEndDate());
    WriteValue(builder, "JobDesc", c.JobDesc());
    WriteReference(builder, "JobTypeRef", c.JobTypeRef().Get());
    CloseAddRequest(builder);
}

// Here `text` must be the very string the builder appends to, because the code edits it directly
// between builder calls. The headers must contain the request's opening tag, as everything from
// that tag to the end is cut away.
void WriteCustomerStore(IQltXmlBuilder& builder, std::string& text, IQltCustomerCol* customers)
{
    if (!customers) RaiseRuntimeError(errObjectNotSet);
    // The store is this program's own file: every byte of a value comes back as it was.
    KeepUnassignedBytes keep;
    builder.Initialize();
    builder.AddHeaders();
    // The store is an answer: its message set opens as one, without the request's onError.
    text.erase(text.find("<QBXMLMsgsRq onError"));
    text += "<QBXMLMsgsRs>\r\n";
    ComPtr<IQltXmlElement> answer = builder.CreateElement("CustomerQueryRs", "");
    builder.RequestIDUp();
    answer->AttributeAdd("requestID", XMLEscape(std::to_string(builder.RequestID())));
    answer->AttributeAdd("statusCode", XMLEscape("0"));
    answer->AttributeAdd("statusSeverity", XMLEscape("INFO"));
    answer->AttributeAdd("statusMessage", XMLEscape("Status OK"));
    builder.AddAggregateBegin(answer.Get());
    // Positions in the collection count from 1. The count is taken once, so the collection must
    // not shrink during the loop.
    for (int32_t i = 1, count = customers->Count(); i <= count; ++i) {
        ComPtr<IQltCustomer> customer = customers->Item(i);
        IQltCustomer& c = Require(customer);
        builder.AddElementAggregateSimple("CustomerRet");
        builder.AddElementSimple("NonQbFileName", c.NonQbFileName());
        builder.AddElementSimple("FirstName", c.FirstName());
        builder.AddElementSimple("MiddleName", c.MiddleName());
        builder.AddElementSimple("LastName", c.LastName());
        builder.AddElementSimple("CompanyName", c.CompanyName());
        builder.AddElementAggregateSimple("BillAddress");
        // The local pointer keeps the address alive while its seven fields are read through the
        // plain reference.
        ComPtr<IQltAddress> billAddress = c.BillAddress();
        IQltAddress& address = Require(billAddress);
        builder.AddElementSimple("Addr1", address.Addr1());
        builder.AddElementSimple("Addr2", address.Addr2());
        builder.AddElementSimple("Addr3", address.Addr3());
        builder.AddElementSimple("City", address.City());
        builder.AddElementSimple("State", address.State());
        builder.AddElementSimple("PostalCode", address.PostalCode());
        builder.AddElementSimple("Country", address.Country());
        builder.AddAggregateEnd();
        builder.AddElementSimple("NonQbJobName", c.NonQbJobName());
        builder.AddAggregateEnd();
    }
    // Closes CustomerQueryRs, which also happens when the collection is empty, so an empty store
    // is still a complete answer.
    builder.AddAggregateEnd();
    // Only the footer's closing tag turns into the answer's; values that hold the same text stay.
    size_t footer = text.size();
    // Only text added by this call is searched, from the old end onward. The replaced piece is 12
    // characters long, as is its substitute, so "</QBXMLMsgsRq>" becomes "</QBXMLMsgsRs>".
    builder.AddFooters();
    size_t closing = text.find("/QBXMLMsgsRq", footer);
    if (closing != std::string::npos) text.replace(closing, 12, "/QBXMLMsgsRs");
}

} // namespace qbxmlkit::detail
