// The estimating program's document types on the desktop: estimates (.est) and costbooks
// (.cbk) open with CostDesk, each type's icon is recorded under HKEY_CLASSES_ROOT, and the
// suite's menu entries are written for the programs beside it.
#pragma once

#include <string>

bool RegisterDesktopFileTypes(const std::string& programPath);
