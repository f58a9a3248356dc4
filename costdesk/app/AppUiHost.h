// What the dialog bases, the splash and the picture window ask of the estimating program: its
// help book and the window placements kept in the user's profile.
#pragma once

#include "costdesk/ui/ContextHelp.h"

class CEstimatorUiHost : public UiHost {
public:
    std::string GetHelpFilePath() override;
    void ShowHelp() override;
    bool ReadWindowPlacement(const std::string& section, const std::string& entry,
                             WindowPlacement& placement) override;
    void WriteWindowPlacement(const std::string& section, const std::string& entry,
                              const WindowPlacement& placement) override;
    // "Settings"/"PictureRenderTimeout" of the user's profile, in milliseconds; the default when
    // missing or not positive.
    uint32_t GetPictureRenderTimeoutMs() override;
};
