// A window manager on the test's display, as users run the program: started for the test when
// the display has none, and ended with it. The display counts as managed once the manager has
// named its check window on the root window (_NET_SUPPORTING_WM_CHECK).
#pragma once

#include "platform/process/process.h"

#include <string>
#include <vector>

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

// Top-level windows as the window manager keeps them (X window ids).
// The clients it manages, from the bottom of the stack to its top (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> StackedClients();
// The managed windows of the process that are shown, of the type: "NORMAL" (main windows) or
// "DIALOG" (dialogs and message boxes), as _NET_WM_WINDOW_TYPE_... names it.
std::vector<unsigned long> ShownClientsOf(long pid, const std::string& type);
// Whether the window manager keeps the window above the others (_NET_WM_STATE_ABOVE): where a
// window opens among the others depends on the manager's focus rules, a window kept above shows.
bool KeptAbove(unsigned long window);
// The window's title (_NET_WM_NAME, else WM_NAME).
std::string WindowTitle(unsigned long window);
// Asks the window to close, as the window manager's close box does (WM_DELETE_WINDOW). A window
// that has not yet set up its answer to the request may miss it: callers ask until it has closed.
void AskToClose(unsigned long window);
