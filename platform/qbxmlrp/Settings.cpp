/*
 * Reads one DWORD from the registry on each call, so a changed value counts from the next call
 * without a restart. A missing key or value gives the default silently, while an unusable value
 * gives the default plus one message per distinct value. Only the set of values already told lives
 * on between calls.
 */
#include "platform/qbxmlrp/Settings.h"

#include "platform/qbxmlrp/Limits.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace platform::qbxmlrp {

unsigned AnswerIdleSeconds()
{
    using namespace platform::registry;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return kDefaultAnswerIdleSeconds;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG read = RegQueryValueEx(key, kAnswerIdleValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (read == ERROR_FILE_NOT_FOUND) return kDefaultAnswerIdleSeconds;
    // Any other read error, a wrong type or a wrong size counts as not a number, so value is
    // compared with the range only when all four bytes were filled.
    const bool number = read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value;
    if (number && value >= kAnswerIdleSecondsRange[0] && value <= kAnswerIdleSecondsRange[1]) return value;
    const std::string told = number ? std::to_string(value) : std::string("not a number");
    static std::mutex lock;
    static std::set<std::string> reported;
    // Covers both the set and the message, as several threads may ask at once.
    std::lock_guard guard(lock);
    if (reported.insert(told).second)
        std::fprintf(stderr,
                     "qbxmlrp: the setting %s of HKEY_CURRENT_USER\\%s is %s, outside %u to %u seconds; the "
                     "default of %u seconds is used\n",
                     kAnswerIdleValue, kSettingsKey, told.c_str(), kAnswerIdleSecondsRange[0],
                     kAnswerIdleSecondsRange[1], kDefaultAnswerIdleSeconds);
    return kDefaultAnswerIdleSeconds;
}

} // namespace platform::qbxmlrp
