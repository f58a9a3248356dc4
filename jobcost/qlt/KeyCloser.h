// Closes the registry key it holds when it goes.
#pragma once

#include "platform/registry/registry.h"

namespace qlt {

struct KeyCloser {
    platform::registry::HKEY key = nullptr;
    ~KeyCloser()
    {
        if (key) platform::registry::RegCloseKey(key);
    }
};

} // namespace qlt
