// Private messages a document posts to one of its views. A view that takes posted messages
// implements this; the application delivers the message after the poster returns.
#pragma once

#include <cstdint>

class CViewMessageTarget {
public:
    virtual ~CViewMessageTarget() = default;
    virtual void PostViewMessage(unsigned message, intptr_t wParam) = 0;
};
