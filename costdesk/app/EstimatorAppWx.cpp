#include "costdesk/app/EstimatorAppWx.h"

#include "libs/commonutil/ProgramPaths.h"
#include "costdesk/app/MigrateUserBookDlgWx.h"

#include "costdesk/app/AboutBox.h"
#include "costdesk/app/CostBookKindWx.h"
#include "costdesk/costbook/CostBookDialogsWx.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/CostInfoWx.h"
#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/estimate/EstimateDialogsWx.h"
#include "costdesk/app/OlePropertyPageSheetWx.h"
#include "costdesk/estimate/OrderFromDlgWx.h"
#include "costdesk/ui/LocationInfoPageWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"

#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/FilePromptWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/WindowPlacementWx.h"
#include "costdesk/ui/DibWx.h"
#include "costdesk/ui/SplashDlgWx.h"
#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/process/process.h"
#include "platform/storage/storage.h"
#include "platform/ui/help_wx.h"
#include "platform/ui/ui_wx.h"

#include <wx/log.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

SplashFactory g_splashFactory;
std::vector<std::unique_ptr<CAppDocTemplate>>& RegisteredKinds()
{
    static std::vector<std::unique_ptr<CAppDocTemplate>> kinds;
    return kinds;
}

platform::ui::WxPrompt g_prompt;
WxFileDialogService g_fileDialog;

COLORREF ToColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

std::string ModulePath()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

// The splash dialog as start-up drives it. The toolkit deletes the window once it closes
// itself, so it is held weakly and each call first checks that it still exists.
class CSplashDialogWindow : public CSplashWindow {
public:
    explicit CSplashDialogWindow(CSplashDialog* dialog) : m_dialog(dialog) {}
    ~CSplashDialogWindow() override { Destroy(); }
    bool WaitAndClose(int ticks) override
    {
        return m_dialog ? m_dialog->WaitAndClose(static_cast<unsigned>(ticks > 0 ? ticks : 0)) : true;
    }
    void Destroy() override
    {
        if (m_dialog) m_dialog->Destroy();
        m_dialog = nullptr;
    }

private:
    wxWeakRef<CSplashDialog> m_dialog;
};

constexpr unsigned kSplashTicks = 25;

std::unique_ptr<CSplashWindow> MakeSplashDialog(UINT dialogId, const std::string& picture)
{
    IStream* stream = picture.empty() ? nullptr : platform::storage::CreateMemoryStream(picture.data(), picture.size());
    auto* dialog = new CSplashDialog;
    bool created = dialog->Create(static_cast<int>(dialogId), nullptr, kSplashTicks, stream);
    if (stream) stream->Release(); // the splash keeps its own reference
    if (!created) {
        // Never shown, so start-up just goes on without it.
        delete dialog;
        return nullptr;
    }
    return std::make_unique<CSplashDialogWindow>(dialog);
}

} // namespace

void SetEstimatorSplashFactory(SplashFactory factory) { g_splashFactory = std::move(factory); }

void RegisterEstimatorDocumentKind(std::unique_ptr<CAppDocTemplate> docTemplate)
{
    RegisteredKinds().push_back(std::move(docTemplate));
}

CAppDocTemplate::Confidence CMissingKindTemplate::MatchDocType(const std::string& path, CAppDocument*&) const
{
    return path.size() >= m_extension.size() &&
                   platform::EqualNoCase(std::string_view(path).substr(path.size() - m_extension.size()), m_extension)
               ? yesAttemptNative
               : noAttempt;
}

std::string CMissingKindTemplate::MissingText(const std::string& path) const
{
    return "Not opened: " + path.substr(path.find_last_of("/\\") + 1) + " (" + m_what +
           " are not part of this build yet)";
}

CAppDocument* CMissingKindTemplate::OpenDocumentFile(const std::string& path, bool)
{
    if (CEstimatorApp* app = GetEstimatorApp()) app->SetStatusText(MissingText(path));
    return nullptr;
}


bool CEstimatorAppWx::OnInit()
{
    SetAppName("CostDesk");
    platform::ui::SetPromptService(&g_prompt);
    SetFileDialogService(&g_fileDialog);
    m_app = std::make_unique<CEstimatorApp>();
    m_app->SetShell(this);
    m_app->SetSplashFactory(g_splashFactory ? g_splashFactory : SplashFactory(MakeSplashDialog));
    m_help = std::make_unique<platform::ui::WxHtmlHelp>();
    platform::ui::SetHelpService(m_help.get());
    m_app->SetButtonFaceColour(ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    m_app->SetWindowTextColour(ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
    InitDeviceMetricsFromDisplay();
    // Paragraphs measure on the screen's fonts, as the views draw them.
    InstallWxReferenceDC();

    RegisterCostBookDocumentKind([this] {
        if (m_frame) m_frame->RefreshIndicators();
    });
    RegisterEstimateDocumentKind(
        [this] {
            if (m_frame) m_frame->RefreshIndicators();
        },
        // The page indicator stays disabled while an estimate's print preview is shown.
        [this](bool on) {
            if (m_frame) m_frame->SetPrintPreview(on);
        });
    bool estimates = false, costBooks = false;
    for (auto& kind : RegisteredKinds()) {
        estimates = estimates || kind->GetKind() == AppDocKind::estimate;
        costBooks = costBooks || kind->GetKind() == AppDocKind::costbook;
        m_templates.push_back(std::move(kind));
    }
    RegisteredKinds().clear();
    if (!estimates)
        m_templates.push_back(std::make_unique<CMissingKindTemplate>(AppDocKind::estimate, ".est", "estimate windows"));
    if (!costBooks)
        m_templates.push_back(std::make_unique<CMissingKindTemplate>(AppDocKind::costbook, ".cbk", "costbook windows"));
    for (auto& t : m_templates) m_app->AddDocTemplate(t.get());

    // The toolkit's debugging messages are for its own developers, never on the user's terminal.
    wxLog::SetLogLevel(wxLOG_Info);
    StartupEnvironment environment;
    environment.modulePath = ModulePath();
    for (int i = 1; i < argc; ++i) environment.arguments.push_back(WxToAnsi(argv[i]));
    m_started = m_app->InitInstance(environment) != FALSE;
    if (!m_started) {
        SetMainWindow(nullptr);
        if (m_frame) m_frame->Destroy();
        m_frame = nullptr;
    }
    return m_started;
}

int CEstimatorAppWx::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_SHOW && m_app && static_cast<wxShowEvent&>(event).IsShown()) {
        auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
        if (dialog && !dynamic_cast<CSplashDialog*>(dialog)) {
            m_app->CloseSplash();
            // Before the main window shows, a box is all the user sees of the program: it stays
            // above other programs' windows (another CostDesk's, say) instead of opening beneath.
            if ((!m_frame || !m_frame->IsShown()) && !dialog->HasFlag(wxSTAY_ON_TOP))
                dialog->SetWindowStyleFlag(dialog->GetWindowStyleFlag() | wxSTAY_ON_TOP);
        }
    }
    return wxApp::FilterEvent(event);
}

int CEstimatorAppWx::OnExit()
{
    int code = m_started ? m_app->ExitInstance() : 0;
    platform::ui::SetPromptService(nullptr);
    SetFileDialogService(nullptr);
    SetPasteOptionFactory(nullptr);
    SetMainWindow(nullptr);
    m_app.reset();
    if (m_help && &platform::ui::GetHelpService() == m_help.get()) platform::ui::SetHelpService(nullptr);
    m_help.reset();
    return code;
}

bool CEstimatorAppWx::CreateMainFrame()
{
    // Boxes without a title of their own carry the program's name, as its main window does.
    SetAppDisplayName(AnsiToWx(m_app->GetAppName()));
    m_frame = new CMainFrame(*m_app, AnsiToWx(m_app->GetAppName()));
    m_frame->SetCostBookWindowLookup([](CAppFrame* frame) { return dynamic_cast<CCostBookWindow*>(frame); });
    m_frame->SetDestroyingHook([this] { m_frame = nullptr; });
    m_frame->SetEstimateWindowLookup([](CAppFrame* frame) { return dynamic_cast<CEstimateWindow*>(frame); });
    // Before any document opens: the costbooks opened at start-up may already ask their questions.
    InstallWxEstimateDialogs(m_frame);
    InstallMigrateUserBookDialog(m_frame, *m_app);
    InstallWxOrderDialogs(m_frame);
    // Lines pasted on a line that is not text ask where they go.
    InstallCostBookDialogs(m_frame);
    // The estimate window's Order popup belongs to the estimate menus only.
    SetEstimateMenuBarLookup([frame = m_frame] { return frame->GetKindMenuBar(FrameMenuKind::estimate); });
    InstallWxCostInfoDialog(
        m_frame,
        [app = m_app.get()] {
            CostInfoSettings s;
            s.allowWageAdjustment = app->Settings().estimate.allowWageAdjustment != 0;
            s.takeoffFeatures = !app->TakeoffDevicesOff();
            s.costInfoDialogMode = app->GetCostDialogMode();
            s.defaultTakeoffDevice = app->Settings().costbook.defaultTakeoffDevice;
            s.takeoffPort = app->Settings().costbook.takeoffPort;
            s.calculator = app->GetMachineProfileString(program_paths::kCalculator.section, program_paths::kCalculator.value,
                                                        s.calculator);
            return s;
        },
        [app = m_app.get()](int mode) { app->SetCostDialogMode(mode); });
    SetRemindPromptFactory([] { return MakeRemindDialogPrompt(); });
    about::SetMailService(&about::DesktopMailService());
    WINDOWPLACEMENT placement;
    UINT show = m_app->GetShowCommand();
    if (ReadWindowPlacement("LastState", "WindowPlacement", placement)) {
        if (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT) show = placement.showCmd;
        ApplyWindowPlacement(*m_frame, placement);
        m_frame->SetInitialPlacement(placement);
    } else if (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT) {
        show = SW_SHOWMAXIMIZED;
    }
    m_app->SetShowCommand(show);
    m_frame->Hide();
    SetTopWindow(m_frame);
    SetMainWindow(m_frame);
    return true;
}

void CEstimatorAppWx::ShowMainFrame(UINT showCommand)
{
    if (!m_frame) return;
    if (showCommand == SW_SHOWMAXIMIZED) m_frame->Maximize(true);
    m_frame->Show(true);
    if (showCommand == SW_SHOWMINIMIZED) m_frame->Iconize(true);
    m_frame->Raise();
}

bool CEstimatorAppWx::ProcessCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        // The framework's new document: the estimate kind makes "Estimate1" when it is built.
        wxCommandEvent create(wxEVT_MENU, ToWxId(ID_FILE_NEW));
        if (m_frame) m_frame->ProcessWindowEvent(create);
        for (auto& t : m_templates)
            if (auto* missing = dynamic_cast<CMissingKindTemplate*>(t.get()); missing && t->GetKind() == AppDocKind::estimate)
                SetStatusText("No estimate opened: estimate windows are not part of this build yet");
        return true;
    }
    // A path the program cannot open because its kind is missing is said, not fatal.
    const std::string& path = arguments.front();
    // A file that is not there or cannot be read is said here (the document kinds say why a
    // file they read is refused).
    // The probe never waits: a pipe or a device there is refused at once, and anything but a
    // missing or unreadable file goes on to the document, which says what stands there.
    platform::file::ReadRefusal refusal;
    const int probe = platform::file::OpenForReading(platform::ResolvePathNoCase(platform::NativePath(path)), &refusal);
    if (probe >= 0) ::close(probe);
    const bool readable = probe >= 0 || !refusal.standing.empty();
    const int why = refusal.error;
    CAppDocument* opened = readable ? m_app->OpenDocumentFile(path) : nullptr;
    if (opened) return true;
    for (auto& t : m_templates) {
        CAppDocument* none = nullptr;
        if (auto* missing = dynamic_cast<CMissingKindTemplate*>(t.get());
            missing && t->MatchDocType(path, none) != CAppDocTemplate::noAttempt)
            return true;
    }
    if (!readable) {
        const std::string reason = why ? std::strerror(why) : "it cannot be read";
        std::fprintf(stderr, "CostDesk: cannot open %s: %s\n", path.c_str(), reason.c_str());
        platform::ui::MessageBox("The file " + path + " could not be opened: " + reason + ".", m_app->GetAppName(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    }
    return false;
}

void CEstimatorAppWx::PostStartLayout()
{
    if (m_frame) m_frame->PostStartLayout();
}

void CEstimatorAppWx::ApplySettings()
{
    if (m_frame) m_frame->ApplySettings();
}

void CEstimatorAppWx::SetStatusText(const std::string& text)
{
    if (m_frame) m_frame->ShowStatusText(text);
}

void CEstimatorAppWx::PostMainFrameCommand(UINT command)
{
    if (m_frame) wxQueueEvent(m_frame, new wxCommandEvent(wxEVT_MENU, ToWxId(static_cast<int>(command))));
}

void CEstimatorAppWx::RunTipOfDay(bool force)
{
    RunTipOfDayDialog(m_frame, *m_app, force);
}

CAppIndexWindow* CEstimatorAppWx::CreateIndexWindow() { return CreateCostBookIndexWindow(m_frame); }

void CEstimatorAppWx::ShowWaitNotice(bool show)
{
    m_waitNotice.reset();
    if (!show) return;
    m_waitNotice = std::make_unique<CWaitDialog>(m_frame);
    m_waitNotice->Show();
}

namespace {

// The program's sheets end with the dialog answers IDOK and IDCANCEL, not wx's ids.
int SheetAnswer(int shown) { return shown == platform::ui::IDOK ? platform::ui::IDOK : platform::ui::IDCANCEL; }

} // namespace

int CEstimatorAppWx::ShowObjectPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                             bool noApply)
{
    COlePropertyPageSheet sheet(caption, m_frame);
    sheet.SetNoApply(noApply);
    if (FAILED(sheet.AddObjectPages(objects, true)) || sheet.GetPageCount() == 0) return 0;
    const int shown = sheet.DoModal();
    return shown < 0 ? 0 : SheetAnswer(shown);
}

int CEstimatorAppWx::ShowCostBookPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                               const CLSID& clsid, int32_t defaultZone)
{
    COlePropertyPageSheet sheet(caption, m_frame);
    // The plug-in's own pages first, then the Location Info page of its data for the zone.
    if (FAILED(sheet.AddObjectPages(objects, true))) return 0;
    auto* location = new CLocationInfoPage([app = m_app.get()](const CLSID& id) { return app->GetMatrixHost(id, true); });
    location->SetMatrix(clsid, defaultZone);
    sheet.AddPage(location);
    const int shown = sheet.DoModal();
    return shown < 0 ? 0 : SheetAnswer(shown);
}

void CEstimatorAppWx::SplitTopBottom(CAppFrame* upper, CAppFrame* lower)
{
    if (m_frame) m_frame->SplitTopBottom(upper, lower);
}
