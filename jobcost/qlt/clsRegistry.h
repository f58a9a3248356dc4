// The job-cost program's settings class and the toolkit settings area.
//
// clsRegistry reads and writes one named value under KeyPrefix + application name [+ "\" +
// section] below RootKey, in the program's registry (platform/registry). Texts are REG_SZ with a
// terminating NUL, numbers REG_DWORD (signed, little-endian), byte arrays REG_BINARY. No failure is
// reported: a value that is missing, unreadable, of another type or an empty text gives the
// caller's default; a value that cannot be written stays as it was.
//
// The toolkit settings area is the per-user store of text values addressed by application name,
// section and key that the form toolkit of the original program kept: here the key
// HKEY_CURRENT_USER\Software\Tolvane\Toolkit Settings\<application>\<section>. The program only
// reads it (fallbacks), apart from the single-instance hand-off value "OpenFile".
#pragma once

#include "platform/registry/registry.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qlt {

// A setting as the settings class passes it: no value, a text, a 32-bit integer or bytes.
using SettingValue = std::variant<std::monostate, std::string, int32_t, std::vector<uint8_t>>;

class clsRegistry {
public:
    std::string KeyPrefix = "Software\\";
    platform::registry::HKEY RootKey = platform::registry::HKEY_CURRENT_USER;

    std::string KeyPath(const std::string& appname, const std::string& section) const;
    // The stored value, or DEFAULT when it is absent, unreadable, of another type or an empty text.
    SettingValue GetSetting(const std::string& appname, const std::string& section, const std::string& key,
                            const SettingValue& DEFAULT = {}) const;
    // lValueType 0 (or null) chooses REG_DWORD for a number or a text that reads as one, else
    // REG_SZ, and reports the choice back through lValueType.
    void SaveSetting(const std::string& appname, const std::string& section, const std::string& key,
                     const SettingValue& setting, int32_t* lValueType = nullptr) const;
    // With key empty, deletes the subkey section of the application's key.
    void DeleteSetting(const std::string& appname, const std::string& section, const std::string& key = {}) const;
};

// The text of a setting value: texts as they are, numbers in decimal, no value or bytes "".
std::string SettingText(const SettingValue& value);

// The toolkit settings area.
inline constexpr char kToolkitSettingsKey[] = "Software\\Tolvane\\Toolkit Settings\\";
std::string GetToolkitSetting(const std::string& appname, const std::string& section, const std::string& key,
                              const std::string& defaultText = {});
void SaveToolkitSetting(const std::string& appname, const std::string& section, const std::string& key,
                        const std::string& value);
void DeleteToolkitSetting(const std::string& appname, const std::string& section, const std::string& key);

} // namespace qlt
