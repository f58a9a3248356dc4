/*
 * Splits the path into parts, then walks down from the root key by key, keeping at most one opened
 * key between steps.
 */
#include "jobcost/estreader/RegistrySupport.h"

#include "platform/registry/registry.h"

#include <string>
#include <vector>

namespace estreader {

namespace reg = platform::registry;

bool RegistryKeyExists(std::string_view path)
{
    if (path.find('\\') == std::string_view::npos) return false;
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t end = path.find('\\', start);
        // For the last part end is npos, and substr cuts the oversized count to the text left.
        parts.emplace_back(path.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    size_t first = parts.front() == "HKEY_LOCAL_MACHINE" ? 1 : 0;

    reg::HKEY current = reg::HKEY_LOCAL_MACHINE;
    bool exists = true;
    for (size_t i = first; i < parts.size() && exists; ++i) {
        reg::HKEY next = nullptr;
        exists = reg::RegOpenKeyEx(current, parts[i].c_str(), 0, reg::KEY_READ, &next) == ERROR_SUCCESS;
        if (current != reg::HKEY_LOCAL_MACHINE) reg::RegCloseKey(current);
        // After a failed open the parent is already closed, so going back to the root prevents a
        // second close after the loop.
        current = exists ? next : reg::HKEY_LOCAL_MACHINE;
    }
    if (current != reg::HKEY_LOCAL_MACHINE) reg::RegCloseKey(current);
    return exists;
}

} // namespace estreader
