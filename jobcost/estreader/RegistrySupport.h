// Whether a key exists below HKEY_LOCAL_MACHINE: the estimate reader's test for installed
// versions of the accounting package.
#pragma once

#include <string_view>

namespace estreader {

// True when every "\"-separated part of path opens in turn for reading below HKEY_LOCAL_MACHINE
// (a leading "HKEY_LOCAL_MACHINE" part is skipped); false when a part does not open or path holds
// no backslash. Empty parts open the same key again. Every key opened is closed again.
bool RegistryKeyExists(std::string_view path);

} // namespace estreader
