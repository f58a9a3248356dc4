#include "costdesk/app/MainFrameWx.h"

#include "costdesk/app/AboutBoxWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/HelpCommands.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"
#include "costdesk/app/OptionPagesCommandWx.h"
#include "costdesk/costbook/TranslateProgressDlgWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/model/GraphicsWx.h"
#include "costdesk/model/MenuXPWx.h"
#include "costdesk/model/WindowPlacementWx.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/ui/ui.h"

#include <wx/artprov.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

namespace {

// Default web pages of the maker, used when the installation names none.
constexpr const char* kDefaultBugPage = "https://www.tolvane.example/support/bugs";
constexpr const char* kDefaultFaqPage = "https://www.tolvane.example/support/faq";
constexpr const char* kDefaultSupportPage = "https://www.tolvane.example/support";

struct PaneSpec {
    UINT id;
    const char* sizingText;
};
const PaneSpec kPanes[] = {
    {0, ""},
    {ID_INDICATOR_MATERIAL, "M:-8.888"},
    {ID_INDICATOR_LABOR, "L:-8.888"},
    {ID_INDICATOR_EQUIPMENT, "E:-8.888"},
    {ID_INDICATOR_PAGE, "Page 100/100"},
    {ID_INDICATOR_OVR, "OVR"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_USERBOOK, "ZZZZZZZZZZZZ"},
    {ID_INDICATOR_PICTURE, "PICT"},
};

} // namespace

void CPVKStatusBar::OnPaneClick(UINT id)
{
    if (id != ID_INDICATOR_PICTURE) return;
    CCostBookWindow* costBook = m_activeCostBook ? m_activeCostBook() : nullptr;
    if (costBook && costBook->HasPicture()) costBook->ShowPictures();
}

CMainFrame::CMainFrame(CEstimatorApp& app, const wxString& title)
    : wxAuiMDIParentFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1000, 700),
                          wxDEFAULT_FRAME_STYLE | wxFRAME_NO_WINDOW_MENU),
      m_app(app), m_autoSave(this, 1)
{
    Hide();
    BuildMenus();
    BuildToolBar();
    // Menu items show the image of the toolbar button with their command.
    MenuXP::SetXPMenu(this, true);
    MenuXP::UpdateMenuBar(this);
    m_statusBar = new CPVKStatusBar(this, [this] {
        CWorkingWindow* active = ActiveWorkingWindow();
        CCostBookWindow* costBook = CostBookWindow();
        return active && costBook && active == costBook ? costBook : nullptr;
    });
    SetStatusBar(m_statusBar);
    BuildIndicators();
    m_page = m_pageCount = 0;
    ApplySettings();

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this, 1);
    Bind(wxEVT_FIND, &CMainFrame::OnFind, this);
    Bind(wxEVT_FIND_NEXT, &CMainFrame::OnFind, this);
    Bind(wxEVT_FIND_CLOSE, &CMainFrame::OnFindClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
    // The recent-file entries are listed afresh whenever a menu opens.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
        if (m_recentMenu) {
            while (m_recentMenu->GetMenuItemCount() > 0)
                m_recentMenu->Destroy(m_recentMenu->FindItemByPosition(0));
            const auto& files = m_app.GetRecentFiles();
            for (size_t i = 0; i < files.size() && i < 4; ++i)
                m_recentMenu->Append(ToWxId(ID_FILE_MRU_FILE1 + static_cast<int>(i)),
                                     wxString::Format("&%zu %s", i + 1, AnsiToWx(files[i])));
        }
        RemoveUninstalledTutorial();
        if (e.GetMenu()) MenuXP::UpdateMenu(this, e.GetMenu(), true, false);
        e.Skip();
    });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        m_app.SetButtonFaceColour(RGB(face.Red(), face.Green(), face.Blue()));
        m_app.RefreshSystemColors();
        e.Skip();
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        RefreshIndicators();
        e.Skip();
    });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        const std::string& book = m_app.Settings().estimate.defaultCostBook;
        bool estimate = EstimateWindow() != nullptr, costBook = CostBookWindow() != nullptr;
        switch (FromWxId(e.GetId())) {
        case ID_SPLIT_WINDOW: e.Enable((estimate && costBook) || !book.empty()); break;
        case ID_GOTO_ESTIMATE_PAGE:
        case ID_SHOW_PERCENT_CHANGES:
        case ID_CURRENT_MARKUP:
        case ID_SET_PERCENT_CHANGES:
        case ID_HIDE_COMPONENT_COSTS: e.Enable(estimate); break;
        case ID_COSTBOOK_WINDOW:
        case ID_DEFAULT_COSTBOOK: e.Enable(!book.empty()); break;
        case ID_INDEX_WINDOW:
        case ID_TURN_TO_COSTBOOK_PAGE: e.Enable(costBook || !book.empty()); break;
        case ID_TRIPLE_WINDOW: e.Enable(wxGetClientDisplayRect().GetWidth() >= kTripleMinimumScreenWidth); break;
        case ID_TOGGLE_WINDOWS: e.Enable(estimate && costBook); break;
        case ID_CONVERT_USERBOOK: e.Enable(m_app.IsUserBookConversionAvailable()); break;
        // Their dialogs and windows come with other parts of the program.
        // Offered only while no document window is active.
        case ID_IMPORT_COSTBOOK: e.Enable(!estimate && !costBook); break;
        case ID_HELP_INDEX:
        case ID_FILE_SAVE:
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
        case ID_EDIT_COPY:
        case ID_EDIT_CUT:
        case ID_EDIT_PASTE:
        case ID_EDIT_UNDO:
        case ID_INSERT_TEXT_LINE:
        case ID_INSERT_COST_LINE:
        case ID_INSERT_SUBTOTAL:
        case ID_CHANGE_COST_LINE:
        case ID_SHOW_UNIT_COSTS:
        case ID_DOUBLE_SPACE: e.Enable(false); break;
        default: e.Skip(); break;
        }
    });
}

CMainFrame::~CMainFrame()
{
    m_autoSave.Stop();
    if (m_findDialog) m_findDialog->Destroy();
}

void CMainFrame::BuildMenus()
{
    auto* file = new wxMenu;
    file->Append(ToWxId(ID_FILE_NEW), "&New\tCtrl+N");
    file->Append(ToWxId(ID_FILE_OPEN), "&Open...\tCtrl+O");
    file->Append(ToWxId(ID_OPEN_COSTBOOK), "Open Cost&book...\tCtrl+B");
    file->Append(ToWxId(ID_FILE_SAVE), "&Save\tCtrl+S");
    file->AppendSeparator();
    file->Append(ToWxId(ID_IMPORT_COSTBOOK), "&Import Costbook");
    file->Append(ToWxId(ID_CONVERT_USERBOOK), "Update User Book...");
    file->AppendSeparator();
    file->Append(ToWxId(ID_FILE_PRINT), "&Print Current Estimate...\tCtrl+P");
    file->Append(ToWxId(ID_FILE_PRINT_PREVIEW), "Print Pre&view");
    file->Append(ToWxId(ID_FILE_PRINT_SETUP), "P&rint Setup...");
    file->AppendSeparator();
    m_recentMenu = new wxMenu;
    file->AppendSubMenu(m_recentMenu, "Recent &Files");
    file->AppendSeparator();
    file->Append(ToWxId(ID_APP_EXIT), "E&xit");

    auto* edit = new wxMenu;
    edit->Append(ToWxId(ID_EDIT_UNDO), "&Undo\tCtrl+Z");
    edit->AppendSeparator();
    edit->Append(ToWxId(ID_EDIT_CUT), "Cu&t\tCtrl+X");
    edit->Append(ToWxId(ID_EDIT_COPY), "&Copy\tCtrl+C");
    edit->Append(ToWxId(ID_EDIT_PASTE), "&Paste\tCtrl+V");
    edit->AppendSeparator();
    edit->Append(ToWxId(ID_FIND_IN_ESTIMATE), "&Find In Estimate\tF4");

    auto* view = new wxMenu;
    view->Append(ToWxId(ID_COSTBOOK_WINDOW), "&Costbook Window\tF5");
    view->Append(ToWxId(ID_DEFAULT_COSTBOOK), "De&fault Costbook");
    view->Append(ToWxId(ID_ESTIMATE_WINDOW), "&Estimate Window\tF9");
    view->Append(ToWxId(ID_INDEX_WINDOW), "&Index Window\tCtrl+F");
    view->AppendSeparator();
    view->Append(ToWxId(ID_SPLIT_WINDOW), "&Split Window\tShift+F4");
    view->Append(ToWxId(ID_TRIPLE_WINDOW), "T&riple Window\tAlt+F7");
    view->Append(ToWxId(ID_TOGGLE_WINDOWS), "T&oggle Estimate/Costbook\tShift+F6");
    view->AppendSeparator();
    view->Append(ToWxId(ID_TURN_TO_COSTBOOK_PAGE), "&Turn to Costbook Page...\tShift+F5");
    view->Append(ToWxId(ID_GOTO_ESTIMATE_PAGE), "&Go to Estimate Page...\tShift+F9");

    auto* estimate = new wxMenu;
    estimate->Append(ToWxId(ID_CURRENT_MARKUP), "Current &Markup\tCtrl+K");
    estimate->Append(ToWxId(ID_SET_PERCENT_CHANGES), "Set Pe&rcent Changes\tCtrl+R");
    estimate->Append(ToWxId(ID_SHOW_PERCENT_CHANGES), "Show &Percent Changes\tCtrl+M");
    estimate->Append(ToWxId(ID_HIDE_COMPONENT_COSTS), "&Hide Component Costs\tCtrl+H");

    auto* tools = new wxMenu;
    tools->Append(ToWxId(ID_OPTIONS), "&Options...");
    tools->Append(ToWxId(ID_TAX_RATES), "Default Ta&x Rates");

    auto* help = new wxMenu;
    help->Append(ToWxId(ID_HELP_INDEX), "&Help Contents");
    help->Append(ToWxId(ID_HELP_SEARCH), "&Search for Help on...");
    help->Append(ToWxId(ID_TIP_OF_THE_DAY), "Ti&p of the day...");
    help->Append(ToWxId(ID_SHOW_ME), "&Launch The Tutorial");
    help->AppendSeparator();
    help->Append(ToWxId(ID_FAQ), "Frequently Asked Questions...");
    help->Append(ToWxId(ID_TECH_SUPPORT), "Ask Technical Support...");
    // An edition handed over by its launcher has its own support channels.
    if (!m_app.IsStartedByLauncher()) help->Append(ToWxId(ID_REPORT_BUG), "Report A Bug...");
    help->AppendSeparator();
    help->Append(ToWxId(ID_APP_ABOUT), "&About");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(edit, "&Edit");
    bar->Append(view, "&View");
    bar->Append(estimate, "E&stimate");
    bar->Append(tools, "&Tools");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void CMainFrame::BuildToolBar()
{
    struct Button {
        int id;
        wxArtID art;
        const char* tip;
    } const buttons[] = {
        {ID_FILE_NEW, wxART_NEW, "New"},
        {ID_FILE_OPEN, wxART_FILE_OPEN, "Open"},
        {ID_FILE_SAVE, wxART_FILE_SAVE, "Save"},
        {ID_FILE_PRINT, wxART_PRINT, "Print"},
        {ID_FILE_PRINT_PREVIEW, wxART_FIND, "Print Preview"},
        {0, {}, nullptr},
        {ID_EDIT_CUT, wxART_CUT, "Cut"},
        {ID_EDIT_COPY, wxART_COPY, "Copy"},
        {ID_EDIT_PASTE, wxART_PASTE, "Paste"},
        {ID_EDIT_UNDO, wxART_UNDO, "Undo"},
        {0, {}, nullptr},
        {ID_COSTBOOK_WINDOW, wxART_HELP_BOOK, "Costbook Window"},
        {ID_ESTIMATE_WINDOW, wxART_NORMAL_FILE, "Estimate Window"},
        {ID_SPLIT_WINDOW, wxART_HELP_SIDE_PANEL, "Split Window"},
        {ID_INDEX_WINDOW, wxART_LIST_VIEW, "Index Window"},
        {0, {}, nullptr},
        {ID_INSERT_TEXT_LINE, wxART_PLUS, "Insert a Text Line"},
        {ID_INSERT_COST_LINE, wxART_ADD_BOOKMARK, "Insert a Cost Line"},
        {ID_INSERT_SUBTOTAL, wxART_REPORT_VIEW, "Insert or Edit Subtotal Line"},
        {0, {}, nullptr},
        {ID_CHANGE_COST_LINE, wxART_EDIT, "Change a Cost Line"},
        {0, {}, nullptr},
        {ID_SET_PERCENT_CHANGES, wxART_TIP, "Percent Change"},
        {ID_SHOW_UNIT_COSTS, wxART_INFORMATION, "Show Unit Costs"},
        {ID_DOUBLE_SPACE, wxART_GO_DOWN, "Double Space Lines"},
        {ID_CURRENT_MARKUP, wxART_TICK_MARK, "Markup"},
        {0, {}, nullptr},
        {ID_TURN_TO_COSTBOOK_PAGE, wxART_GO_FORWARD, "Turn to Costbook Page"},
        {ID_GOTO_ESTIMATE_PAGE, wxART_GOTO_LAST, "Go to Estimate Page"},
        {ID_HELP_INDEX, wxART_HELP, "Help Contents"},
    };
    wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
    toolbar->SetToolBitmapSize(wxSize(18, 17));
    for (const Button& b : buttons) {
        if (b.id == 0) {
            toolbar->AddSeparator();
            continue;
        }
        toolbar->AddTool(ToWxId(b.id), b.tip, wxArtProvider::GetBitmap(b.art, wxART_TOOLBAR, wxSize(18, 17)), b.tip);
    }
    toolbar->Realize();
}

void CMainFrame::BuildIndicators()
{
    m_statusBar->RemoveAllPaneStates();
    std::vector<UINT> ids;
    std::vector<std::string> texts;
    for (const PaneSpec& p : kPanes) {
        ids.push_back(p.id);
        texts.push_back(p.sizingText);
        if (p.id == ID_INDICATOR_MATERIAL || p.id == ID_INDICATOR_LABOR || p.id == ID_INDICATOR_EQUIPMENT) {
            m_statusBar->SetPaneRightAligned(p.id);
            m_statusBar->SetPaneAutoSize(p.id);
        } else if (p.id == ID_INDICATOR_PAGE || p.id == ID_INDICATOR_USERBOOK) {
            m_statusBar->SetPaneAutoSize(p.id);
        }
    }
    m_statusBar->SetIndicators(ids, texts);
}

void CMainFrame::ShowStatusText(const std::string& text)
{
    m_statusBar->SetPaneText(0, text);
    m_statusBar->Update();
}

BOOL CMainFrame::SetPageIndicator(uint32_t page, uint32_t count)
{
    m_page = page;
    m_pageCount = count;
    return TRUE;
}

void CMainFrame::ApplySettings()
{
    m_autoSave.Stop();
    const EstimateOptions& options = m_app.Settings().estimate;
    int64_t period = AutoSavePeriod(options.enableAutoSave, options.autoSaveInterval);
    if (period > 0) m_autoSave.Start(static_cast<int>(period));
    BuildIndicators();
}

void CMainFrame::PostStartLayout()
{
    CallAfter([this] { StartLayout(); });
}

void CMainFrame::UpdateStatusBar() { m_statusBar->Update(); }

CEstimateWindow* CMainFrame::EstimateWindow() const
{
    CAppFrame* frame = m_app.GetEstimateFrame();
    return frame && m_estimateOf ? m_estimateOf(frame) : nullptr;
}

CCostBookWindow* CMainFrame::CostBookWindow() const
{
    CAppFrame* frame = m_app.GetCostBookFrame();
    return frame && m_costBookOf ? m_costBookOf(frame) : nullptr;
}

CWorkingWindow* CMainFrame::ActiveWorkingWindow() const
{
    wxAuiMDIChildFrame* active = GetActiveChild();
    if (!active) return nullptr;
    if (CEstimateWindow* e = EstimateWindow(); e && e->GetFrameWindow() == active) return e;
    if (CCostBookWindow* c = CostBookWindow(); c && c->GetFrameWindow() == active) return c;
    return nullptr;
}

void CMainFrame::RefreshIndicators()
{
    if (!m_statusBar) return;
    CWorkingWindow* active = ActiveWorkingWindow();
    int pageIndex = m_statusBar->CommandToIndex(ID_INDICATOR_PAGE);
    if (active) {
        SetPageIndicator(active->GetCurrentPage(), active->GetPageCount());
        m_statusBar->SetPaneText(pageIndex, FormatPageIndicator(m_page, m_pageCount));
        m_statusBar->EnablePane(ID_INDICATOR_PAGE, IsPageIndicatorEnabled(m_page, m_pageCount, m_printPreview));
    } else {
        m_statusBar->EnablePane(ID_INDICATOR_PAGE, false);
    }
    CCostBookWindow* costBook = CostBookWindow();
    std::string userBook = costBook ? costBook->GetUserBookTitle() : std::string();
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_USERBOOK), userBook);
    m_statusBar->EnablePane(ID_INDICATOR_USERBOOK, !userBook.empty());
    bool picture = costBook && active == costBook && costBook->HasPicture();
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_PICTURE), "PICT");
    m_statusBar->EnablePane(ID_INDICATOR_PICTURE, picture);
    bool overtype = m_app.GetInsertMode() == 0;
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_OVR), overtype ? "OVR" : "");
    bool caps = wxGetKeyState(WXK_CAPITAL);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_CAPS), caps ? "CAP" : "");

    std::array<std::string, 3> factors{};
    CAdjustment material, labor, equipment;
    if (active && active->GetCurrentAdjustments(material, labor, equipment))
        factors = FormatFactorPanes(material, labor, equipment);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_MATERIAL), factors[0]);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_LABOR), factors[1]);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_EQUIPMENT), factors[2]);
    m_statusBar->UpdatePanes();
}

void CMainFrame::Activate(CWorkingWindow* window)
{
    if (!window) return;
    wxAuiMDIChildFrame* frame = window->GetFrameWindow();
    if (frame) frame->Activate();
}

bool CMainFrame::EnsureBothWindows()
{
    if (!EstimateWindow()) {
        wxCommandEvent create(wxEVT_MENU, ToWxId(ID_FILE_NEW));
        ProcessWindowEvent(create);
    }
    if (!CostBookWindow()) ViewDefaultCostBook();
    return EstimateWindow() && CostBookWindow();
}

void CMainFrame::SplitTopBottom(CWorkingWindow* top, CWorkingWindow* bottom)
{
    // The windows are notebook pages: the lower one moves into a pane below the upper one.
    m_app.MinimizeOtherFrames(top->GetAppFrame(), bottom->GetAppFrame());
    wxAuiNotebook* notebook = GetNotebook();
    if (!notebook) return;
    int topPage = notebook->GetPageIndex(top->GetFrameWindow());
    int bottomPage = notebook->GetPageIndex(bottom->GetFrameWindow());
    if (topPage == wxNOT_FOUND || bottomPage == wxNOT_FOUND) return;
    notebook->Split(static_cast<size_t>(bottomPage), wxBOTTOM);
}

void CMainFrame::SplitWindow()
{
    if (!EnsureBothWindows()) return;
    CEstimateWindow* estimate = EstimateWindow();
    CCostBookWindow* costBook = CostBookWindow();
    if (m_app.Settings().estimate.splitEstimateToTop)
        SplitTopBottom(estimate, costBook);
    else
        SplitTopBottom(costBook, estimate);
    costBook->ShowCostBookPane();
    Activate(estimate);
    estimate->FocusView();
}

void CMainFrame::TripleWindow()
{
    if (wxGetClientDisplayRect().GetWidth() < kTripleMinimumScreenWidth) return;
    if (!EnsureBothWindows()) return;
    CCostBookWindow* costBook = CostBookWindow();
    if (!m_app.ShowIndexWindow(costBook->GetAppFrame())) {
        platform::ui::MessageBox(kIndexDialogFailedText, m_app.GetAppName());
        return;
    }
    Maximize(true);
    SplitWindow();
}

void CMainFrame::ShowEstimateWindow()
{
    // A new estimate is asked for once; if none results the command ends.
    if (!EstimateWindow()) {
        wxCommandEvent create(wxEVT_MENU, ToWxId(ID_FILE_NEW));
        ProcessWindowEvent(create);
    }
    if (CEstimateWindow* estimate = EstimateWindow()) Activate(estimate);
}

bool CMainFrame::ViewDefaultCostBook()
{
    const std::string& book = m_app.Settings().estimate.defaultCostBook;
    if (book.empty() || !m_app.OpenDocumentFile(book)) return false;
    if (CCostBookWindow* costBook = CostBookWindow()) {
        Activate(costBook);
        costBook->ShowCostBookPane();
        return true;
    }
    return false;
}

void CMainFrame::ShowCostBookWindow()
{
    if (CCostBookWindow* costBook = CostBookWindow()) {
        Activate(costBook);
        costBook->ShowCostBookPane();
    } else {
        ViewDefaultCostBook();
    }
}

void CMainFrame::IndexWindow()
{
    // Opening the default costbook is tried once; the command does not re-issue itself.
    if (!CostBookWindow()) ViewDefaultCostBook();
    CCostBookWindow* costBook = CostBookWindow();
    if (!costBook) return;
    if (m_app.Settings().costbook.oldStyleIndex) {
        Activate(costBook);
        costBook->ShowIndexPane();
    } else if (!m_app.ShowIndexWindow(costBook->GetAppFrame())) {
        platform::ui::MessageBox(kIndexDialogFailedText, m_app.GetAppName());
    }
}

void CMainFrame::StartLayout()
{
    int startSplit = static_cast<int>(m_app.AppProfile::GetProfileInt("Settings", "StartSplit", 1));
    switch (ChooseStartLayout(startSplit, wxGetClientDisplayRect().GetWidth())) {
    case StartLayout::split: SplitWindow(); break;
    case StartLayout::triple: TripleWindow(); break;
    case StartLayout::estimate:
        if (CEstimateWindow* e = EstimateWindow()) {
            e->FocusView();
            Activate(e);
        }
        break;
    case StartLayout::costbook:
        if (CCostBookWindow* c = CostBookWindow()) {
            c->FocusView();
            Activate(c);
        }
        break;
    case StartLayout::none: break;
    }
}

void CMainFrame::OpenWebLink(const char* name, const char* fallback)
{
    std::string link = m_app.CMyApp::GetMachineProfileString("WWW-Links", name, fallback);
    if (!IsAllowedWebLink(link)) {
        wxBell();
        return;
    }
    if (m_app.ConfirmWebConnect()) SurfThisLink(link);
}

void CMainFrame::OnCommand(wxCommandEvent& event)
{
    const int id = FromWxId(event.GetId());
    switch (id) {
    case ID_FILE_OPEN: m_app.OnFileOpen(); break;
    case ID_OPEN_COSTBOOK: m_app.OnOpenCostBook(); break;
    case ID_CONVERT_USERBOOK: m_app.OnConvertUserBook(); break;
    case ID_IMPORT_COSTBOOK: {
        // The settings dialog, then "Translating..." with the engine that dialog configured.
        CTranslateProgressDlgWx translate(nullptr);
        translate.Rules().Engine().SetSettingsSource(MakeImportSettingsDialogSource(nullptr));
        translate.DoModal();
        break;
    }
    case ID_TAX_RATES: m_app.OnTaxRates(); break;
    case ID_OPTIONS: RunOptionsSheet(m_app); break;
    case ID_APP_EXIT: Close(); break;
    case ID_APP_ABOUT: {
        CEstimatorAboutDlg about(AboutInputsOf(m_app));
        about.DoModal();
        break;
    }
    case ID_SPLIT_WINDOW: SplitWindow(); break;
    case ID_TRIPLE_WINDOW: TripleWindow(); break;
    case ID_ESTIMATE_WINDOW: ShowEstimateWindow(); break;
    case ID_COSTBOOK_WINDOW: ShowCostBookWindow(); break;
    case ID_DEFAULT_COSTBOOK: ViewDefaultCostBook(); break;
    case ID_INDEX_WINDOW: IndexWindow(); break;
    case ID_TURN_TO_COSTBOOK_PAGE:
        if (!CostBookWindow()) ViewDefaultCostBook();
        if (CCostBookWindow* c = CostBookWindow()) {
            Activate(c);
            c->TurnToPage();
        }
        break;
    case ID_GOTO_ESTIMATE_PAGE:
        if (CEstimateWindow* e = EstimateWindow()) {
            Activate(e);
            e->GoToEstimatePage();
        }
        break;
    case ID_TOGGLE_WINDOWS: {
        CWorkingWindow* active = ActiveWorkingWindow();
        if (active && active == CostBookWindow())
            Activate(EstimateWindow());
        else if (active && active == EstimateWindow())
            Activate(CostBookWindow());
        break;
    }
    case ID_SHOW_PERCENT_CHANGES:
    case ID_CURRENT_MARKUP:
    case ID_SET_PERCENT_CHANGES:
    case ID_HIDE_COMPONENT_COSTS:
        if (CEstimateWindow* e = EstimateWindow()) e->RunCommand(id);
        break;
    case ID_FIND_IN_ESTIMATE:
        if (m_findDialog) {
            m_findDialog->Raise();
        } else {
            m_findData.SetFlags(wxFR_DOWN);
            m_findDialog = new wxFindReplaceDialog(this, &m_findData, kFindDialogTitle);
            if (!m_findRect.IsEmpty()) m_findDialog->SetSize(m_findRect);
            m_findDialog->Show();
        }
        break;
    case ID_HELP_SEARCH: CHelpCommands(m_app).OnHelpSearch(); break;
    case ID_SHOW_ME: {
        CHelpCommands commands(m_app);
        commands.showUrlDialog = ShowShowMeUrl;
        commands.OnShowMe();
        break;
    }
    case ID_TIP_OF_THE_DAY: RunTipOfDayDialog(this, m_app, true); break;
    case ID_REPORT_BUG: OpenWebLink("BugReportPage", kDefaultBugPage); break;
    case ID_FAQ: OpenWebLink("FAQpage", kDefaultFaqPage); break;
    case ID_TECH_SUPPORT: OpenWebLink("TechSupportPage", kDefaultSupportPage); break;
    default:
        if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 4) {
            m_app.OnOpenRecentFile(static_cast<UINT>(id));
            break;
        }
        event.Skip();
        break;
    }
}

void CMainFrame::OnFind(wxFindDialogEvent& event)
{
    CEstimateWindow* estimate = EstimateWindow();
    if (!estimate) {
        platform::ui::MessageBox(kFindNoEstimateText, kFindCaption, platform::ui::MB_ICONINFORMATION);
        return;
    }
    int flags = event.GetFlags();
    estimate->FindText(WxToAnsi(event.GetFindString()), flags & wxFR_WHOLEWORD, flags & wxFR_MATCHCASE,
                       !(flags & wxFR_DOWN));
}

void CMainFrame::OnFindClose(wxFindDialogEvent&)
{
    if (m_findDialog) {
        m_findRect = m_findDialog->GetRect();
        m_findDialog->Destroy();
        m_findDialog = nullptr;
    }
}

void CMainFrame::OnTimer(wxTimerEvent&) { m_app.BackupAllEstimates(); }

void CMainFrame::OnClose(wxCloseEvent& event)
{
    // The working windows close first (their documents may ask to save); a window that refuses
    // keeps the program open.
    if (wxAuiNotebook* notebook = GetNotebook()) {
        while (notebook->GetPageCount() > 0) {
            auto* child = dynamic_cast<wxAuiMDIChildFrame*>(notebook->GetPage(0));
            size_t before = notebook->GetPageCount();
            if (!child || !child->Close(!event.CanVeto()) || notebook->GetPageCount() == before) {
                if (event.CanVeto()) {
                    event.Veto();
                    return;
                }
                break;
            }
        }
    }
    WriteWindowPlacement("LastState", "WindowPlacement", CaptureWindowPlacement(*this, m_placement));
    event.Skip();
}

void CMainFrame::RemoveUninstalledTutorial()
{
    wxMenu* menu = nullptr;
    wxMenuBar* bar = GetMenuBar();
    wxMenuItem* item = bar ? bar->FindItem(ToWxId(ID_SHOW_ME), &menu) : nullptr;
    if (item && menu && !CHelpCommands(m_app).IsShowMeInstalled()) menu->Destroy(item);
}
