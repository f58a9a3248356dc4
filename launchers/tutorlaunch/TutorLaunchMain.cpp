// TutorLaunch: starts the tutorial engine on a topic, or shows where the tutorial is on the web.
// "-h" is the topic switch for the help variant of the settings, so only "--help" answers with
// the usage, before the window toolkit starts.
#include "launchers/tutorlaunch/TutorLaunchWx.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: TutorLaunch [-h] [TOPIC[@SUFFIX]]\n"
    "Starts the tutorial engine named by QrxDirectorEngine under\n"
    "HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe on TOPIC (for example Markup). Without an\n"
    "engine it shows the tutorial's web address. Exit status 0 when a tutorial was started, 255 when not.\n"
    "  -h      use the help variant of the settings (QrxHelpDirectorEngine, QrxHelpDirectorDir,\n"
    "          QrxHelpDirectorOptions)\n"
    "  --help  this text\n";

} // namespace

wxIMPLEMENT_APP_NO_MAIN(tutorlaunch::TutorLaunchAppWx);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return wxEntry(argc, argv);
}
