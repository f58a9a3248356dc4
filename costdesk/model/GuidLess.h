// The order of the program's class-id maps (area-factor hosts and clients, add-in data, the
// add-in object cache). It is not the byte order: Data1, Data2 and Data3 compare unsigned, then
// bytes 12-15 as a signed little-endian 32-bit number, then bytes 8-11 as an unsigned one.
// Lists shown in map order (order targets, report formats) follow it.
#pragma once

#include "platform/base/base.h"

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const;
};
