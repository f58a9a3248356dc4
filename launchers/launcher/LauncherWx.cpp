#include "launchers/launcher/LauncherWx.h"

#include "libs/commonutil/SuiteDesktop.h"
#include "platform/process/process.h"
#include "platform/setup/setup.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"
#include "update/updater/Updater.h"

#include <wx/evtloop.h>
#include <wx/gauge.h>

namespace launcher {

namespace {

platform::ui::WxPrompt g_prompt;
constexpr int kQuitTimer = 1;
constexpr int kQuitMilliseconds = 10000;

// Gauges hold int ranges; the engine's are 32-bit unsigned.
int GaugeValue(uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, 0x7FFFFFFF)); }

}  // namespace

ProgressWindowWx::ProgressWindowWx()
    : wxDialog(nullptr, IDD_PROGRESS, wxTheApp->GetAppDisplayName(), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, kProgressText), 0, wxALL, 10);
    m_overall = new wxGauge(this, IDC_OVERALL_BAR, 100, wxDefaultPosition, wxSize(320, 18));
    m_item = new wxGauge(this, IDC_ITEM_BAR, 100, wxDefaultPosition, wxSize(320, 18));
    m_overall->SetValue(0);
    m_item->SetValue(0);
    sizer->Add(m_overall, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    sizer->AddSpacer(8);
    sizer->Add(m_item, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
    SetSizerAndFit(sizer);
    CentreOnScreen();
    Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        m_painted = true;
        event.Skip();
    });
}

wxGauge* ProgressWindowWx::Bar(unsigned bar) const { return bar == IDC_OVERALL_BAR ? m_overall : m_item; }

void ProgressWindowWx::Repaint(wxGauge* gauge)
{
    gauge->Refresh();
    // GTK draws a changed bar at its next frame: drawing (and nothing else: no input, no timers)
    // is let through until that frame has passed.
    const wxLongLong until = wxGetLocalTimeMillis() + 40;
    do {
        if (auto* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
        wxMilliSleep(5);
    } while (wxGetLocalTimeMillis() < until);
}

void ProgressWindowWx::SetRange(unsigned bar, uint32_t range)
{
    wxGauge* gauge = Bar(bar);
    gauge->SetRange(std::max(1, GaugeValue(range)));
    Repaint(gauge);
}

void ProgressWindowWx::SetPos(unsigned bar, uint32_t position)
{
    wxGauge* gauge = Bar(bar);
    gauge->SetValue(std::min(GaugeValue(position), gauge->GetRange()));
    Repaint(gauge);
}

bool LauncherAppWx::OnInit()
{
    SetAppName(kProgramTitle);
    // The Launcher stands in for CostDesk: its window and boxes carry the name CostDesk's do.
    SetAppDisplayName(wxString(commonutil::CostDeskTitle().c_str(), wxCSConv(wxFONTENCODING_CP1252)));
    platform::ui::SetPromptService(&g_prompt);
    platform::process::SetMessagePump([] {
        if (auto* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    });
    LoadLauncherStrings();
    const std::string self = platform::process::ProgramFolder() + "/Launcher";
    RegisterShellFileTypes(self, platform::process::ProgramFolder() + "/Launcher.ico");
    // The frame is never shown; it only holds the quit timer.
    m_frame = new wxFrame(nullptr, IDR_MAINFRAME, GetAppDisplayName());
    m_quit.SetOwner(m_frame, kQuitTimer);
    m_frame->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_frame->Destroy(); }, kQuitTimer);
    wxBeginBusyCursor();
    // The rest runs inside the event loop, where the progress window can be drawn.
    CallAfter([this] { Start(); });
    return true;
}

void LauncherAppWx::Start()
{
    // Files queued at the last start go in first: their rows are applied right after.
    platform::setup::InstallQueuedFiles();
    RunPendingUpdates();
    // An update given up for a failed or refused command was dropped: the user is told once,
    // then the program starts as usual.
    if (const std::string givenUp = GivenUpUpdates(); !givenUp.empty()) {
        wxBusyCursorSuspender normalCursor;
        platform::ui::MessageBox(givenUp, {}, platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i].ToStdString(wxConvUTF8));
    LaunchEstimatorOrReport(JoinArguments(arguments));
    m_quit.StartOnce(kQuitMilliseconds);
    wxEndBusyCursor();
}

void LauncherAppWx::RunPendingUpdates()
{
    auto* window = new ProgressWindowWx();
    // The window is drawn once before the updates start: bars changed while it is still being
    // mapped would otherwise show their old state until they change again.
    window->Show();
    for (int wait = 0; wait < 100 && !window->Painted(); ++wait) {
        if (auto* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
        if (!window->Painted()) wxMilliSleep(10);
    }
    SetProgressBars(window);
    UpdateAll(&UpdateProgressCallback);
    SetProgressBars(nullptr);
    window->Destroy();
}

int LauncherAppWx::OnExit()
{
    platform::process::SetMessagePump(nullptr);
    platform::ui::SetPromptService(nullptr);
    return wxApp::OnExit();
}

}  // namespace launcher
