// What the request processor takes and the texts of a broken connection, shared by the service,
// the component and its callers.
#pragma once

#include <cstddef>

namespace platform::qbxmlrp {

// The largest request document the service takes: room for the largest estimate the cost
// program can hold (65,514 lines, each with a note of the 4,095 characters a description takes,
// about 310 MB). The component refuses a larger one before sending anything.
inline constexpr size_t kMaxRequestBytes = 512u * 1024 * 1024;

// Failure texts of the component when the service's connection breaks. After a loss the object
// answers every call but OpenConnection with kConnectionLostText: the connection's session died
// with it.
inline constexpr const char* kConnectionLostText = "The connection to QuickBooks was lost.";
inline constexpr const char* kLostAfterSendingText =
    "The connection to QuickBooks was lost after the request was sent; QuickBooks may have carried it out.";

} // namespace platform::qbxmlrp
