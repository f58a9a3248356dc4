// The rules of the Options sheet's "Advanced" page: the costbook page cache, coloured cost lines,
// the old-style index, web connection warnings and the takeoff device, and "Reset Settings",
// which puts the installation's defaults back into the user's settings.
#pragma once

#include "costdesk/app/AppSettings.h"
#include "platform/base/base.h"

#include <functional>

class CEstimatorApp;

enum : UINT {
    IDS_RESTART_NEEDED = 196,
    IDS_RESET_CONFIRM = 249,
    IDS_RESET_DONE = 250,
    IDS_RESET_FAILED = 251,
};

class CAdvancedPageRules {
public:
    static constexpr int kMinPageCache = 3;
    static constexpr int kMaxPageCache = 20;

    // The page opens on a copy of the application's record; the opening values are remembered.
    explicit CAdvancedPageRules(const CostbookOptions& record);

    // The takeoff box: without it the port and device lists are disabled and the device is None.
    void OnEnableTakeoff(bool enabled);
    bool TakeoffListsEnabled() const { return record.enableTakeoffDevices != 0; }
    // OK: false (the page stays) when the page cache size is outside 3-20; otherwise the
    // restart message when the cache size or the colour setting changed.
    bool OnOK();
    // After a reset: the application's current values, the opening values kept.
    void ReloadFromSettings(const CostbookOptions& current);
    // Asks first; copies the machine's settings key over the user's and reloads on success.
    // True when reset.
    static bool ResetSettings(CEstimatorApp& app, const std::function<void()>& reloadPages);

    CostbookOptions record;

private:
    CostbookOptions m_opened;
};
