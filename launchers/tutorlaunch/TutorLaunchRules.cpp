/*
 * Turns a command line into a running tutorial or an opened web page, and that result into the
 * exit code. LaunchTutorial parses the line, reads the matching settings and works out the web
 * address; while the engine is missing the source dialog decides, and after that RunAndWait starts
 * the engine and watches it. Everything outside goes through TutorialHost, so the same rules run
 * with a scripted host and clock.
 */
#include "launchers/tutorlaunch/TutorLaunchRules.h"

#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/RegistryUtil.h"
#include "libs/commonutil/ShowMeTopics.h"
#include "platform/base/base.h"

namespace tutorlaunch {

TutorialRequest ParseCommandLine(const std::string& commandLine)
{
    TutorialRequest request;
    // Three characters tell the switch from a topic that merely begins like it: "-h Markup" loses
    // 3 characters, "-h" alone loses 2, and "-hMarkup" stays whole as a topic.
    const std::string lead = commandLine.substr(0, 3);
    if (platform::CompareNoCaseAscii(lead, "-h ") == 0 || platform::CompareNoCaseAscii(lead, "-h") == 0) {
        request.help = true;
        request.topic = commandLine.substr(lead.size());
    } else {
        request.topic = commandLine;
    }
    return request;
}

EngineSettings ReadEngineSettings(bool help)
{
    const CMachineRegistryApp settings("CostDesk", "Tolvane");
    EngineSettings engine;
    engine.engine = settings.GetMachineProfileString(
        "ShowMe", (help ? program_paths::kHelpTutorialEngine : program_paths::kTutorialEngine).value, "");
    engine.folder = settings.GetMachineProfileString(
        "ShowMe", (help ? program_paths::kHelpTutorialFolder : program_paths::kTutorialFolder).value, "");
    engine.options = settings.GetMachineProfileString("ShowMe", help ? "QrxHelpDirectorOptions" : "QrxDirectorOptions", "");
    if (engine.folder.empty() || engine.folder.back() != '\\') engine.folder += '\\';
    return engine;
}

std::string EngineCommand(const EngineSettings& settings, const std::string& topic)
{
    // The blanks stay when the options are empty, which gives "engine", two blanks and the topic.
    return "\"" + settings.engine + "\" " + settings.options + " " + topic;
}

bool IsStartWindowTitle(const std::string& title)
{
    return title.size() >= 9 && platform::CompareNoCaseAscii(std::string_view(title).substr(0, 9), "startdemo") == 0;
}

bool RunAndWait(TutorialHost& host, const std::string& commandLine, const std::string& folder)
{
    const uint64_t start = host.TickCount();
    const pid_t pid = host.StartEngine(commandLine, folder);
    if (pid < 0) return false;
    bool overdue = false;
    for (;;) {
        if (host.WaitForEngine(kWaitStepMilliseconds)) break;
        // Waiting input is handled before the windows are looked at, and such a round ends with
        // continue. The start window is therefore noticed only at a step without input.
        if (host.InputPending()) {
            host.DispatchInput();
            const uint64_t now = host.TickCount();
            // A tick count that went backwards counts from 0.
            const uint64_t elapsed = now >= start ? now - start : now;
            // The limit is checked only when input arrives; with no input the wait has no time
            // limit. Input handled at 60300 ms sets overdue, and the next quiet step, at 60600 ms,
            // leaves the loop.
            if (elapsed > kInputWaitLimitMilliseconds) overdue = true;
            continue;
        }
        bool shown = false;
        for (const ProcessWindow& window : host.TopLevelWindows(pid)) {
            host.BringToFront(window);
            if (IsStartWindowTitle(window.title.substr(0, 500))) shown = true;
        }
        if (shown || overdue) break;
    }
    return true;
}

bool LaunchTutorial(TutorialHost& host, const std::string& commandLine)
{
    const TutorialRequest request = ParseCommandLine(commandLine);
    const EngineSettings settings = ReadEngineSettings(request.help);
    const std::string address = showme::TopicUrl(request.topic);
    if (!host.EngineExists(settings.engine)) {
        for (;;) {
            const SourceChoice choice = host.ShowSourceDialog(address);
            if (choice == SourceChoice::Web) return host.OpenAddress(address);
            if (choice == SourceChoice::Cancel) return false;
            // The same engine path is tried again, for instance after a disc was put in; the
            // settings are not read anew.
            if (host.EngineExists(settings.engine)) break;
        }
    }
    return RunAndWait(host, EngineCommand(settings, request.topic), settings.folder);
}

int TutorLaunchMain(TutorialHost& host, const std::string& commandLine)
{
    return LaunchTutorial(host, commandLine) ? kStartedExitCode : kNotStartedExitCode;
}

void CloseButtonGap(int& cdRomLeft, int cdRomWidth, int& cancelLeft)
{
    const int gap = cancelLeft - (cdRomLeft + cdRomWidth);
    // A gap of 160 gives a shift of 77 and leaves 6. An odd gap leaves 7, because the division
    // drops the half; a gap below 5 gives a negative shift, which moves the buttons apart.
    const int shift = (gap - 6) / 2;
    cdRomLeft += shift;
    cancelLeft -= shift;
}

}  // namespace tutorlaunch
