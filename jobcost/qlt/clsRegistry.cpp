// The settings class and the toolkit settings area over the registry stand-in.
#include "jobcost/qlt/clsRegistry.h"
#include "jobcost/qlt/KeyCloser.h"

#include "jobcost/qbxmlkit/Runtime.h"

#include <cmath>

namespace qlt {

using namespace platform::registry;

namespace {

// Each open and create below asks for these rights; removing a whole section adds DELETE.
constexpr REGSAM kSettingsAccess = 0x3F;

// Picks the type when SaveSetting is given none: a number, or a text that reads as one, is stored
// as REG_DWORD, anything else as REG_SZ.
bool IsNumericSetting(const SettingValue& value)
{
    if (std::holds_alternative<int32_t>(value)) return true;
    if (const auto* text = std::get_if<std::string>(&value)) return qbxmlkit::IsNumeric(*text);
    return false;
}

// A number text rounded to a 32-bit integer (halves to even); 0 when it does not fit.
int32_t RoundedNumberOf(const SettingValue& value)
{
    if (const auto* number = std::get_if<int32_t>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) {
        try {
            return qbxmlkit::CLng(*text);
        } catch (...) {
            // A text that cannot be converted is stored as 0 when the caller asked for REG_DWORD;
            // no error reaches the caller.
            return 0;
        }
    }
    return 0;
}

} // namespace

// No separator is put between KeyPrefix and appname, so a prefix must bring its own final
// backslash. An empty section gives the application's own key, which DeleteSetting opens to remove
// a section below it.
std::string clsRegistry::KeyPath(const std::string& appname, const std::string& section) const
{
    std::string path = KeyPrefix + appname;
    if (!section.empty()) path += "\\" + section;
    return path;
}

SettingValue clsRegistry::GetSetting(const std::string& appname, const std::string& section, const std::string& key,
                                     const SettingValue& DEFAULT) const
{
    SettingValue result;
    KeyCloser opened;
    if (RegOpenKeyEx(RootKey, KeyPath(appname, section).c_str(), 0, kSettingsAccess, &opened.key) == ERROR_SUCCESS) {
        DWORD type = 0, size = 0;
        // The first query only asks for the size; the second fills a buffer of that size and sets
        // type and length again.
        if (RegQueryValueEx(opened.key, key.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<uint8_t> data(size);
            DWORD read = size;
            if (RegQueryValueEx(opened.key, key.c_str(), nullptr, &type, data.data(), &read) == ERROR_SUCCESS) {
                data.resize(read);
                if (type == REG_SZ) {
                    // Only a real terminating NUL is dropped: a text another tool stored without
                    // one keeps its last character.
                    if (!data.empty() && data.back() == 0) data.pop_back();
                    result = std::string(data.begin(), data.end());
                } else if (type == REG_DWORD && data.size() == 4) {
                    // Lowest byte first, as SaveSetting writes it: 2C 01 00 00 reads as 300. The
                    // top byte is cast before the shift so that a value of 0x80 or more does not
                    // run into the sign bit of an int.
                    uint32_t bits = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
                    result = static_cast<int32_t>(bits);
                } else if (type == REG_BINARY) {
                    result = std::move(data);
                }
            }
        }
    }
    // Still unset when the key or value is missing, a query failed, the type is not handled, or a
    // REG_DWORD is not four bytes long.
    if (std::holds_alternative<std::monostate>(result)) return DEFAULT;
    // A stored empty text reads as DEFAULT, so a caller cannot tell it from a missing value. A
    // stored number 0 is returned as 0.
    if (const auto* text = std::get_if<std::string>(&result); text && text->empty()) return DEFAULT;
    return result;
}

void clsRegistry::SaveSetting(const std::string& appname, const std::string& section, const std::string& key,
                              const SettingValue& setting, int32_t* lValueType) const
{
    // lValueType works both ways: a nonzero value forces the type, and zero asks for a choice by
    // content and receives the type chosen. It is filled in before the key is created, so it says
    // nothing about whether the save worked.
    int32_t type = lValueType ? *lValueType : 0;
    if (type == 0) type = IsNumericSetting(setting) ? REG_DWORD : REG_SZ;
    if (lValueType) *lValueType = type;
    KeyCloser created;
    if (RegCreateKeyEx(RootKey, KeyPath(appname, section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       kSettingsAccess, nullptr, &created.key, nullptr) != ERROR_SUCCESS)
        return;
    if (type == static_cast<int32_t>(REG_SZ)) {
        std::string text = SettingText(setting);
        // The size includes the terminating NUL, which GetSetting drops again.
        RegSetValueEx(created.key, key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
    } else if (type == static_cast<int32_t>(REG_BINARY)) {
        std::vector<uint8_t> bytes;
        if (const auto* b = std::get_if<std::vector<uint8_t>>(&setting)) bytes = *b;
        else {
            // A text or number saved as REG_BINARY becomes its characters without a NUL;
            // GetSetting then returns bytes, not text.
            std::string text = SettingText(setting);
            bytes.assign(text.begin(), text.end());
        }
        RegSetValueEx(created.key, key.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else if (type == static_cast<int32_t>(REG_DWORD)) {
        // Negative numbers keep their bit pattern: -1 is written as FF FF FF FF and reads back as
        // -1.
        uint32_t bits = static_cast<uint32_t>(RoundedNumberOf(setting));
        BYTE data[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
                        static_cast<BYTE>(bits >> 24)};
        RegSetValueEx(created.key, key.c_str(), 0, REG_DWORD, data, 4);
    }
}

void clsRegistry::DeleteSetting(const std::string& appname, const std::string& section, const std::string& key) const
{
    // An empty key means the whole section: it is removed with everything below it, starting from
    // the application's key.
    if (key.empty()) {
        KeyCloser opened;
        if (RegOpenKeyEx(RootKey, KeyPath(appname, {}).c_str(), 0, kSettingsAccess | DELETE, &opened.key) ==
            ERROR_SUCCESS)
            RegDeleteTree(opened.key, section.c_str());
        return;
    }
    KeyCloser opened;
    if (RegOpenKeyEx(RootKey, KeyPath(appname, section).c_str(), 0, kSettingsAccess, &opened.key) == ERROR_SUCCESS)
        RegDeleteValue(opened.key, key.c_str());
}

std::string SettingText(const SettingValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
    // Bytes and an unset value have no text form and give "".
    return {};
}

namespace {
clsRegistry ToolkitArea()
{
    // Built anew for each call; only the prefix differs from a default clsRegistry, so the toolkit
    // functions share the reading and writing rules above.
    clsRegistry area;
    area.KeyPrefix = kToolkitSettingsKey;
    return area;
}
} // namespace

std::string GetToolkitSetting(const std::string& appname, const std::string& section, const std::string& key,
                              const std::string& defaultText)
{
    // A value stored as a number comes back as its decimal text, for example 300 as "300".
    return SettingText(ToolkitArea().GetSetting(appname, section, key, defaultText));
}

void SaveToolkitSetting(const std::string& appname, const std::string& section, const std::string& key,
                        const std::string& value)
{
    // The type is forced because a text such as "12" would otherwise be stored as a number.
    int32_t type = REG_SZ;
    ToolkitArea().SaveSetting(appname, section, key, value, &type);
}

void DeleteToolkitSetting(const std::string& appname, const std::string& section, const std::string& key)
{
    // Without this test an empty key would delete the whole section.
    if (!key.empty()) ToolkitArea().DeleteSetting(appname, section, key);
}

} // namespace qlt
