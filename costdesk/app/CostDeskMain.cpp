// CostDesk, the estimating program. Its usage is answered before the window toolkit starts.
#include "costdesk/app/EstimatorAppWx.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: CostDesk [FILE]\n"
    "The estimating program. FILE is an estimate (.est) or a costbook (.cbk) to open.\n"
    "Settings are read from the folder $TOLVANE_REGISTRY names, by default ~/.config/tolvane/registry\n"
    "(`make run` uses build/run/registry).\n"
    "  -h, --help  this text\n";

// The toolkit's own options, which it takes from the command line itself.
bool ToolkitOption(const char* argument)
{
    for (const char* option : {"--display", "--screen", "--sync", "--name", "--class", "--gtk-", "--g-fatal-warnings"})
        if (std::strncmp(argument, option, std::strlen(option)) == 0) return true;
    return false;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CEstimatorAppWx);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0' && !ToolkitOption(argv[i])) {
            std::fprintf(stderr, "CostDesk: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    return wxEntry(argc, argv);
}
