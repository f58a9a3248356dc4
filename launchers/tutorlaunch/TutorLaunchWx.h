// The tutorial launcher's windows: dialog 129 and the program, which has no main window and ends
// with its exit code once the tutorial started or the user gave up.
#pragma once

#include "launchers/tutorlaunch/ProcessWindows.h"
#include "launchers/tutorlaunch/TutorLaunchRules.h"
#include "platform/process/process.h"

#include <wx/wx.h>

class wxEventLoopBase;

namespace tutorlaunch {

// "Start Tutorial": the tutorial's web address to read, CD-ROM (try again) and Cancel; the Web
// button is hidden when it opens.
class TutorialSourceDialogWx : public wxDialog {
public:
    explicit TutorialSourceDialogWx(const std::string& address);
    static SourceChoice ChoiceOf(int result);
};

class WxTutorialHost : public TutorialHost {
public:
    explicit WxTutorialHost(wxEventLoopBase& loop) : m_loop(loop) {}
    bool EngineExists(const std::string& engine) override;
    SourceChoice ShowSourceDialog(const std::string& address) override;
    bool OpenAddress(const std::string& address) override;
    pid_t StartEngine(const std::string& commandLine, const std::string& folder) override;
    bool WaitForEngine(uint32_t ms) override;
    bool InputPending() override;
    void DispatchInput() override;
    std::vector<ProcessWindow> TopLevelWindows(pid_t pid) override;
    void BringToFront(const ProcessWindow& window) override;
    uint64_t TickCount() override;

private:
    wxEventLoopBase& m_loop;
    platform::process::Process m_engine;
    ProcessWindows m_windows;
};

class TutorLaunchAppWx : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;

private:
    std::string m_commandLine;
};

}  // namespace tutorlaunch
