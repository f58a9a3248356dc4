/*
 * Connects the launcher's rules to wxWidgets, the process library and the X window list. OnInit
 * joins the arguments into one command line; OnRun then makes an event loop and the host and
 * passes both line and host to TutorLaunchMain, whose result ends the program. The host keeps the
 * started engine in m_engine, so StartEngine has to come before WaitForEngine means anything. The
 * dialog ends with a button's id, which ChoiceOf turns into a SourceChoice.
 */
#include "launchers/tutorlaunch/TutorLaunchWx.h"

#include "platform/base/base.h"
#include "platform/ui/ui_wx.h"

#include <wx/evtloop.h>

#include <chrono>

namespace tutorlaunch {

namespace {

// Decodes the bytes as code page 1252, the same one OnInit encodes the arguments with, so accented
// letters do not depend on the locale.
wxString FromAnsi(const std::string& text) { return wxString(text.c_str(), wxCSConv(wxFONTENCODING_CP1252)); }

constexpr int kMargin = 10, kButtonWidth = 100, kButtonHeight = 30, kWidth = 380;

}  // namespace

TutorialSourceDialogWx::TutorialSourceDialogWx(const std::string& address)
    : wxDialog(nullptr, IDD_TUTORIAL_SOURCE, kDialogTitle)
{
    new wxStaticText(this, IDC_AVAILABLE_TEXT, FromAnsi(kAvailableText), wxPoint(kMargin, kMargin),
                     wxSize(kWidth - 2 * kMargin, 50));
    new wxTextCtrl(this, IDC_ADDRESS, FromAnsi(address), wxPoint(kMargin, 66), wxSize(kWidth - 2 * kMargin, -1),
                   wxTE_READONLY);
    // The step is (380 - 20 - 100) / 2 = 130, which puts the left edges at 10, 140 and 270.
    const int row = 110, step = (kWidth - 2 * kMargin - kButtonWidth) / 2;
    auto* cdRom = new wxButton(this, IDC_CDROM, "&CD-ROM", wxPoint(kMargin, row), wxSize(kButtonWidth, kButtonHeight));
    auto* web = new wxButton(this, IDC_WEB, "&Web", wxPoint(kMargin + step, row), wxSize(kButtonWidth, kButtonHeight));
    auto* cancel =
        new wxButton(this, IDC_CANCEL, "Cancel", wxPoint(kMargin + 2 * step, row), wxSize(kButtonWidth, kButtonHeight));
    SetClientSize(kWidth, row + kButtonHeight + kMargin);
    // Each button's own id becomes the result of ShowModal, which is what ChoiceOf compares.
    for (int id : {IDC_CDROM, IDC_WEB, IDC_CANCEL})
        Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    SetEscapeId(IDC_CANCEL);
    SetAffirmativeId(IDC_CDROM);
    // Enter plays from the CD-ROM, Escape cancels, also with the focus in the address.
    platform::ui::UseDialogKeys(*this);

    // The web page is not offered; the two buttons left close up.
    web->Disable();
    web->Hide();
    // Positions are read back after layout: 10 and 270 with a width of 100 become 87 and 193.
    int cdRomLeft = cdRom->GetPosition().x, cancelLeft = cancel->GetPosition().x;
    CloseButtonGap(cdRomLeft, cdRom->GetSize().x, cancelLeft);
    cdRom->Move(cdRomLeft, row);
    cancel->Move(cancelLeft, row);
    CentreOnScreen();
}

SourceChoice TutorialSourceDialogWx::ChoiceOf(int result)
{
    if (result == IDC_CDROM) return SourceChoice::CdRom;
    if (result == IDC_WEB) return SourceChoice::Web;
    // Any other result counts as Cancel, also wxID_CANCEL, so an unexpected way of closing never
    // starts anything.
    return SourceChoice::Cancel;
}

bool WxTutorialHost::EngineExists(const std::string& engine)
{
    // An empty setting means no engine and is answered without a search.
    return !engine.empty() && !platform::process::FindProgram(engine).empty();
}

SourceChoice WxTutorialHost::ShowSourceDialog(const std::string& address)
{
    TutorialSourceDialogWx dialog(address);
    return TutorialSourceDialogWx::ChoiceOf(dialog.ShowModal());
}

bool WxTutorialHost::OpenAddress(const std::string& address) { return platform::process::OpenWithDesktop(address); }

pid_t WxTutorialHost::StartEngine(const std::string& commandLine, const std::string& folder)
{
    if (!m_engine.StartCommandLine(commandLine, platform::NativePath(folder))) return -1;
    return m_engine.Id();
}

bool WxTutorialHost::WaitForEngine(uint32_t ms) { return m_engine.Wait(ms); }

bool WxTutorialHost::InputPending() { return m_loop.Pending(); }

void WxTutorialHost::DispatchInput()
{
    while (m_loop.Pending()) m_loop.Dispatch();
}

std::vector<ProcessWindow> WxTutorialHost::TopLevelWindows(pid_t pid) { return m_windows.Of(pid); }

void WxTutorialHost::BringToFront(const ProcessWindow& window) { m_windows.Raise(window); }

uint64_t WxTutorialHost::TickCount()
{
    // The steady clock does not jump when the system time is set, so the elapsed time in
    // RunAndWait stays true.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool TutorLaunchAppWx::OnInit()
{
    SetAppName(kApplicationName);
    for (int i = 1; i < argc; ++i) {
        // One blank goes between arguments, so a topic of several words arrives whole with or
        // without quotes: Print Payroll Checks is the same line either way.
        if (i > 1) m_commandLine += ' ';
        m_commandLine += argv[i].ToStdString(wxCSConv(wxFONTENCODING_CP1252));
    }
    return true;
}

int TutorLaunchAppWx::OnRun()
{
    // No main window: the run happens here, and its result is the exit code.
    wxGUIEventLoop loop;
    // This override does not call the usual main loop, so the loop has to be made the active one
    // by hand before the host asks it for pending input. It is declared before the host, which
    // refers to it, and so outlives it.
    wxEventLoopActivator active(&loop);
    WxTutorialHost host(loop);
    return TutorLaunchMain(host, m_commandLine);
}

}  // namespace tutorlaunch
