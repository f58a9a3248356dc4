// Registry, per-machine settings, class-id text and file version helpers.
#pragma once

#include "platform/base/base.h"
#include "platform/registry/registry.h"

#include <string>
#include <vector>

// Gives the application a per-machine settings store beside its per-user one:
// HKEY_LOCAL_MACHINE\software\<registry key>\<profile name>\<section>, or, without a registry
// key, the profile's INI file. The application (or plug-in module) object derives from it.
class CMachineRegistryApp : public platform::registry::AppProfile {
public:
    explicit CMachineRegistryApp(std::string profileName = {}, std::string registryKey = {})
        : AppProfile(std::move(profileName), std::move(registryKey))
    {
    }

    // The profile key, opened (and created when missing) with read and write rights, or read-only
    // when writing is refused; null on failure. The caller closes it.
    platform::registry::HKEY GetMachineAppRegistryKey() const;
    // The section key under the profile key, likewise; the caller closes it.
    platform::registry::HKEY GetMachineSectionKey(const std::string& section) const;

    UINT GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    std::string GetMachineProfileString(const std::string& section, const std::string& entry,
                                        const char* defaultValue = nullptr) const;
    BOOL WriteMachineProfileInt(const std::string& section, const std::string& entry, int value) const;
    // entry null gives FALSE (registry store); value null deletes the entry.
    BOOL WriteMachineProfileString(const std::string& section, const char* entry, const char* value) const;
};

// The value as text: REG_SZ and REG_EXPAND_SZ as stored, REG_DWORD as "%ld"; empty for other
// types and when the key or value cannot be read. The fourth argument is not used.
std::string GetRegistryString(platform::registry::HKEY root, const std::string& subKey,
                              const std::string& valueName, const char* unused = nullptr);

// The current application's profile strings section/prefix0, prefix1, ... up to the first empty
// or missing one.
HRESULT LoadRegistryStringArray(const std::string& section, const std::string& prefix,
                                std::vector<std::string>& array);
// Replaces the section's strings by the array (the old section is deleted first).
HRESULT SaveRegistryStringArray(const std::string& section, const std::string& prefix,
                                const std::vector<std::string>& array);

// Deletes the key with everything below it; 0 or the first registry error.
LONG ZapRegistrySettings(platform::registry::HKEY root, const std::string& subKey);
// Copies values and subkeys; 0 or the registry error that stopped it (a target key this call
// created is then removed again).
LONG CopyRegistrySettings(platform::registry::HKEY sourceRoot, const std::string& sourceSubKey,
                          platform::registry::HKEY targetRoot, const std::string& targetSubKey, BOOL overwrite,
                          BOOL emptyAsMissing, BOOL clearFirst);
// A readable dump of the key and its subkeys; the registry error (0 when none) goes to error.
// A value named Password (any case) is written as (hidden).
std::string ExportRegistrySettings(const std::string& rootName, platform::registry::HKEY root,
                                   const std::string& subKey, LONG& error);

// The library registered for a ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID, then
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32); E_FAIL when any step fails.
HRESULT ProgIdtoInprocServerPath(const std::string& progId, std::string& path);
std::string ProgIdtoInprocServerPath(const std::string& progId);

std::string CStringFromCLSID(const CLSID& clsid);
// The class id of braced text; the null class id for empty or malformed text.
CLSID CLSIDFromCString(const std::string& text);
std::string GuidToBSTR(const CLSID& clsid);

// The file's fixed version (two 32-bit halves); FALSE, outputs unchanged, when it has none.
BOOL GetVersionInfoOfFile(const std::string& path, DWORD& mostSignificant, DWORD& leastSignificant);
// "a.b.c.d", each part unsigned; empty text and FALSE when the file has no version.
BOOL GetVersionInfoStringOfFile(const std::string& path, std::string& text);
// The "Comments" string (table 040904B0 wins over 040904E4); false when neither exists.
bool GetVersionCommentOfFile(const std::string& path, std::string& text);
// major * 65536 + minor of a library's version record, found by path or by name beside the
// program; 0 when there is none. The library is never loaded.
DWORD GetDllVersion(const std::string& libraryName);
BOOL IsCommonControlsVersionOrLater(DWORD packedVersion);
