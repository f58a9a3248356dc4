#include "update/downloader/SelfRegistration.h"

#include "platform/base/base.h"
#include "platform/version/version.h"

#include <dlfcn.h>

namespace {

// The host path of a Windows- or host-form path; never a bare name, which the loader would
// look up in its search path.
std::string HostPath(const std::string& path)
{
    std::string host = platform::NativePath(path);
    if (host.find('/') == std::string::npos) host = "./" + host;
    return platform::ResolvePathNoCase(host);
}

bool CallEntry(const std::string& path, const char* entry)
{
    if (!HasOleSelfRegister(path)) return false;
    void* library = ::dlopen(HostPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool result = false;
    if (auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(library, entry))) result = function() == S_OK;
    ::dlclose(library);
    return result;
}

} // namespace

bool HasOleSelfRegister(const std::string& path)
{
    platform::version::VersionRecord record;
    if (!platform::version::ReadVersionRecord(HostPath(path), record) || record.strings.empty()) return false;
    // The translation of the record is its first string table's language and code page.
    std::string value;
    return record.QueryString("\\StringFileInfo\\" + record.strings.front().table + "\\OLESelfRegister", value);
}

bool RegisterServerDll(const std::string& path)
{
    return CallEntry(path, "DllRegisterServer");
}

bool UnregisterServerDll(const std::string& path)
{
    return CallEntry(path, "DllUnregisterServer");
}

std::string StripEnclosing(const std::string& text, char character)
{
    if (text.empty() || text.front() != character || text.back() != character) return text;
    if (text.size() == 1) return {};
    return text.substr(1, text.size() - 2);
}

std::string UnquotePath(const std::string& text)
{
    return StripEnclosing(text, '"');
}
