#include "update/downloader/SelfRegistration.h"

#include "platform/base/base.h"
#include "platform/version/version.h"
#include "update/downloader/CodeSignature.h"

#include <dlfcn.h>

namespace {

// The host path of a Windows- or host-form path; never a bare name, which the loader would
// look up in its search path.
std::string LoadableHostPath(const std::string& path)
{
    std::string host = platform::NativePath(path);
    if (host.find('/') == std::string::npos) host = "./" + host;
    return platform::ResolvePathNoCase(host);
}

// The library is checked by its signature and loaded from a sealed copy of the checked bytes:
// nothing else of the file is ever read or loaded.
bool CallEntry(const std::string& path, const char* entry, std::string* failure)
{
    std::string bytes, why;
    const std::string host = LoadableHostPath(path);
    if (!code_signature::ReadSignedFile(host, code_signature::MachineKey(), bytes, why)) {
        if (failure) *failure = why;
        return false;
    }
    code_signature::SignedCopy copy;
    if (!copy.MakeSealed(bytes)) {
        if (failure) *failure = "No memory to load " + host + " from.";
        return false;
    }
    if (!HasOleSelfRegister(copy.Path())) {
        if (failure) *failure = host + " does not announce self-registration (OLESelfRegister); it was not loaded.";
        return false;
    }
    void* library = ::dlopen(copy.Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (failure) *failure = host + " could not be loaded.";
        return false;
    }
    bool result = false;
    if (auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(library, entry))) result = function() == S_OK;
    ::dlclose(library);
    if (!result && failure) *failure = host + ": " + entry + " did not succeed.";
    return result;
}

} // namespace

bool HasOleSelfRegister(const std::string& path)
{
    platform::version::VersionRecord record;
    if (!platform::version::ReadVersionRecord(LoadableHostPath(path), record) || record.strings.empty()) return false;
    // The translation of the record is its first string table's language and code page.
    std::string value;
    return record.QueryString("\\StringFileInfo\\" + record.strings.front().table + "\\OLESelfRegister", value);
}

bool RegisterServerDll(const std::string& path, std::string* failure)
{
    return CallEntry(path, "DllRegisterServer", failure);
}

bool UnregisterServerDll(const std::string& path, std::string* failure)
{
    return CallEntry(path, "DllUnregisterServer", failure);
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
