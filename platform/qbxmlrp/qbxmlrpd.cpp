// qbxmlrpd: the local request-processor service and the tools for its company files.
//   qbxmlrpd create FILE
//   qbxmlrpd grant FILE APPID NAME
//   qbxmlrpd set FILE salestax|estimates on|off
//   qbxmlrpd serve [--socket S] [--open FILE]
//   qbxmlrpd dump FILE
//   qbxmlrpd --help | -h
// Exit status: 0 done, 1 failed, 2 bad arguments.
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Wire.h"

#include "platform/process/process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::qbxmlrp;

namespace {

constexpr const char* kUsage =
    "usage: qbxmlrpd create FILE\n"
    "       qbxmlrpd grant FILE APPID NAME\n"
    "       qbxmlrpd set FILE salestax|estimates on|off\n"
    "       qbxmlrpd serve [--socket S] [--open FILE]\n"
    "       qbxmlrpd dump FILE\n"
    "  create  makes an empty company file\n"
    "  grant   lets the application APPID (named NAME) use the company file\n"
    "  set     turns the company's sales tax or estimates on or off\n"
    "  serve   answers requests on the socket (default $TOLVANE_QBXMLRP_SOCKET, else\n"
    "          $XDG_RUNTIME_DIR/tolvane/qbxmlrp.sock), with FILE open when --open names one\n"
    "  dump    lists what the company file holds\n"
    "  -h, --help  this text\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// This program's path, as the ways out in messages name it (it is seldom on PATH).
std::string Self()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("qbxmlrpd");
}

// What to do when FILE, named to a command other than create, is not a company file one can use.
std::string WayOut(const std::string& command, const std::string& file)
{
    using platform::process::ShellWord;
    struct stat st{};
    if (command == "create") return "Name a file that does not exist yet.";
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
        return "Check the name, or make a new company file with: " + ShellWord(Self()) + " create " + ShellWord(file);
    return "Name a company file made with: " + ShellWord(Self()) + " create FILE";
}

int Run(int argc, char** argv)
{
    const std::string command = argv[1];
    if (command == "create" && argc == 3) {
        CompanyFile::Create(argv[2]);
        return 0;
    }
    if (command == "grant" && argc == 5) {
        CompanyFile::Open(argv[2])->Grant(argv[3], argv[4]);
        return 0;
    }
    if (command == "set" && argc == 5) {
        std::string name = argv[3], value = argv[4];
        if ((name != "salestax" && name != "estimates") || (value != "on" && value != "off")) return Usage();
        CompanyFile::Open(argv[2])->SetSetting(name, value == "on");
        return 0;
    }
    if (command == "dump" && argc == 3) {
        for (const std::string& line : CompanyFile::Open(argv[2])->Dump()) std::printf("%s\n", line.c_str());
        return 0;
    }
    if (command == "serve") {
        ServiceOptions options{wire::DefaultSocketPath(), {}, Self()};
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
                options.socketPath = argv[++i];
            else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc)
                options.openFile = argv[++i];
            else
                return Usage();
        }
        std::string error;
        Serve(options, error);
        std::fprintf(stderr, "qbxmlrpd: %s\n", error.c_str());
        if (error.starts_with("company file: ")) std::fprintf(stderr, "%s\n", WayOut(command, options.openFile).c_str());
        return 1;
    }
    return Usage();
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
    if (argc < 2) return Usage();
    try {
        return Run(argc, argv);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "qbxmlrpd: %s\n%s\n", e.what(), WayOut(argv[1], argv[2]).c_str());
        return 1;
    }
}
