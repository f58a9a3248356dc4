// The estimating program's document types on the desktop: estimates (.est) and costbooks
// (.cbk) open with CostDesk, and each type's icon is recorded under HKEY_CLASSES_ROOT.
#pragma once

#include <string>

bool RegisterDesktopFileTypes(const std::string& programPath);
