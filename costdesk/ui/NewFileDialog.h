// The rule of the program's file dialog that keeps a typed name's extension in step with the
// filter chosen: the name takes the extension of the filter's pattern ("*.cbk" gives ".cbk").
// A name holding ';' (several patterns typed by the user) is left alone, and so is every name
// under a pattern whose extension is itself a wildcard ("*.*").
#pragma once

#include "platform/base/base.h"

#include <string>

// The name for a newly chosen filter (1-based index into a "text|pattern|...||" filter list);
// the name unchanged when the list has no such filter.
std::string NameForFilter(const std::string& filter, DWORD filterIndex, const std::string& name);
