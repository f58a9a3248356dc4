// The prompt service of the programs: wx message dialogs on the user-interface thread.
#pragma once

#include "platform/ui/ui.h"

namespace platform::ui {

class WxPrompt : public PromptService {
public:
    int Ask(const Prompt& prompt) override;
};

} // namespace platform::ui
