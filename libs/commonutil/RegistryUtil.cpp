/*
 * Reads and writes program settings, copies, exports and deletes whole registry trees, finds the
 * library behind a COM ProgID, and reads version records of files. The machine settings live under
 * HKEY_LOCAL_MACHINE\software\<RegistryKeyName()>\<ProfileName()>\<section>, or in the INI file
 * named by ProfileName() when RegistryKeyName() is empty; the four profile methods make that
 * choice at their start. In the registry case each of them opens the section key through
 * GetMachineSectionKey, does one read or write and closes the key again, so no handle outlives a
 * call. The tree functions call themselves for subkeys and stop at the first error. The string
 * array functions go through the current AppProfile instead of the machine store.
 */
#include "libs/commonutil/RegistryUtil.h"

#include "platform/process/process.h"
#include "platform/version/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

using namespace platform::registry;

namespace {

// Section keys are created on first use, which needs KEY_CREATE_SUB_KEY on their parents;
// KEY_SET_VALUE covers both writing and deleting values.
constexpr REGSAM kReadWrite = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Creates or opens subKey with rights, falling back to read-only when access is refused.
HKEY CreateWithFallback(HKEY parent, const char* subKey, REGSAM& rights)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // rights is both input and output: after a refusal it stays KEY_READ, so a caller that passes
    // the same variable on asks for no more on the keys below.
    LSTATUS s = RegCreateKeyEx(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &key, &disposition);
    if (s == ERROR_ACCESS_DENIED && rights != KEY_READ) {
        rights = KEY_READ;
        s = RegCreateKeyEx(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &key, &disposition);
    }
    return s == ERROR_SUCCESS ? key : nullptr;
}

} // namespace

// Walks down software, RegistryKeyName() and ProfileName(), creating levels that are missing. The
// caller owns the returned key and must close it; null means that some level could not be opened.
HKEY CMachineRegistryApp::GetMachineAppRegistryKey() const
{
    // One variable serves all three levels, so a read-only software key makes the levels below it
    // read-only as well.
    REGSAM rights = kReadWrite;
    // Windows always has HKEY_LOCAL_MACHINE\software; a fresh registry here may not.
    HKEY software = CreateWithFallback(HKEY_LOCAL_MACHINE, "software", rights);
    if (!software) return nullptr;
    HKEY maker = CreateWithFallback(software, RegistryKeyName().c_str(), rights);
    HKEY app = nullptr;
    if (maker) {
        DWORD disposition = 0;
        if (RegCreateKeyEx(maker, ProfileName().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &app,
                           &disposition) != ERROR_SUCCESS)
            app = nullptr;
        // An open key does not depend on its parent's handle, so maker and software can be closed
        // while app is handed out.
        RegCloseKey(maker);
    }
    RegCloseKey(software);
    return app;
}

// Opens or creates the section below the program's key; the caller closes the result. Because of
// the read-only fallback, a non-null key does not promise that a write will succeed.
HKEY CMachineRegistryApp::GetMachineSectionKey(const std::string& section) const
{
    HKEY app = GetMachineAppRegistryKey();
    if (!app) return nullptr;
    // Starts again from full rights, since the section may grant more or less than the keys above
    // it.
    REGSAM rights = kReadWrite;
    HKEY key = CreateWithFallback(app, section.c_str(), rights);
    RegCloseKey(app);
    return key;
}

// Negative numbers come back as their unsigned 32-bit pattern, so a stored "-12" returns
// 4294967284, which a cast to int turns into -12 again. A missing key or value gives defaultValue
// converted in the same way.
UINT CMachineRegistryApp::GetMachineProfileInt(const std::string& section, const std::string& entry,
                                               int defaultValue) const
{
    if (RegistryKeyName().empty())
        return platform::registry::GetPrivateProfileInt(section.c_str(), entry.c_str(), defaultValue,
                                                        ProfileName().c_str());
    HKEY key = GetMachineSectionKey(section);
    if (!key) return static_cast<UINT>(defaultValue);
    // The value's type decides: a REG_DWORD is the number, a text gives its leading decimal
    // number (so a switch stored as "0" reads as 0, not as the bytes of "0"), anything else the
    // default.
    DWORD type = 0, size = 0;
    // With no data buffer the query reports only type and size; the second query then fills a
    // buffer of exactly that size.
    LSTATUS s = RegQueryValueEx(key, entry.c_str(), nullptr, &type, nullptr, &size);
    std::string data;
    if (s == ERROR_SUCCESS && (type == REG_DWORD || type == REG_SZ || type == REG_EXPAND_SZ)) {
        data.resize(size);
        s = RegQueryValueEx(key, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    if (s != ERROR_SUCCESS) return static_cast<UINT>(defaultValue);
    if (type == REG_DWORD && size == 4) return platform::ReadLE32(reinterpret_cast<const BYTE*>(data.data()));
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Registry text need not end in a NUL, so the length stops at the first NUL or at the
        // stored size, whichever comes first.
        std::string text(data.c_str(), strnlen(data.c_str(), std::min<size_t>(size, data.size())));
        size_t i = text.find_first_not_of(" \t");
        if (i == std::string::npos) return static_cast<UINT>(defaultValue);
        bool negative = text[i] == '-';
        if (text[i] == '-' || text[i] == '+') ++i;
        // At least one digit must follow the optional sign: "-", "+x" and "abc" give the default,
        // while " 42abc" passes and reads as 42.
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return static_cast<UINT>(defaultValue);
        // Unsigned arithmetic keeps an overlong number well defined: it wraps modulo 2^32, so
        // "4294967297" reads as 1.
        uint32_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10u + static_cast<uint32_t>(text[i] - '0');
        return negative ? 0u - value : value;
    }
    return static_cast<UINT>(defaultValue);
}

// The default stands in only when the key or value cannot be read; a value stored as empty text
// returns empty text. A null defaultValue counts as "".
std::string CMachineRegistryApp::GetMachineProfileString(const std::string& section, const std::string& entry,
                                                         const char* defaultValue) const
{
    if (RegistryKeyName().empty()) {
        // The INI branch works with a fixed buffer, so text from there is limited to 4095
        // characters; the registry branch sizes its buffer to the value.
        std::vector<char> buf(4096);
        platform::registry::GetPrivateProfileString(section.c_str(), entry.c_str(), defaultValue ? defaultValue : "",
                                                    buf.data(), static_cast<DWORD>(buf.size()), ProfileName().c_str());
        return buf.data();
    }
    std::string fallback = defaultValue ? defaultValue : "";
    HKEY key = GetMachineSectionKey(section);
    if (!key) return fallback;
    DWORD type = 0, size = 0;
    LSTATUS s = RegQueryValueEx(key, entry.c_str(), nullptr, &type, nullptr, &size);
    std::string data;
    if (s == ERROR_SUCCESS) {
        data.resize(size);
        s = RegQueryValueEx(key, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    if (s != ERROR_SUCCESS) return fallback;
    return std::string(data.c_str(), strnlen(data.c_str(), std::min<size_t>(size, data.size())));
}

// The INI store keeps the number as decimal text, the registry as a REG_DWORD;
// GetMachineProfileInt reads back either form.
BOOL CMachineRegistryApp::WriteMachineProfileInt(const std::string& section, const std::string& entry, int value) const
{
    if (RegistryKeyName().empty())
        return platform::registry::WritePrivateProfileString(section.c_str(), entry.c_str(),
                                                             std::to_string(value).c_str(), ProfileName().c_str());
    HKEY key = GetMachineSectionKey(section);
    if (!key) return FALSE;
    // The four bytes are written little-endian explicitly, matching ReadLE32 in the reader
    // whatever the processor's byte order.
    BYTE data[4];
    platform::WriteLE32(data, static_cast<uint32_t>(value));
    LSTATUS s = RegSetValueEx(key, entry.c_str(), 0, REG_DWORD, data, 4);
    RegCloseKey(key);
    return s == ERROR_SUCCESS;
}

// A null value deletes the entry instead of writing it. In the registry case, deleting an entry
// that does not exist returns FALSE, because the delete reports an error.
BOOL CMachineRegistryApp::WriteMachineProfileString(const std::string& section, const char* entry,
                                                    const char* value) const
{
    if (RegistryKeyName().empty())
        return platform::registry::WritePrivateProfileString(section.c_str(), entry, value, ProfileName().c_str());
    // A null entry is passed on only to the INI store above; the registry branch refuses it before
    // a section key gets created.
    if (!entry) return FALSE;
    HKEY key = GetMachineSectionKey(section);
    if (!key) return FALSE;
    LSTATUS s;
    if (!value)
        s = RegDeleteValue(key, entry);
    else
        s = RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
    return s == ERROR_SUCCESS;
}

// Returns a text value as it is and a REG_DWORD as signed decimal, so 0xFFFFFFFF gives "-1". A
// missing key, a missing value and any other type all give empty text, so the caller cannot tell
// these from a stored empty string.
std::string GetRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, const char*)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    std::string text;
    if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS) {
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                text.assign(data.c_str(), strnlen(data.c_str(), size));
            } else if (type == REG_DWORD && size == 4) {
                text = std::to_string(static_cast<int32_t>(platform::ReadLE32(reinterpret_cast<const uint8_t*>(data.data()))));
            }
        }
    }
    RegCloseKey(key);
    return text;
}

// Reads prefix0, prefix1 and so on until the first entry that is missing or empty. An empty string
// therefore ends the list: {"a", "", "c"} once saved loads as {"a"}. If reading throws, array
// keeps the entries read so far and E_FAIL is returned.
HRESULT LoadRegistryStringArray(const std::string& section, const std::string& prefix, std::vector<std::string>& array)
{
    array.clear();
    AppProfile* app = AppProfile::Current();
    if (!app) return E_FAIL;
    try {
        for (int i = 0;; ++i) {
            std::string text = app->GetProfileString(section, prefix + std::to_string(i), "");
            if (text.empty()) break;
            array.push_back(std::move(text));
        }
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

// Replaces the whole section, not just the entries with this prefix, so the section must hold
// nothing else worth keeping. Entries are numbered from 0 without gaps, as LoadRegistryStringArray
// expects.
HRESULT SaveRegistryStringArray(const std::string& section, const std::string& prefix,
                                const std::vector<std::string>& array)
{
    AppProfile* app = AppProfile::Current();
    if (!app) return E_FAIL;
    try {
        if (app->RegistryKeyName().empty()) {
            // The INI store: the old section goes, or longer old lists would show through.
            app->WriteProfileString(section, nullptr, nullptr);
        } else {
            // The deletion bypasses AppProfile, so this path must match the place where
            // WriteProfileString keeps the section.
            std::string path = "Software\\" + app->RegistryKeyName() + "\\" + app->ProfileName() + "\\" + section;
            LSTATUS s = RegDeleteKey(HKEY_CURRENT_USER, path.c_str());
            // A section that does not exist yet is the normal state before a first save. Any other
            // failure returns before an entry is written, so new entries are not mixed with a
            // longer old list.
            if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(s);
        }
        for (size_t i = 0; i < array.size(); ++i)
            app->WriteProfileString(section, (prefix + std::to_string(i)).c_str(), array[i].c_str());
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

// Deletes the key with everything below it, depth first, because RegDeleteKey does not remove a
// key that still has subkeys. On an error it stops, and what was deleted up to then stays deleted.
LONG ZapRegistrySettings(HKEY root, const std::string& subKey)
{
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key);
    if (s != ERROR_SUCCESS) return s;
    DWORD subkeys = 0;
    s = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
    // Counts down because each deletion shifts the later subkeys: with three subkeys the indexes
    // are 2, 1, 0, and none of them moves before its turn. Counting up would skip every second
    // key.
    for (DWORD i = subkeys; s == ERROR_SUCCESS && i > 0; --i) {
        char name[256];
        DWORD size = sizeof name;
        s = RegEnumKeyEx(key, i - 1, name, &size);
        if (s == ERROR_SUCCESS) s = ZapRegistrySettings(key, name);
    }
    RegCloseKey(key);
    if (s != ERROR_SUCCESS) return s;
    return RegDeleteKey(root, subKey.c_str());
}

// Copies the values of a key, then its subkeys. With overwrite off, values already in the target
// stay, except that emptyAsMissing lets an empty REG_SZ be replaced. These two flags govern this
// key's own values; subkeys are merged under fixed flags.
LONG CopyRegistrySettings(HKEY sourceRoot, const std::string& sourceSubKey, HKEY targetRoot,
                          const std::string& targetSubKey, BOOL overwrite, BOOL emptyAsMissing, BOOL clearFirst)
{
    if (clearFirst) ZapRegistrySettings(targetRoot, targetSubKey);
    HKEY source = nullptr, target = nullptr;
    LSTATUS s = RegOpenKeyEx(sourceRoot, sourceSubKey.c_str(), 0, KEY_READ, &source);
    if (s != ERROR_SUCCESS) return s;
    DWORD disposition = 0;
    s = RegCreateKeyEx(targetRoot, targetSubKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &target, &disposition);
    if (s != ERROR_SUCCESS) {
        RegCloseKey(source);
        return s;
    }
    // Remembered for the error path: only a key that this call created may be removed again, since
    // an existing one may hold older settings.
    bool created = disposition == REG_CREATED_NEW_KEY;

    for (DWORD i = 0; s == ERROR_SUCCESS; ++i) {
        char name[256];
        BYTE data[2048];
        // Both sizes are overwritten by each RegEnumValue call, so they must be reset on every
        // pass. A value of more than 2048 bytes makes the call fail and ends the copy with that
        // error.
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        s = RegEnumValue(source, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (s == ERROR_NO_MORE_ITEMS) {
            s = ERROR_SUCCESS;
            break;
        }
        if (s != ERROR_SUCCESS) break;
        if (!overwrite) {
            DWORD existingType = 0, existingSize = 0;
            // Empty text is stored as its NUL alone or as no bytes at all, hence a size of at most
            // 1.
            if (RegQueryValueEx(target, name, nullptr, &existingType, nullptr, &existingSize) == ERROR_SUCCESS &&
                !(emptyAsMissing && existingType == REG_SZ && existingSize <= 1))
                continue;
        }
        s = RegSetValueEx(target, name, 0, type, data, dataSize);
    }
    for (DWORD i = 0; s == ERROR_SUCCESS; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        s = RegEnumKeyEx(source, i, name, &nameSize);
        if (s == ERROR_NO_MORE_ITEMS) {
            s = ERROR_SUCCESS;
            break;
        }
        // The open handles serve as the new roots, so source and target descend in step by the
        // same subkey name.
        if (s == ERROR_SUCCESS) s = CopyRegistrySettings(source, name, target, name, FALSE, TRUE, FALSE);
    }
    RegCloseKey(source);
    RegCloseKey(target);
    // Everything below a key this call created was created by it too.
    if (s != ERROR_SUCCESS && created) ZapRegistrySettings(targetRoot, targetSubKey);
    return s;
}

namespace {

// Appends the key's heading, its values and then its subkeys to text. A key that is not there is
// noted in the text and counts as success.
LSTATUS ExportKey(const std::string& rootName, HKEY root, const std::string& subKey, std::string& text)
{
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key);
    if (s == ERROR_FILE_NOT_FOUND) {
        text += "[" + rootName + "\\" + subKey + "] -- not found\n";
        return ERROR_SUCCESS;
    }
    if (s != ERROR_SUCCESS) return s;
    text += "[" + rootName + "\\" + subKey + "]\n";
    for (DWORD i = 0; s == ERROR_SUCCESS; ++i) {
        char name[256];
        // One byte more than the size offered to RegEnumValue, so that a full 2048-byte text can
        // still be given its closing NUL below.
        BYTE data[2049];
        DWORD nameSize = sizeof name, dataSize = 2048, type = 0;
        s = RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (s == ERROR_NO_MORE_ITEMS) {
            s = ERROR_SUCCESS;
            break;
        }
        if (s != ERROR_SUCCESS) break;
        char line[64];
        if (strcasecmp(name, "Password") == 0) {
            // Dumps go to support: a stored password never appears in one.
            text += "\"" + std::string(name) + "\"=(hidden)\n";
        } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
            data[dataSize] = 0;
            text += "\"" + std::string(name) + "\"=\"" + reinterpret_cast<const char*>(data) + "\"\n";
        } else if (type == REG_DWORD && dataSize == 4) {
            // Shown in hex and as signed decimal: the bytes FF FF FF FF give "=dword:ffffffff
            // (-1)". The cast through int32_t produces the sign where long has 64 bits.
            uint32_t v = platform::ReadLE32(data);
            std::snprintf(line, sizeof line, "=dword:%lx (%ld)\n", static_cast<unsigned long>(v),
                          static_cast<long>(static_cast<int32_t>(v)));
            text += "\"" + std::string(name) + "\"" + line;
        } else {
            std::snprintf(line, sizeof line, " = Unsupported Type (%d)\n", static_cast<int>(type));
            text += "\"" + std::string(name) + "\"" + line;
        }
    }
    for (DWORD i = 0; s == ERROR_SUCCESS; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        s = RegEnumKeyEx(key, i, name, &nameSize);
        if (s == ERROR_NO_MORE_ITEMS) {
            s = ERROR_SUCCESS;
            break;
        }
        if (s == ERROR_SUCCESS) {
            text += "\n";
            // The key's own name joins the root name so that headings show the full path: root
            // "HKCU" with subKey "Software" and child "Demo" prints [HKCU\Software\Demo].
            s = ExportKey(rootName + "\\" + subKey, key, name, text);
        }
    }
    RegCloseKey(key);
    return s;
}

} // namespace

// Returns either the complete dump or, on an error, empty text with the code in error. A key that
// was not found leaves error at ERROR_SUCCESS and gives the "not found" line.
std::string ExportRegistrySettings(const std::string& rootName, HKEY root, const std::string& subKey, LONG& error)
{
    std::string text;
    error = ExportKey(rootName, root, subKey, text);
    if (error != ERROR_SUCCESS) text.clear();
    return text;
}

namespace {

// The default value of HKCR\path (or, when it has none, the value fallbackName) as REG_SZ text
// of at most 511 characters.
bool ReadServerText(const std::string& path, const char* fallbackName, std::string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buf[512];
    DWORD size = sizeof buf, type = 0;
    // A null value name asks for the key's default value. Text too long for buf makes the query
    // fail, so the result is false and not a shortened path.
    LSTATUS s = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    if (s == ERROR_FILE_NOT_FOUND && fallbackName) {
        // The first query may have changed size, so the full capacity is restored before the
        // second attempt.
        size = sizeof buf;
        s = RegQueryValueEx(key, fallbackName, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    }
    RegCloseKey(key);
    if (s != ERROR_SUCCESS || type != REG_SZ) return false;
    text.assign(buf, strnlen(buf, size));
    return true;
}

} // namespace

// Follows two registry links under HKEY_CLASSES_ROOT: <progId>\CLSID gives the class id, and
// CLSID\<class id>\InprocServer32 gives the library path. path is set only when both are found.
HRESULT ProgIdtoInprocServerPath(const std::string& progId, std::string& path)
{
    std::string clsid, server;
    if (progId.empty() || !ReadServerText(progId + "\\CLSID", nullptr, clsid)) return E_FAIL;
    if (!ReadServerText("CLSID\\" + clsid + "\\InprocServer32", "InprocServer32", server)) return E_FAIL;
    path = server;
    return S_OK;
}

// For callers that need no error code: a failed lookup gives empty text.
std::string ProgIdtoInprocServerPath(const std::string& progId)
{
    std::string path;
    return ProgIdtoInprocServerPath(progId, path) == S_OK ? path : std::string();
}

std::string CStringFromCLSID(const CLSID& clsid) { return platform::GuidToString(clsid); }

// Empty text and text that does not parse both give GUID_NULL, so a caller can test for that one
// value.
CLSID CLSIDFromCString(const std::string& text)
{
    if (text.empty()) return GUID_NULL;
    auto parsed = platform::ParseGuid(text);
    return parsed ? *parsed : GUID_NULL;
}

std::string GuidToBSTR(const CLSID& clsid) { return platform::GuidToString(clsid); }

// Both output numbers are left untouched on failure. Only the first 260 characters of path are
// used.
BOOL GetVersionInfoOfFile(const std::string& path, DWORD& mostSignificant, DWORD& leastSignificant)
{
    platform::version::VersionRecord record;
    if (!platform::version::ReadVersionRecord(platform::ResolvePathNoCase(platform::NativePath(path.substr(0, 260))),
                                              record))
        return FALSE;
    mostSignificant = record.fileVersionMS;
    leastSignificant = record.fileVersionLS;
    return TRUE;
}

// Unlike the numeric form, this one clears its output on failure, so no earlier text is left in
// it.
BOOL GetVersionInfoStringOfFile(const std::string& path, std::string& text)
{
    DWORD ms = 0, ls = 0;
    if (!GetVersionInfoOfFile(path, ms, ls)) {
        text.clear();
        return FALSE;
    }
    text = platform::version::FormatVersion(ms, ls);
    return TRUE;
}

bool GetVersionCommentOfFile(const std::string& path, std::string& text)
{
    platform::version::VersionRecord record;
    if (!platform::version::ReadVersionRecord(platform::ResolvePathNoCase(platform::NativePath(path)), record))
        return false;
    // The comment may be stored in either of two string blocks. Both are asked, and the second
    // one's text wins when both have it.
    bool found = record.QueryString("\\StringFileInfo\\040904E4\\Comments", text);
    // The query must stand to the left of ||; the other way round, a hit in the first block would
    // skip it.
    found = record.QueryString("\\StringFileInfo\\040904B0\\Comments", text) || found;
    return found;
}

namespace {

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A library named as Windows names it: a path, or a bare name beside the program; "Name.dll"
// is also found as "libName.so".
std::string FindLibrary(const std::string& name)
{
    // For example, "Plug.dll" is looked for as Plug.dll in the program's folder and then as
    // libPlug.so there. A name with a folder part is searched in that folder only. Empty text
    // means that neither file exists.
    std::string path = platform::NativePath(name);
    if (path.find('/') == std::string::npos) path = platform::process::ProgramFolder() + "/" + path;
    std::string resolved = platform::ResolvePathNoCase(path);
    if (IsFile(resolved)) return resolved;
    size_t slash = path.find_last_of('/');
    std::string file = path.substr(slash + 1);
    // Requires more than four characters, so a bare ".dll" is not turned into "lib.so".
    if (file.size() > 4 && platform::EqualNoCase(std::string_view(file).substr(file.size() - 4), ".dll")) {
        resolved = platform::ResolvePathNoCase(path.substr(0, slash + 1) + "lib" + file.substr(0, file.size() - 4) + ".so");
        if (IsFile(resolved)) return resolved;
    }
    return {};
}

} // namespace

// Packs the major version into the high 16 bits and the minor into the low 16, so 6.10 is
// 0x0006000A. Returns 0 when the library or its version record cannot be found, which compares
// below every real version.
DWORD GetDllVersion(const std::string& libraryName)
{
    // Windows components are answered as a current system has them.
    std::string base = platform::NativePath(libraryName);
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    base = base.substr(base.find_last_of('/') + 1);
    if (platform::EqualNoCase(base, "comctl32.dll")) return (6u << 16) | 10u;
    if (platform::EqualNoCase(base, "shell32.dll")) return (6u << 16) | 1u;
    std::string file = FindLibrary(libraryName);
    platform::version::VersionRecord record;
    if (file.empty() || !platform::version::ReadVersionRecord(file, record)) return 0;
    return (record.fileVersionMS & 0xFFFF0000u) | (record.fileVersionMS & 0xFFFFu);
}

// Because the major version sits in the high bits, a plain comparison orders versions correctly:
// against the fixed 6.10, a request for 5.82 (0x00050052) is met and one for 6.11 is not.
BOOL IsCommonControlsVersionOrLater(DWORD packedVersion) { return GetDllVersion("comctl32.dll") >= packedVersion; }
