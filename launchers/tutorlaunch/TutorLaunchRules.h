// The tutorial launcher's rules, apart from its windows: the command line, the engine settings,
// the tutorial's web address, the source dialog's choices and the wait for the engine's start
// window. What needs a display or a person comes through TutorialHost.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tutorlaunch {

enum : unsigned {
    IDD_TUTORIAL_SOURCE = 129,
    IDC_CDROM = 1000,
    IDC_WEB = 3,
    IDC_CANCEL = 2,
    IDC_AVAILABLE_TEXT = 1001,
    IDC_ADDRESS = 1002,
};

constexpr const char* kApplicationName = "Pravik Demos";
constexpr const char* kDialogTitle = "Start Tutorial";
constexpr const char* kAvailableText = "\n\n This Tutorial is available on the Internet at:";
constexpr int kStartedExitCode = 0;
constexpr int kNotStartedExitCode = 255;
constexpr uint32_t kWaitStepMilliseconds = 300;
constexpr uint32_t kInputWaitLimitMilliseconds = 60000;

struct TutorialRequest {
    bool help = false;  // "-h " or "-h" alone led the command line
    std::string topic;
};
// "-h " or "-h" (any case) at the start selects the help settings and is removed.
TutorialRequest ParseCommandLine(const std::string& commandLine);

struct EngineSettings {
    std::string engine, folder, options;
};
// Section ShowMe of HKEY_LOCAL_MACHINE\software\Tolvane\CostDesk (the help names for help); the
// folder ends with "\" (an empty one becomes "\").
EngineSettings ReadEngineSettings(bool help);
// The engine in double quotes, a blank, the options, a blank and the topic.
std::string EngineCommand(const EngineSettings& settings, const std::string& topic);

enum class SourceChoice { CdRom, Web, Cancel };

struct ProcessWindow {
    unsigned long id = 0;
    std::string title;
};

// What the launcher needs from the desktop and the person in front of it.
class TutorialHost {
public:
    virtual ~TutorialHost() = default;
    virtual bool EngineExists(const std::string& engine) = 0;
    // Dialog 129 with the address, modally.
    virtual SourceChoice ShowSourceDialog(const std::string& address) = 0;
    virtual bool OpenAddress(const std::string& address) = 0;
    // Starts the command line in folder; the process id, or -1 when it did not start.
    virtual pid_t StartEngine(const std::string& commandLine, const std::string& folder) = 0;
    // Waits up to ms for the engine to end; true when it has.
    virtual bool WaitForEngine(uint32_t ms) = 0;
    // Whether input for the launcher's windows is waiting; DispatchInput handles all of it.
    virtual bool InputPending() = 0;
    virtual void DispatchInput() = 0;
    virtual std::vector<ProcessWindow> TopLevelWindows(pid_t pid) = 0;
    virtual void BringToFront(const ProcessWindow& window) = 0;
    virtual uint64_t TickCount() = 0;
};

// Whether title starts with "startdemo" without regard to case.
bool IsStartWindowTitle(const std::string& title);
// Starts the engine and waits until it ends, shows its start window at a quiet step, or (input
// having arrived after 60 s) the next quiet step comes. False when it did not start.
bool RunAndWait(TutorialHost& host, const std::string& commandLine, const std::string& folder);
// The whole run: true when a tutorial was started or its web page opened.
bool LaunchTutorial(TutorialHost& host, const std::string& commandLine);
// The launcher's exit code for commandLine.
int TutorLaunchMain(TutorialHost& host, const std::string& commandLine);

// Dialog 129's start: the Web button goes, and CD-ROM and Cancel move toward each other by half
// of (their gap - 6) each, ending 6 pixels apart. Left edges in, moved left edges out.
void CloseButtonGap(int& cdRomLeft, int cdRomWidth, int& cancelLeft);

}  // namespace tutorlaunch
