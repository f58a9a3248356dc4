// regcomp: registers or unregisters a component library in the registry, by calling its
// DllRegisterServer or DllUnregisterServer.
//   regcomp [/u] [/s] <library>
//   regcomp --help | -h
// /u unregisters, /s prints nothing. Exit status: 0 done (or the usage asked for), 1 bad
// arguments, 3 the library could not be loaded, 4 it lacks the entry point, 5 the entry point failed.
#include "platform/base/base.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: regcomp [/u] [/s] LIBRARY\n"
    "Registers the components of a library (build/bin/lib*.so) in the settings the programs read\n"
    "($TOLVANE_REGISTRY, by default ~/.config/tolvane/registry).\n"
    "  /u  unregister the library's components\n"
    "  /s  silent: no messages\n"
    "  -h, --help  this text\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

bool IsOption(const char* arg, char letter)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == (letter - 'a' + 'A')) && arg[2] == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false, silent = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (IsOption(argv[i], 'u'))
            unregister = true;
        else if (IsOption(argv[i], 's'))
            silent = true;
        else if (!library && argv[i][0] != '\0' && argv[i][0] != '-')
            library = argv[i];
        else
            return Usage();
    }
    if (!library) return Usage();

    std::string path = platform::NativePath(library);
    if (path.find('/') == std::string::npos) path = "./" + path; // never a library search by bare name
    path = platform::ResolvePathNoCase(path);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!silent) std::fprintf(stderr, "regcomp: cannot load %s: %s\n", library, ::dlerror());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
    if (!fn) {
        if (!silent) std::fprintf(stderr, "regcomp: %s was loaded, but the entry point %s was not found.\n", library, entry);
        ::dlclose(handle);
        return 4;
    }
    HRESULT hr = fn();
    ::dlclose(handle);
    if (FAILED(hr)) {
        if (!silent)
            std::fprintf(stderr, "regcomp: %s in %s failed with error code 0x%08X.\n", entry, library,
                         static_cast<unsigned>(hr));
        return 5;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, library);
    return 0;
}
