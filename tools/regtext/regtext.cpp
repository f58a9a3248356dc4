// regtext: reads and writes registry keys as REGEDIT4 text, the form people edit and
// installations and tests seed registries from.
//   regtext import <file>           adds the file's keys and values to the registry
//   regtext export <key> [<file>]   writes the text of a root or key (standard output without a file)
//   regtext --help | -h             the usage, on standard output
// The registry is the one the environment names ($TOLVANE_REGISTRY, as every program of the
// suite finds it). Exit status: 0 done, 1 bad arguments, 2 the file cannot be read or written,
// 3 the registry refused (the reason is printed), 4 imported, but lines that could not be read
// were left out (each is listed).
#include "platform/registry/hive.h"
#include "platform/registry/regtext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace platform::registry;

namespace {

constexpr const char* kUsage =
    "usage: regtext import FILE\n"
    "       regtext export KEY [FILE]\n"
    "  import  adds the keys and values of a REGEDIT4 file to the registry\n"
    "  export  writes the REGEDIT4 text of a root (HKEY_CURRENT_USER) or of a key\n"
    "          (HKEY_CURRENT_USER\\Software\\Maker) to the file, or to standard output\n"
    "The registry is the folder $TOLVANE_REGISTRY names, by default ~/.config/tolvane/registry.\n"
    "  -h, --help  this text\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

const char* Reason(LSTATUS status)
{
    switch (status) {
    case ERROR_ACCESS_DENIED: return "the registry cannot be written";
    case ERROR_BADDB: return "a registry database is damaged or is not one";
    case ERROR_FILE_NOT_FOUND: return "there is no such key";
    case ERROR_BAD_FORMAT: return "this is not REGEDIT4 text (its first line must be REGEDIT4)";
    case ERROR_INVALID_PARAMETER: return "keys lie under HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_LOCK_VIOLATION: return "another program held the registry too long";
    default: return "the registry could not be read or written";
    }
}

int Import(const char* file)
{
    std::string text;
    std::string message;
    if (!detail::ReadWholeFile(platform::NativePath(file), text, detail::kMaxRegTextBytes, "a REGEDIT4 file",
                               &message)) {
        std::fprintf(stderr, "regtext: %s\n", message.c_str());
        return 2;
    }
    std::vector<std::string> problems;
    LSTATUS status = ImportRegText(text, &problems);
    for (const auto& p : problems) std::fprintf(stderr, "regtext: %s: %s, left out\n", file, p.c_str());
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "regtext: %s was not imported into %s: %s (error %d)\n", file, RegistryFolder().c_str(),
                     Reason(status), static_cast<int>(status));
        return 3;
    }
    return problems.empty() ? 0 : 4;
}

int Export(const char* key, const char* file)
{
    std::string text;
    LSTATUS status = ExportRegText(key, text);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "regtext: %s was not exported from %s: %s (error %d)\n", key, RegistryFolder().c_str(),
                     Reason(status), static_cast<int>(status));
        return 3;
    }
    if (!file) {
        size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
        return written == text.size() && std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (!detail::ReplaceFileAtomically(platform::NativePath(file), text, 0644)) {
        std::fprintf(stderr, "regtext: cannot write %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) return Import(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "export") == 0) return Export(argv[2], argc == 4 ? argv[3] : nullptr);
    return Usage();
}
