// The account add request.
#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/EntityRequests.h"

namespace qbxmlkit::detail {

// Writes one account as an add request: OpenAddRequest gets access to the account's RequestID, the
// fields go inside the AccountAdd element, and CloseAddRequest ends what was opened.
void WriteAddAccount(IQltXmlBuilder& builder, IQltAccount* account)
{
    if (!account) RaiseRuntimeError(errObjectNotSet);
    IQltAccount& a = *account;
    OpenAddRequest(
        builder, "AccountAddRq", [&](const std::string& id) { a.RequestID(id); }, [&] { return a.RequestID(); });
    builder.AddElementAggregateSimple("AccountAdd");
    // qbXML prescribes the order of these elements, so the calls cannot be rearranged or sorted.
    WriteValue(builder, "Name", a.Name(), true);
    WriteValue(builder, "IsActive", a.IsActive());
    WriteReference(builder, "ParentRef", a.ParentRef().Get());
    WriteValue(builder, "AccountType", a.AccountType(), true);
    WriteValue(builder, "DetailAccountType", a.DetailAccountType());
    WriteValue(builder, "AccountNumber", a.AccountNumber());
    WriteValue(builder, "BankNumber", a.BankNumber());
    WriteValue(builder, "Desc", a.Desc());
    CloseAddRequest(builder);
}

} // namespace qbxmlkit::detail
