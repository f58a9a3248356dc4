// The rules the add requests share for writing an entity's values, references and addresses.
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <functional>
#include <string>

namespace qbxmlkit::detail {

// The element with the escaped text, written only when text is not empty unless always is set
// (an empty text then gives the empty form "<name />").
void WriteValue(IQltXmlBuilder& builder, const char* name, const std::string& text, bool always = false);
// When a reference aggregate is written: unless IsEmpty, unless both texts are empty, or always.
enum class ReferenceWhen { NotEmpty, Named, Always };
// The aggregate holding "ListID" when it is set, else "FullName" (the empty form when that is
// empty), when `when` says so. A null reference raises 91.
void WriteReference(IQltXmlBuilder& builder, const char* name, IListReference* reference,
                    ReferenceWhen when = ReferenceWhen::NotEmpty);
// Unless the address is empty: the aggregate of its seven fields, each by WriteValue. A null
// address raises 91.
void WriteAddress(IQltXmlBuilder& builder, const char* name, IQltAddress* address);
// A fresh document with the request aggregate open: the request id is stepped, handed to the
// entity (setRequestID), read back from it (getRequestID) and written as the attribute "requestID".
void OpenAddRequest(IQltXmlBuilder& builder, const char* request, const std::function<void(const std::string&)>& setRequestID,
                    const std::function<std::string()>& getRequestID);
// Closes the request and the add aggregate and writes the footers.
void CloseAddRequest(IQltXmlBuilder& builder);

} // namespace qbxmlkit::detail
