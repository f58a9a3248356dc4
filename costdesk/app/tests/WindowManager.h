// A window manager on the test's display, as users run the program: started for the test when
// the display has none, and ended with it. The display counts as managed once the manager has
// named its check window on the root window (_NET_SUPPORTING_WM_CHECK).
#pragma once

#include "platform/process/process.h"

class TestWindowManager {
public:
    // Starts openbox unless a window manager already runs, and waits up to timeoutSeconds for it.
    // False when none runs in the end.
    bool Start(int timeoutSeconds = 120);
    ~TestWindowManager();

private:
    platform::process::Process m_manager;
};

// Whether a window manager runs on $DISPLAY.
bool WindowManagerRuns();
