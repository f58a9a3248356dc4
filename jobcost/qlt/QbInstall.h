// Finding the accounting package's installations in the registry, and the launch settings.
//
// The package records each installation as a key below Software\Intuit\QuickBooks with a "Path"
// value (the program) and usually a "Product" value (its name). The search walks that tree under
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE and writes what it keeps into the installation list, a
// small tagged text that the chooser reads back. A key with a "Path" value is a leaf: its subkeys
// are never visited.
//
// Everything read here is outside input that ends up started as a program, so a path is kept
// only when its file name (after the last separator) is exactly the expected bare name, without
// regard to case. Keys and values that cannot be read are skipped: the search never fails, it
// only finds fewer installations. Every key opened here is closed again.
#pragma once

#include "jobcost/qlt/clsRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlt {

// The launch settings: HKEY_CURRENT_USER\Software\Tolvane\Quillet\LaunchQB.
inline constexpr char kLaunchAppName[] = "Software\\Tolvane\\Quillet";
inline constexpr char kLaunchSection[] = "LaunchQB";
inline constexpr char kLaunchKey[] = "Software\\Tolvane\\Quillet\\LaunchQB";
inline constexpr char kDefaultQbExeName[] = "qbw32.exe";
// Where the package records its installations.
inline constexpr char kQbInstallRoot[] = "Software\\Intuit\\QuickBooks";

// The settings class set up for the launch settings (HKEY_CURRENT_USER, no key prefix).
clsRegistry LaunchSettings();

// One installation: the text of its regKey element, the program path and the product name.
struct QbInstallation {
    std::string RegKey;
    std::string Path;
    std::string ProductName;
    bool operator==(const QbInstallation&) const = default;
};

// --- Registry routines ----------------------------------------------------------------------
using platform::registry::HKEY;

// True when the key opens for reading its values.
bool RegKeyPresent(HKEY root, const std::string& keyPath);
// The value (a text or a 32-bit number), or no value when the key or value is missing, of another
// type, or an empty text.
SettingValue GetRegValue(HKEY root, const std::string& keyPath, const std::string& valueName);
// Reads one value of an open key into value: 0 on success, the registry's code when the value
// cannot be asked for, -1 for a type other than a text or a 32-bit number.
int32_t QueryRegValue(HKEY key, const std::string& valueName, SettingValue& value);
// The names of the key's direct subkeys in enumeration order; false when it has none or does not
// open.
bool ListSubKeyNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names);
// The name of a predefined root ("HKEY_LOCAL_MACHINE"); empty for any other handle.
std::string HKeyName(HKEY root);

// --- The search ----------------------------------------------------------------------------
// Appends every supported installation at or below keyPath to list.
void ListQbInstallations(HKEY root, const std::string& keyPath, std::string& list);
// True when the path's file name is the expected name (ExpectedExeFileName, which is written as
// "qbw32.exe" the first time it is found missing or empty), without regard to case.
bool IsExpectedQbExe(const std::string& path);
// True when the key lies below Software\Intuit\QuickBooks\ with a version of at least 10.
bool IsSupportedQbVersionKey(const std::string& keyPath);

// --- The installation list -----------------------------------------------------------------
// One entry of the list (without a separator).
std::string InstallListEntry(const std::string& regKey, const std::string& path, const std::string& product);

// An element found by ReadTag: its value and where it starts and ends, counting from 1.
struct TagMatch {
    bool found = false;
    std::string value;
    size_t start = 0;
    size_t end = 0;
};
TagMatch ReadTag(const std::string& tag, const std::string& text, size_t startPosition);
// The next complete entry at or after position; position moves to its closing "</qbInstall>".
bool ReadNextInstallation(const std::string& list, size_t& position, QbInstallation& installation);
std::vector<QbInstallation> ParseInstallList(const std::string& list);

} // namespace qlt
