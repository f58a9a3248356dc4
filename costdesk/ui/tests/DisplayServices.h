// Model services of window tests that measure as the program does: on the display, with its fonts.
#pragma once

#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/GraphicsWx.h"

#include <memory>

namespace wxtest {

class DisplayServices : public CModelServices {
public:
    std::unique_ptr<CDC> CreateDisplayContext() override { return std::make_unique<CWxDisplayContext>(); }
};

} // namespace wxtest
