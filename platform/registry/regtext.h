// REGEDIT4 text import and export: the form people read and write registry keys in, and the
// form tests and installations seed registries from.
//
// The text is what regedit calls REGEDIT4: a "REGEDIT4" line, then for each key a line
// "[HKEY_...\path]" followed by its values ("name"="text", @ for the default value,
// dword:xxxxxxxx, hex:.. for REG_BINARY and hex(t):.. for any other type), keys in name order
// and values in the order they were first set, lines ending in LF. Names and texts are
// Windows-1252 bytes with \ and " escaped by a backslash.
#pragma once

#include "platform/registry/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// Adds the keys and values of a REGEDIT4 text to the registry, as regedit merges a file: keys
// are created, values set, and nothing else is touched. Each root the text names is changed in
// one transaction. Lines that cannot be read are left out and listed in problems ("line N:
// why"); the rest is imported. ERROR_BAD_FORMAT when the text does not start with "REGEDIT4";
// otherwise the first registry error (ERROR_ACCESS_DENIED for a root that cannot be written),
// after which that root is unchanged.
LSTATUS ImportRegText(std::string_view text, std::vector<std::string>* problems = nullptr);

// The REGEDIT4 text of a root ("HKEY_CURRENT_USER") or of a key and everything below it
// ("HKEY_CURRENT_USER\Software\Maker"), read in one consistent state. ERROR_FILE_NOT_FOUND for
// a key that does not exist, ERROR_INVALID_PARAMETER for a path outside the three roots.
LSTATUS ExportRegText(std::string_view keyPath, std::string& text);

} // namespace platform::registry
