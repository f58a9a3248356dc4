// The registry and INI profile files.
//
// Names: everything lives in namespace platform::registry and keeps the Win32 names and
// argument orders (RegOpenKeyEx, RegQueryValueEx, HKEY_LOCAL_MACHINE, REG_SZ, KEY_READ, ...);
// callers write `using namespace platform::registry;` or qualify the names. Texts are
// Windows-1252 bytes; the "A" forms are the only forms.
//
// Storage: each root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT) is one SQLite
// database (<root>.db) in the registry folder: $TOLVANE_REGISTRY, or
// $XDG_CONFIG_HOME/tolvane/registry ($HOME/.config/tolvane/registry). Every call reads or writes
// the database, and each call that changes something is one transaction, so several processes
// share one root, each sees the others' changes at its next call, and a crash leaves a call
// done or not done. A root whose database or folder is not writable (permission bits, or the
// system refusing) is read-only: opening or creating a key with write rights there gives
// ERROR_ACCESS_DENIED. A file there that is not a registry database gives ERROR_BADDB and is
// left alone. regtext.h reads and writes the REGEDIT4 text of keys.
//
// Limits, refused up front with ERROR_INVALID_PARAMETER (ERROR_FILE_NOT_FOUND when opening):
// key names of 255 characters, value names of 16,383, keys 512 levels deep, and 16 MiB of data
// in one value.
//
// Errors are Win32 codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ...), as Windows returns them.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Value types, numbered as Windows numbers them.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* className,
                       DWORD options, REGSAM access, const void* security, PHKEY result,
                       DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
// Writes the root's recent changes into its database file (a checkpoint). Other calls do not
// wait for the disk: a crash keeps the database whole, a power loss may lose the last changes.
LSTATUS RegFlushKey(HKEY key);

// data may be null to ask for the size; a buffer too small gives ERROR_MORE_DATA with the size
// needed in *dataSize. A null or empty name is the key's default value.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                        DWORD* dataSize);
LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                      DWORD dataSize);
LSTATUS RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as Windows does).
LSTATUS RegDeleteKey(HKEY key, const char* subKey);
// Deletes the subkey with everything below it in one change (a null or empty subKey deletes the
// key's values and subkeys but keeps the key).
LSTATUS RegDeleteTree(HKEY key, const char* subKey);

// Values in the order they were first set; subkeys sorted by name without regard to case.
// *nameSize is in characters: on entry the room including the terminating zero, on success the
// length without it. ERROR_NO_MORE_ITEMS past the last index.
LSTATUS RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                     DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved = nullptr,
                     char* className = nullptr, DWORD* classSize = nullptr,
                     void* lastWriteTime = nullptr);
// Any of the out arguments may be null. Lengths are in characters without the terminating zero,
// the longest value's data in bytes.
LSTATUS RegQueryInfoKey(HKEY key, char* className, DWORD* classSize, DWORD* reserved,
                        DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                        DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securityDescriptor,
                        void* lastWriteTime);

// The folder that holds the root databases (created on the first change).
std::string RegistryFolder();

// Whether the store keeps a name exactly as given, so that what a caller checks is what is
// stored: no NUL (a name ends there) and no other control character, within the length limits;
// a key path also without empty parts (a doubled, leading or trailing backslash, which the store
// drops). A name from outside input that fails is refused whole, never cut or mended.
bool KeyPathStoredAsGiven(std::string_view subKey);
bool ValueNameStoredAsGiven(std::string_view valueName);

// --- INI profile files ----------------------------------------------------------------------
// A file name without a folder is looked up in the registry folder (the stand-in for the
// Windows folder). Sections and keys match without regard to case; values have their outer
// blanks and one pair of enclosing quotes removed. Changes replace the file atomically under
// an advisory lock.

// The key's value read as a signed decimal number (leading blanks skipped, digits up to the
// first other character); default when the key is missing or holds no number.
UINT GetPrivateProfileInt(const char* appName, const char* keyName, int defaultValue,
                          const char* fileName);
// Windows semantics: appName null lists the section names, keyName null lists the section's
// keys (each terminated by a zero, the list by a second zero); the result is cut to fit size
// and the count of characters copied (without the final zero) returned: size - 1 when a value
// was cut, size - 2 when a list was. The default (null read as "") loses its trailing blanks.
DWORD GetPrivateProfileString(const char* appName, const char* keyName, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName);
// keyName null deletes the section, value null deletes the key. FALSE when the file cannot be
// written.
BOOL WritePrivateProfileString(const char* appName, const char* keyName, const char* value,
                               const char* fileName);

// --- The application's settings ----------------------------------------------------------
// What the framework's application object keeps for its settings: a registry key name (the
// maker) and a profile name (the program). With a registry key, the settings live under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>; without one, in the INI
// file named by the profile name. Each program or plug-in module owns one.
class AppProfile {
public:
    explicit AppProfile(std::string profileName = {}, std::string registryKey = {});
    virtual ~AppProfile();
    AppProfile(const AppProfile&) = delete;
    AppProfile& operator=(const AppProfile&) = delete;

    void SetRegistryKey(const std::string& registryKey) { m_registryKey = registryKey; }
    void SetProfileName(const std::string& profileName) { m_profileName = profileName; }
    const std::string& RegistryKeyName() const { return m_registryKey; }
    const std::string& ProfileName() const { return m_profileName; }

    // HKEY_CURRENT_USER\Software\<registry key>\<profile name>, created when missing; the caller
    // closes it. Null without a registry key or on failure.
    HKEY GetAppRegistryKey() const;
    HKEY GetSectionKey(const std::string& section) const;

    UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const char* defaultValue = nullptr) const;
    BOOL WriteProfileInt(const std::string& section, const std::string& entry, int value) const;
    // entry null deletes the whole section, value null deletes the entry.
    BOOL WriteProfileString(const std::string& section, const char* entry, const char* value) const;

    // The process's application: the first profile made, unless another was made current.
    static AppProfile* Current();
    static void SetCurrent(AppProfile* profile);

private:
    std::string m_profileName;
    std::string m_registryKey;
};

} // namespace platform::registry
