// The suite's entries in the desktop's menu: one per program a user starts (CostDesk, QLT and
// the tutorial), each with its icon, written for the programs found in one folder. CostDesk and
// the Launcher write them at start-up; the CostDesk entry opens estimates and costbooks with the
// program that wrote it (CostDesk itself, or the Launcher that installs updates first).
#pragma once

#include <string>
#include <vector>

namespace commonutil {

// The entry ids ("tolvane-costdesk", "tolvane-qlt", "tolvane-tutorial").
std::vector<std::string> SuiteDesktopIds();

// Writes the entries of the programs present in programFolder, CostDesk's opening with opener
// (an absolute path; CostDesk's own when empty), and removes entries of earlier versions and of
// programs not there. False when an entry could not be written.
bool RegisterSuiteDesktopEntries(const std::string& programFolder, const std::string& opener = {});

} // namespace commonutil
