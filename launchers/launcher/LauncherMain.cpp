// The Launcher: installs pending updates, then starts CostDesk with the arguments. Its usage is
// answered before the window toolkit starts.
#include "launchers/launcher/LauncherWx.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: Launcher [ARGUMENTS...]\n"
    "Installs the queued and downloaded updates (with a progress window), then starts CostDesk with\n"
    "ARGUMENTS, and ends about ten seconds later.\n"
    "  -h, --help  this text\n";

} // namespace

wxIMPLEMENT_APP_NO_MAIN(launcher::LauncherAppWx);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return wxEntry(argc, argv);
}
