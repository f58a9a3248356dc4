// The installation search over the registry stand-in.
#include "jobcost/qlt/QbInstall.h"
#include "jobcost/qlt/KeyCloser.h"

#include "libs/commonutil/ProgramPaths.h"

#include <cctype>

namespace qlt {

using namespace platform::registry;

namespace {

// Reading the tree needs read rights only; asking for write rights as well would lose every
// installation recorded in a root the user may not change (the machine root usually).
constexpr REGSAM kSearchAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

// Removes spaces only; tabs and line breaks stay. A text of nothing but spaces becomes empty.
std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The leading decimal number of a text, read as a number literal is: digits with at most one
// decimal point, up to the first other character; 0 without digits.
double LeadingNumber(const std::string& text)
{
    // A scale of 0 means that no decimal point has been seen. For "12.5\x" whole goes 1, 12, then
    // the point sets scale to 1, the 5 adds 5 * 0.1, and the backslash ends the number at 12.5. A
    // second point ends it too.
    double whole = 0, scale = 0;
    for (char c : text) {
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            if (scale == 0) {
                whole = whole * 10 + (c - '0');
            } else {
                scale /= 10;
                whole += (c - '0') * scale;
            }
        } else {
            break;
        }
    }
    return whole;
}

// When the setting is empty the default name is used and also saved, so this lookup can write to
// the registry.
std::string ExpectedQbExeName()
{
    std::string name = SettingText(GetRegValue(HKEY_CURRENT_USER, kLaunchKey, program_paths::kAccountingProgramName.value));
    if (name.empty()) {
        name = kDefaultQbExeName;
        int32_t type = REG_SZ;
        LaunchSettings().SaveSetting(kLaunchAppName, kLaunchSection, "ExpectedExeFileName", name, &type);
    }
    return name;
}

} // namespace

clsRegistry LaunchSettings()
{
    clsRegistry settings;
    settings.RootKey = HKEY_CURRENT_USER;
    settings.KeyPrefix.clear();
    return settings;
}

// A key that exists but may not be opened for reading counts as absent.
bool RegKeyPresent(HKEY root, const std::string& keyPath)
{
    KeyCloser opened;
    return RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &opened.key) == ERROR_SUCCESS;
}

// A missing key, a missing value and a value of an unsupported type all come back as the empty
// SettingValue, so callers cannot tell them apart.
SettingValue GetRegValue(HKEY root, const std::string& keyPath, const std::string& valueName)
{
    KeyCloser opened;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &opened.key) != ERROR_SUCCESS) return {};
    SettingValue value;
    if (QueryRegValue(opened.key, valueName, value) != 0) return {};
    return value;
}

// Returns 0 for a text or a 32-bit number, the registry's own error when the value cannot be asked
// for, and -1 for other types. With 0 the value may still be empty, namely when the data has no
// content or cannot be read.
int32_t QueryRegValue(HKEY key, const std::string& valueName, SettingValue& value)
{
    DWORD type = 0, size = 0;
    // Without a buffer the call gives only the type and the size, which the reads below depend on.
    const LSTATUS asked = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (asked != ERROR_SUCCESS) return asked;
    if (type == REG_SZ) {
        std::vector<uint8_t> data(size);
        DWORD read = size;
        if (size == 0 ||
            RegQueryValueEx(key, valueName.c_str(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS) {
            value = {};
            return 0;
        }
        data.resize(read);
        // Stored text normally includes its closing null: the four bytes of "abc" with its null
        // become three characters. Text with nothing left is stored as the empty SettingValue and
        // not as an empty string, so a blank Path counts as no Path in ListQbInstallations.
        if (!data.empty() && data.back() == 0) data.pop_back();
        if (data.empty()) value = {};
        else value = std::string(data.begin(), data.end());
        return 0;
    }
    if (type == REG_DWORD) {
        BYTE data[4] = {};
        DWORD read = sizeof data;
        if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, data, &read) != ERROR_SUCCESS || read != 4) {
            value = {};
            return 0;
        }
        // The lowest byte comes first: 0A 00 00 00 is 10. The top byte is made unsigned before the
        // shift, since 0x80 or more would overflow a signed int.
        value = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
        return 0;
    }
    return -1;
}

// Returns false when the key cannot be opened or has no subkeys, and names is then left as it was,
// because it is cleared only after these tests.
bool ListSubKeyNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names)
{
    KeyCloser opened;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, kSearchAccess, &opened.key) != ERROR_SUCCESS) return false;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKey(opened.key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr) != ERROR_SUCCESS ||
        count == 0)
        return false;
    names.clear();
    // The longest length reported does not count the closing null, hence the extra character.
    std::vector<char> buffer(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
        // The call replaces size with the length of the name it read, so the full buffer size has
        // to be set again for each key.
        DWORD size = static_cast<DWORD>(buffer.size());
        if (RegEnumKeyEx(opened.key, index, buffer.data(), &size) != ERROR_SUCCESS) break;
        std::string name(buffer.data(), size);
        const size_t first = name.find_first_not_of('\0');
        name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('\0') - first + 1);
        names.push_back(std::move(name));
    }
    return !names.empty();
}

std::string HKeyName(HKEY root)
{
    // The Windows handles of the predefined roots; the registry here holds only three of them.
    switch (reinterpret_cast<uintptr_t>(root)) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000004u: return "HKEY_PERFORMANCE_DATA";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    case 0x80000006u: return "HKEY_DYN_DATA";
    // An unknown root has no name, and the regKey of an entry would then begin with the backslash.
    default: return {};
    }
}

// Searches the tree depth first and appends what it finds to list, so entries from an earlier call
// are kept. A key with a Path is taken as an installation and ends its branch, whether or not it
// passes the two tests; only keys without one are searched further down.
void ListQbInstallations(HKEY root, const std::string& keyPath, std::string& list)
{
    if (!RegKeyPresent(root, keyPath)) return;
    const SettingValue pathValue = GetRegValue(root, keyPath, "Path");
    if (!std::holds_alternative<std::monostate>(pathValue)) {
        const std::string path = SettingText(pathValue);
        const SettingValue productValue = GetRegValue(root, keyPath, "Product");
        // An installation without a Product is listed under its path.
        const std::string product =
            std::holds_alternative<std::monostate>(productValue) ? path : SettingText(productValue);
        if (IsExpectedQbExe(path) && IsSupportedQbVersionKey(keyPath)) {
            if (!list.empty()) list += "\r\n";
            list += InstallListEntry(HKeyName(root) + "\\" + keyPath, path, product);
        }
        return;
    }
    std::vector<std::string> names;
    if (!ListSubKeyNames(root, keyPath, names)) return;
    for (const std::string& name : names) ListQbInstallations(root, keyPath + "\\" + name, list);
}

bool IsExpectedQbExe(const std::string& path)
{
    const std::string expected = ExpectedQbExeName();
    // A name with a folder in it could let the setting pick any program; nothing matches it.
    if (LastSeparator(expected) != std::string::npos || expected == "." || expected == "..") return false;
    // Only the file name counts, without regard to case: C:\Apps\Tool.EXE matches an expected
    // tool.exe, and a path without a folder is compared whole.
    const size_t separator = LastSeparator(path);
    const std::string fileName = separator == std::string::npos ? path : path.substr(separator + 1);
    return Upper(fileName) == Upper(expected);
}

bool IsSupportedQbVersionKey(const std::string& keyPath)
{
    static const std::string kVersionsKey = std::string(kQbInstallRoot) + "\\";
    const size_t at = keyPath.find(kVersionsKey);
    if (at == std::string::npos) return false;
    // Compared as a number, since as text "9" would come after "10". A key continuing with "12.0"
    // gives 12 and passes, "9.0" does not, and a name that starts with a letter gives 0 and is
    // refused.
    return LeadingNumber(keyPath.substr(at + kVersionsKey.size())) >= 10;
}

// ReadNextInstallation looks for exactly these tag names, including their case, so the two must be
// changed together.
std::string InstallListEntry(const std::string& regKey, const std::string& path, const std::string& product)
{
    return "<qbInstall>\r\n<regKey>" + regKey + "</regKey>\r\n<Path>" + path + "</Path>\r\n<Product>" + product +
           "</Product>\r\n</qbInstall>";
}

// Positions count from 1, and a start of 0 is taken as 1. In "x<a>1</a>" the tag a gives the value
// "1", start 2 and end 6, which is where the closing tag begins. Without a match, found stays
// false.
TagMatch ReadTag(const std::string& tag, const std::string& text, size_t startPosition)
{
    TagMatch match;
    if (startPosition == 0) startPosition = 1;
    // Searched without the ">", so that the self-closing form, with or without a blank before the
    // slash, is found as well; it matches with an empty value.
    const std::string open = "<" + tag;
    const size_t p = text.find(open, startPosition - 1);
    if (p == std::string::npos) return match;
    std::string rest = TrimBlanks(text.substr(p + open.size()));
    if (!rest.empty() && rest[0] == '/') {
        const size_t close = text.find("/>", p);
        if (close == std::string::npos) return match;
        match.found = true;
        match.start = p + 1;
        match.end = close + 2; // the position of "/>", plus 1
        return match;
    }
    if (!rest.empty() && rest[0] == '>') rest.erase(0, 1);
    const std::string closing = "</" + tag + ">";
    const size_t q = rest.find(closing);
    if (q == std::string::npos) return match;
    match.found = true;
    match.value = rest.substr(0, q);
    match.start = p + 1;
    match.end = text.find(closing, p) + 1;
    return match;
}

// Position and installation change only on success. The three inner tags are searched within the
// entry's own text, so a tag missing here is not taken from the next entry.
bool ReadNextInstallation(const std::string& list, size_t& position, QbInstallation& installation)
{
    const TagMatch entry = ReadTag("qbInstall", list, position);
    if (!entry.found) return false;
    const TagMatch regKey = ReadTag("regKey", entry.value, 1);
    const TagMatch path = ReadTag("Path", entry.value, 1);
    const TagMatch product = ReadTag("Product", entry.value, 1);
    if (!regKey.found || !path.found || !product.found) return false;
    installation = {regKey.value, path.value, product.value};
    // This points at the closing tag, which the next search for the opening one cannot match
    // because of its slash.
    position = entry.end;
    return true;
}

// Reading stops at the first entry that lacks one of its tags, and later entries are then not
// returned. Each success moves position forward, so the loop ends.
std::vector<QbInstallation> ParseInstallList(const std::string& list)
{
    std::vector<QbInstallation> installations;
    size_t position = 1;
    QbInstallation next;
    while (ReadNextInstallation(list, position, next)) installations.push_back(next);
    return installations;
}

} // namespace qlt
