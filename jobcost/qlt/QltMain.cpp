// QLT: the job-cost program. Started with an estimate's path it hands the path to an instance
// that already runs and ends, or opens it itself; started without one (or with "DEBUG") it shows
// the splash while the main window loads.
#include "jobcost/qbxmlkit/basGlobals.h"
#include "jobcost/qlt/AboutWx.h"
#include "jobcost/qlt/FileDialogsWx.h"
#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/QltCommandsWx.h"
#include "jobcost/qlt/frmQbCommsWx.h"
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/clsRegistry.h"
#include "platform/com/com.h"
#include "platform/process/process.h"
#include "platform/ui/help_wx.h"
#include "platform/ui/ui_wx.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using namespace qlt;

constexpr long kSplashMilliseconds = 2000;

void PumpFor(long milliseconds)
{
    wxStopWatch watch;
    while (watch.Time() < milliseconds) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
}

int RunProgram(const StartupPlan& plan, const std::string& commandLine)
{
    platform::ui::WxPrompt prompt;
    platform::ui::ScopedPromptService prompts(prompt);
    platform::ui::WxHtmlHelp help;
    platform::ui::ScopedHelpService helpService(help);
    WxCommonDialogBackend dialogs;
    SetCommonDialogBackend(&dialogs);

    LoadContext context;
    context.commandLine = commandLine;
    context.programFolder = platform::process::ProgramFolder();
    context.dataFolder = qbxmlkit::DefaultAppFolder();

    frmSplashWx* splash = nullptr;
    if (plan.splash) {
        splash = new frmSplashWx;
        splash->Show();
        splash->Update();
        wxTheApp->Yield(true);
    }
    QltDialogHostWx dialogHost;
    frmMainWx* frame = nullptr;
    // One communication-error dialog per run, so its band only grows; its window is made at the
    // first failure, over the main window.
    frmQbComms qbComms;
    bool qbCommsWindows = false;
    QltCommandsImpl commands(dialogHost, [&](const QbCommsQuestion& question, frmMain& main) {
        if (!qbCommsWindows) {
            InstallQbCommsWindows(qbComms, frame, &main);
            qbCommsWindows = true;
        }
        const frmQbComms::Answer answer = qbComms.ShowError(question.ErrorStatus, !question.NeverTryQbComms);
        return QbCommsAnswer{answer.TryAgain, answer.NeverTryQbComms};
    });
    try {
        frame = new frmMainWx(&commands);
        if (plan.splash) PumpFor(kSplashMilliseconds);
        frame->Main().Load(context);
    } catch (const _com_error& failure) {
        platform::ui::MessageBox(failure.Description() + "\t", kProgramTitle,
                                 platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    } catch (const std::exception& failure) {
        platform::ui::MessageBox(std::string(failure.what()) + "\t", kProgramTitle,
                                 platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    }
    if (!frame || frame->Main().DefaultStatusText.empty()) {
        if (frame) frame->Destroy();
        if (splash) {
            splash->Hide();
            splash->Destroy();
        }
        SetCommonDialogBackend(nullptr);
        return 1;
    }
    // Under a window manager the toolkit otherwise holds the first show back until the frame's
    // borders are known, and lays the frame out 2 pixels wide meanwhile: the toolbar then cannot
    // fit and the toolkit complains on standard error. Sizing the frame by its inside shows it at
    // once.
    frame->SetClientSize(frame->GetClientSize());
    // Always maximised at start, whatever the settings hold; the stored placement applies when
    // the window is restored.
    frame->SetWindowState(2);
    if (splash) {
        splash->Hide();
        splash->Destroy();
    }
    if (!plan.splash) frame->Main().CommandLineFileName = plan.commandLineFileName;
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    int status = wxTheApp->OnRun();
    SetCommonDialogBackend(nullptr);
    return status != 0 ? status : frmMainWx::ExitStatus;
}

} // namespace

constexpr const char* kUsage =
    "usage: QLT [FILE.est]\n"
    "The job-cost program: shows the estimate FILE.est as it will be exported, writes IIF files and\n"
    "sends it to the accounting service. A second QLT FILE.est hands the file to the running QLT.\n"
    "The job-cost components must be registered first (regcomp, see the README's QLT section).\n"
    "  -h, --help  this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const std::string commandLine = CommandLineOf(argc, argv);
    const StartupPlan plan = PlanStartup(commandLine);
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "QLT: the window toolkit could not start (no display?)\n");
        return 1;
    }
    wxLog::EnableLogging(false);
    // Boxes without a title of their own carry the program's one name.
    wxTheApp->SetAppDisplayName(kProgramTitle);
    int status = 0;
    {
        InstanceLock instance;
        if (!plan.splash && instance.IsAnotherRunning()) {
            // The running instance opens the file at its next timer tick.
            SaveToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting, commandLine);
        } else {
            platform::com::CoInitialize();
            status = RunProgram(plan, commandLine);
            platform::com::CoUninitialize();
        }
    }
    wxEntryCleanup();
    return status;
}
