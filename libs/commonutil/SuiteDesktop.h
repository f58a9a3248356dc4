// The suite's entries in the desktop's menu: one per program a user starts (CostDesk, QLT and
// the tutorial), each with its icon, written for the programs found in one folder. CostDesk and
// the Launcher write them at start-up. The CostDesk entry, which also opens estimates and
// costbooks, starts CostDesk itself: a Launcher started from the menu reads the user's own
// settings, which may not name CostDesk's folder.
#pragma once

#include <string>
#include <vector>

namespace commonutil {

// The name CostDesk's windows carry, and with it the Launcher's that starts it: the installation's
// AppTitle setting, "Pravik" when it is not set.
std::string CostDeskTitle();

// The entry ids ("tolvane-costdesk", "tolvane-qlt", "tolvane-tutorial").
std::vector<std::string> SuiteDesktopIds();

// Writes the entries of the programs present in programFolder (an absolute path), and removes
// entries of earlier versions and of programs not there. False when an entry could not be written.
bool RegisterSuiteDesktopEntries(const std::string& programFolder);

} // namespace commonutil
