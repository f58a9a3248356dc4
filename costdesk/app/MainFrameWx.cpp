/*
 * Runs the main window: it builds the menu bars, toolbar and status bar, carries out frame-level
 * commands and arranges the estimate and costbook windows. Commands arrive through ProcessEvent,
 * which may reject them, and then reach OnCommand; OnUpdateCommand decides which are enabled. The
 * working windows are looked up through the application whenever they are needed, so code that may
 * open or close one has to look again afterwards. Menu bar, title, panes and the find dialog
 * follow the current state in the idle handler, without being told of changes. On closing, the
 * documents go first and may keep the program open.
 */
#include "costdesk/app/MainFrameWx.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"

#include "costdesk/app/AboutBoxWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/HelpCommands.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"
#include "costdesk/app/OptionPagesCommandWx.h"
#include "costdesk/costbook/TranslateProgressDlgWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/ui/CommandRoutingWx.h"
#include "costdesk/ui/FractionConverterDlgWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/MenuXPWx.h"
#include "costdesk/ui/WindowPlacementWx.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/ui/ui.h"

#include <wx/artprov.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/printdlg.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

namespace {

// Default web pages of the maker, used when the installation names none.
constexpr const char* kDefaultBugPage = "https://www.tolvane.example/support/bugs";
constexpr const char* kDefaultFaqPage = "https://www.tolvane.example/support/faq";
constexpr const char* kDefaultSupportPage = "https://www.tolvane.example/support";

// One status bar pane: the command id that finds it again and a sample text to size it by.
// BuildIndicators hands both to the status bar.
struct PaneSpec {
    UINT id;
    const char* sizingText;
};
// The order here is the order on screen. The message pane has to stay first because ShowStatusText
// writes to index 0; the others are found by id. Material, labor and equipment must stay next to
// each other in this order, since FormatFactorPanes packs its texts toward the last of the three.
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

// The callback gives a costbook only while its window is the active one, so a click does nothing
// when an estimate is in front, even if the open costbook has a picture. RefreshIndicators enables
// the pane by the same rule.
void CPVKStatusBar::OnPaneClick(UINT id)
{
    if (id != ID_INDICATOR_PICTURE) return;
    CCostBookWindow* costBook = m_activeCostBook ? m_activeCostBook() : nullptr;
    if (costBook && costBook->HasPicture()) costBook->ShowPictures();
}

CMainFrame::CMainFrame(CEstimatorApp& app, const wxString& title)
    : wxAuiMDIParentFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1000, 700),
                          wxDEFAULT_FRAME_STYLE | wxFRAME_NO_WINDOW_MENU),
      m_app(app), m_autoSave(this, 1), m_appTitle(title)
{
    Hide();
    // The three bars are built once and kept for the life of the frame. UpdateFrameMenu only
    // exchanges the attached one, so whatever BuildMenuBar reads from the settings is fixed from
    // here on.
    for (FrameMenuKind kind : {FrameMenuKind::frame, FrameMenuKind::estimate, FrameMenuKind::costbook})
        m_menuBars[static_cast<size_t>(kind)] = BuildMenuBar(kind);
    SetMenuBar(m_menuBars[0]);
    SetAcceleratorTable(BuildAcceleratorTable(AcceleratorsOf(FrameMenuKind::frame)));
    BuildToolBar();
    // Menu items show the image of the toolbar button with their command.
    MenuXP::SetXPMenu(this, true);
    // Comes after BuildToolBar because the item images are taken from the toolbar's buttons.
    MenuXP::UpdateMenuBar(this);
    m_statusBar = new CPVKStatusBar(this, [this] {
        CWorkingWindow* active = ActiveWorkingWindow();
        CCostBookWindow* costBook = CostBookWindow();
        return active && costBook && active == costBook ? costBook : nullptr;
    });
    SetStatusBar(m_statusBar);
    BuildIndicators();
    m_page = m_pageCount = 0;
    // Needs the status bar, because it rebuilds the panes as well as starting the auto-save timer.
    ApplySettings();

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this, 1);
    Bind(wxEVT_FIND, &CMainFrame::OnFind, this);
    Bind(wxEVT_FIND_NEXT, &CMainFrame::OnFind, this);
    Bind(wxEVT_FIND_CLOSE, &CMainFrame::OnFindClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
    // The recent-file entries are listed afresh whenever a menu opens.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
        // Each bar has its own recent-files submenu, so only the one belonging to the attached bar
        // is refilled.
        if (wxMenu* recent = m_recentMenus[static_cast<size_t>(m_menuKind)]) {
            while (recent->GetMenuItemCount() > 0) recent->Destroy(recent->FindItemByPosition(0));
            // At most four files are listed, because OnCommand accepts just four ids from
            // ID_FILE_MRU_FILE1 on. The id offset is the position in the list: the second file
            // gets offset 1 and is shown as "&2" and its path.
            const auto& files = m_app.GetRecentFiles();
            for (size_t i = 0; i < files.size() && i < 4; ++i)
                recent->Append(ToWxId(ID_FILE_MRU_FILE1 + static_cast<unsigned>(i)),
                               wxString::Format("&%zu %s", i + 1, AnsiToWx(files[i])));
        }
        RemoveUninstalledTutorial();
        // Runs after the recent files and the tutorial item have been settled, so that it works on
        // the items that will be shown. The event may carry no menu.
        if (e.GetMenu()) MenuXP::UpdateMenu(this, e.GetMenu(), true, false);
        e.Skip();
    });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        // The new face colour is stored before the refresh, so that RefreshSystemColors already
        // finds it in place.
        m_app.SetButtonFaceColour(RGB(face.Red(), face.Green(), face.Blue()));
        m_app.RefreshSystemColors();
        e.Skip();
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        // Working windows can open, close or change places in many ways, and none of them has to
        // notify the frame: every idle pass derives the menu bar, title and panes anew. The steps
        // therefore have to be cheap and harmless when nothing has changed.
        UpdateFrameMenu();
        RefreshIndicators();
        CloseFindWithoutEstimate();
        e.Skip();
    });
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this);
}

CMainFrame::~CMainFrame()
{
    // The callback runs first, while the frame's members are still whole.
    if (m_destroying) m_destroying();
    // Stopped before anything is taken apart, so that no further tick asks for a backup from a
    // frame that is going away.
    m_autoSave.Stop();
    // The estimate windows, destroyed after this, find their menus on the frame's own bar.
    SetEstimateMenuBarLookup(nullptr);
    if (m_findDialog) m_findDialog->Destroy();
    // The bars of the other kinds are not the frame's menu bar: they go here.
    for (wxMenuBar*& bar : m_menuBars) {
        // wxWidgets deletes the attached bar together with the frame; deleting it here as well
        // would free it twice. Clearing the entries leaves no pointer to a deleted bar.
        if (bar && bar != GetMenuBar()) delete bar;
        bar = nullptr;
    }
}

bool CMainFrame::ProcessEvent(wxEvent& event)
{
    CCommandEnablingTest test(*this, event);
    // Returning true reports the event as handled, so a rejected command goes no further, whether
    // it came from a menu, a key or an event the frame sends itself.
    if (test.Rejected()) return true;
    return wxAuiMDIParentFrame::ProcessEvent(event);
}

bool CMainFrame::IsFrameCommand(unsigned command)
{
    // Has to be kept in step with OnCommand. A command handled there but missing here is disabled
    // by the default case of OnUpdateCommand when its id lies in the range tested there, and its
    // menu item then stays grey.
    static constexpr unsigned kCommands[] = {
        // The frame's own.
        ID_SPLIT_WINDOW, ID_GOTO_ESTIMATE_PAGE, ID_COSTBOOK_WINDOW, ID_DEFAULT_COSTBOOK, ID_ESTIMATE_WINDOW,
        ID_INDEX_WINDOW, ID_TURN_TO_COSTBOOK_PAGE, ID_FRACTION_CONVERTER, ID_TRIPLE_WINDOW, ID_OPEN_MENU_BAR,
        ID_MAXIMIZE_CHILD, ID_RESTORE_FRAME, ID_CLOSE_CHILD, ID_RESTORE_CHILD, ID_MAXIMIZE_FRAME, ID_TOGGLE_WINDOWS,
        ID_SHOW_PERCENT_CHANGES, ID_CURRENT_MARKUP, ID_SET_PERCENT_CHANGES, ID_HIDE_COMPONENT_COSTS, ID_FILE_PRINT,
        ID_REPORT_BUG, ID_FAQ, ID_TECH_SUPPORT, ID_TIP_OF_THE_DAY, ID_NEXT_CHILD, ID_PREVIOUS_CHILD,
        ID_FIND_IN_ESTIMATE, ID_FILE_CLOSE,
        // The application's.
        ID_APP_ABOUT, ID_OPTIONS, ID_OPEN_COSTBOOK, ID_IMPORT_COSTBOOK, ID_FILE_OPEN, ID_TAX_RATES, ID_HELP_SEARCH,
        ID_CONVERT_USERBOOK, ID_SHOW_ME, ID_FILE_NEW, ID_FILE_PRINT_SETUP, ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 1,
        ID_FILE_MRU_FILE1 + 2, ID_FILE_MRU_FILE1 + 3, ID_HELP_INDEX, ID_APP_HELP_INDEX_DEFAULT, ID_HELP, ID_APP_EXIT};
    for (unsigned known : kCommands)
        if (known == command) return true;
    return false;
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& e)
{
    const std::string& book = m_app.Settings().estimate.defaultCostBook;
    bool estimate = EstimateWindow() != nullptr, costBook = CostBookWindow() != nullptr;
    const unsigned command = FromWxId(e.GetId());
    switch (command) {
    // A default costbook is enough, because EnsureBothWindows can open that book and ask for a new
    // estimate. Without one, both windows have to be open already.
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
    // The same limit that TripleWindow tests before it does anything.
    case ID_TRIPLE_WINDOW: e.Enable(wxGetClientDisplayRect().GetWidth() >= kTripleMinimumScreenWidth); break;
    case ID_TOGGLE_WINDOWS: e.Enable(estimate && costBook); break;
    case ID_CONVERT_USERBOOK: e.Enable(m_app.IsUserBookConversionAvailable()); break;
    // Offered only while no document window is active.
    case ID_IMPORT_COSTBOOK: e.Enable(!estimate && !costBook); break;
    case ID_HELP_INDEX:
    // Looks at the disk as well as the setting, so the items turn grey when the book's file has
    // gone. ID_HELP is not treated this way: F1 stays available and ends in a message instead.
    case ID_APP_HELP_INDEX_DEFAULT: e.Enable(CHelpCommands(m_app).IsHelpBookInstalled()); break;
    case ID_FILE_CLOSE:
    // These act on the active child whatever its kind, so the test is not limited to estimate and
    // costbook windows.
    case ID_CLOSE_CHILD:
    case ID_MAXIMIZE_CHILD:
    case ID_RESTORE_CHILD: e.Enable(GetActiveChild() != nullptr); break;
    default:
        // A command of the program (or the framework) that nothing before answered has no
        // handler while this window is active: it is disabled. Everything else (submenus,
        // panes) is left as it is.
        if (command >= 0x8000 && command <= 0xFFFF && !IsFrameCommand(command))
            e.Enable(false);
        else
            e.Skip();
        break;
    }
}

FrameMenuKind CMainFrame::GetMenuKind() const
{
    // Only the two working windows can come back from here, so one that is not the estimate must
    // be the costbook. With no child active, or a child of another kind, the frame's own menu
    // applies.
    CWorkingWindow* active = ActiveWorkingWindow();
    if (!active) return FrameMenuKind::frame;
    return active == EstimateWindow() ? FrameMenuKind::estimate : FrameMenuKind::costbook;
}

void CMainFrame::UpdateFrameMenu()
{
    const FrameMenuKind kind = GetMenuKind();
    // Called on every idle pass, so the bar and keys are exchanged only when the kind has really
    // changed.
    if (kind != m_menuKind) {
        m_menuKind = kind;
        // The bar that is replaced is not deleted: m_menuBars keeps it for the way back, and the
        // destructor frees it.
        SetMenuBar(m_menuBars[static_cast<size_t>(kind)]);
        SetAcceleratorTable(BuildAcceleratorTable(AcceleratorsOf(kind)));
        MenuXP::UpdateMenuBar(this);
    }
    // The title names the active document, as the framework's document-title caption does.
    wxAuiMDIChildFrame* child = GetActiveChild();
    const wxString title = child && !child->GetTitle().empty() ? m_appTitle + " - " + child->GetTitle() : m_appTitle;
    // Compared first so that idle passes do not keep setting the same title.
    if (GetTitle() != title) SetTitle(title);
}

void CMainFrame::PrintSetup()
{
    // One page set-up for estimates and costbooks.
    wxPageSetupDialogData setup(ViewPrintData());
    wxPageSetupDialog dialog(this, &setup);
    // Cancelling leaves the shared print data as it was, since the dialog works on its own copy.
    if (dialog.ShowModal() != wxID_OK) return;
    ViewPrintData() = dialog.GetPageSetupDialogData().GetPrintData();
}

namespace {

// Keys of every kind's table: the frame's arrangement commands.
const AcceleratorSpec kWindowKeys[] = {
    {wxACCEL_SHIFT, WXK_F4, ID_SPLIT_WINDOW},         {wxACCEL_SHIFT, WXK_F9, ID_GOTO_ESTIMATE_PAGE},
    {wxACCEL_NORMAL, WXK_F5, ID_COSTBOOK_WINDOW},     {wxACCEL_NORMAL, WXK_F9, ID_ESTIMATE_WINDOW},
    {wxACCEL_CTRL, 'F', ID_INDEX_WINDOW},             {wxACCEL_SHIFT, WXK_F5, ID_TURN_TO_COSTBOOK_PAGE},
    {wxACCEL_ALT, WXK_F7, ID_TRIPLE_WINDOW},          {wxACCEL_CTRL, WXK_F10, ID_MAXIMIZE_CHILD},
    {wxACCEL_ALT, WXK_F5, ID_RESTORE_FRAME},          {wxACCEL_CTRL, WXK_F4, ID_CLOSE_CHILD},
    {wxACCEL_CTRL, WXK_F5, ID_RESTORE_CHILD},         {wxACCEL_ALT, WXK_F10, ID_MAXIMIZE_FRAME},
    {wxACCEL_SHIFT, WXK_F6, ID_TOGGLE_WINDOWS},       {wxACCEL_CTRL, 'M', ID_SHOW_PERCENT_CHANGES},
    {wxACCEL_CTRL, 'K', ID_CURRENT_MARKUP},           {wxACCEL_CTRL, WXK_F6, ID_NEXT_CHILD},
    {wxACCEL_CTRL | wxACCEL_SHIFT, WXK_F6, ID_PREVIOUS_CHILD},
    {wxACCEL_NORMAL, WXK_F4, ID_FIND_IN_ESTIMATE},    {wxACCEL_CTRL, 'H', ID_HIDE_COMPONENT_COSTS},
    {wxACCEL_CTRL, 'N', ID_FILE_NEW},                 {wxACCEL_CTRL, 'O', ID_FILE_OPEN},
    {wxACCEL_CTRL, 'B', ID_OPEN_COSTBOOK},            {wxACCEL_NORMAL, WXK_F1, ID_HELP},
};

// The estimate window's own keys.
const AcceleratorSpec kEstimateKeys[] = {
    {wxACCEL_NORMAL, WXK_F3, ID_CHANGE_COST_LINE},    {wxACCEL_CTRL, 'L', ID_INSERT_TEXT_LINE},
    {wxACCEL_NORMAL, WXK_F7, ID_INSERT_COST_LINE},    {wxACCEL_NORMAL, WXK_F6, ID_INSERT_SUBTOTAL},
    {wxACCEL_SHIFT, WXK_F7, ID_CURRENT_MARKUP},       {wxACCEL_CTRL, 'R', ID_SET_PERCENT_CHANGES},
    {wxACCEL_CTRL, 'D', ID_DOUBLE_SPACE},             {wxACCEL_CTRL, 'U', ID_SHOW_UNIT_COSTS},
    {wxACCEL_CTRL, 'T', ID_EDIT_TAX_RATES},           {wxACCEL_CTRL | wxACCEL_SHIFT, 'D', ID_SOURCE_DETAILS},
    {wxACCEL_CTRL, 'P', ID_FILE_PRINT},               {wxACCEL_CTRL, WXK_F2, ID_FILE_PRINT_PREVIEW},
    {wxACCEL_CTRL, 'C', ID_EDIT_COPY},                {wxACCEL_CTRL, 'X', ID_EDIT_CUT},
    {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},               {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},
    {wxACCEL_CTRL, 'S', ID_FILE_SAVE},                {wxACCEL_CTRL, 'A', ID_EDIT_SELECT_ALL},
    {wxACCEL_CTRL, 'J', ID_SEND_TO_JOB_COST},         {wxACCEL_CTRL, WXK_HOME, ID_GO_FIRST_LINE},
    {wxACCEL_CTRL, WXK_END, ID_GO_LAST_LINE},
};

// The costbook window's own keys.
const AcceleratorSpec kCostBookKeys[] = {
    {wxACCEL_CTRL, 'C', ID_EDIT_COPY},                {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY},
    {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},               {wxACCEL_SHIFT, WXK_INSERT, ID_EDIT_PASTE},
    {wxACCEL_CTRL, 'X', ID_EDIT_CUT},                 {wxACCEL_SHIFT, WXK_DELETE, ID_EDIT_CUT},
    {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},                {wxACCEL_ALT, WXK_BACK, ID_EDIT_UNDO},
    {wxACCEL_NORMAL, WXK_F3, ID_CHANGE_COST_LINE},    {wxACCEL_CTRL, 'L', ID_INSERT_TEXT_LINE},
    {wxACCEL_NORMAL, WXK_F7, ID_INSERT_COST_LINE},    {wxACCEL_NORMAL, WXK_F8, ID_ADD_TO_ESTIMATE},
    {wxACCEL_CTRL | wxACCEL_SHIFT, '1', ID_SHOW_FEATURES},
    {wxACCEL_CTRL | wxACCEL_SHIFT, '2', ID_INSERT_BOOK_HEADERS},
    {wxACCEL_CTRL | wxACCEL_SHIFT, '3', ID_EDIT_BOOK_HEADERS},
    {wxACCEL_CTRL | wxACCEL_SHIFT, '4', ID_DELETE_BOOK_HEADERS},
    {wxACCEL_CTRL, 'P', ID_PRINT_COSTBOOK},           {wxACCEL_CTRL | wxACCEL_SHIFT, WXK_F12, ID_PRINT_COSTBOOK},
    {wxACCEL_CTRL, WXK_F2, ID_FILE_PRINT_PREVIEW},    {wxACCEL_CTRL, 'R', ID_BOOK_PERCENT_CHANGES},
    {wxACCEL_SHIFT, WXK_F7, ID_BOOK_MARKUP},          {wxACCEL_CTRL, 'T', ID_BOOK_TAX_RATES},
    {wxACCEL_CTRL, 'S', ID_FILE_SAVE},                {wxACCEL_CTRL, 'J', ID_SEND_TO_JOB_COST},
};

// The frame's own table adds the fraction converter.
const AcceleratorSpec kFrameKeys[] = {
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'F', ID_FRACTION_CONVERTER},
    {wxACCEL_CTRL, WXK_SPACE, ID_FRACTION_CONVERTER},
};

} // namespace

// The key tables are built on the first call and live until the program ends, so the reference
// returned may be kept. The kind's value is the index, which means the three initialisers have to
// stay in the order frame, estimate, costbook. Each table starts with the shared window keys, so a
// key added there works in every kind.
const std::vector<AcceleratorSpec>& AcceleratorsOf(FrameMenuKind kind)
{
    static const std::vector<AcceleratorSpec> tables[3] = {
        [] {
            std::vector<AcceleratorSpec> keys(std::begin(kWindowKeys), std::end(kWindowKeys));
            // The converter's keys are added only here, so they are absent from the tables used
            // while an estimate or costbook is active.
            keys.insert(keys.end(), std::begin(kFrameKeys), std::end(kFrameKeys));
            return keys;
        }(),
        [] {
            std::vector<AcceleratorSpec> keys(std::begin(kWindowKeys), std::end(kWindowKeys));
            keys.insert(keys.end(), std::begin(kEstimateKeys), std::end(kEstimateKeys));
            return keys;
        }(),
        [] {
            std::vector<AcceleratorSpec> keys(std::begin(kWindowKeys), std::end(kWindowKeys));
            keys.insert(keys.end(), std::begin(kCostBookKeys), std::end(kCostBookKeys));
            return keys;
        }(),
    };
    return tables[static_cast<size_t>(kind)];
}

wxAcceleratorTable BuildAcceleratorTable(const std::vector<AcceleratorSpec>& keys)
{
    std::vector<wxAcceleratorEntry> entries;
    // The entries carry wx ids, as the menus and toolbar do; OnCommand and OnUpdateCommand turn
    // them back with FromWxId. An id added without ToWxId would not be recognised there.
    for (const AcceleratorSpec& key : keys) entries.emplace_back(key.flags, key.key, ToWxId(key.command));
    // The table makes its own copy of the entries, so the local vector may go.
    return wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
}

// Builds the complete bar of one kind, with the common menus in every bar and the rest chosen by
// kind. Each menu belongs to the bar or menu it is appended to, so only the bar itself has to be
// freed. The key named after the tab in a label should agree with that kind's accelerator table,
// which is kept separately.
wxMenuBar* CMainFrame::BuildMenuBar(FrameMenuKind kind)
{
    const bool estimateKind = kind == FrameMenuKind::estimate, costBookKind = kind == FrameMenuKind::costbook;
    const bool document = estimateKind || costBookKind;
    // Takes program command ids and converts them in one place, so no item can miss the conversion
    // the handlers rely on.
    auto add = [](wxMenu* menu, unsigned id, const char* text, wxItemKind itemKind = wxITEM_NORMAL) {
        menu->Append(ToWxId(id), text, wxEmptyString, itemKind);
    };

    auto* file = new wxMenu;
    add(file, ID_FILE_NEW, "&New\tCtrl+N");
    add(file, ID_FILE_OPEN, "&Open...\tCtrl+O");
    add(file, ID_OPEN_COSTBOOK, "Open Cost&book...\tCtrl+B");
    if (document) {
        add(file, ID_FILE_CLOSE, "&Close");
        // In a costbook window saving concerns the current estimate, not the book, so the label
        // says so while the command id stays the same.
        add(file, ID_FILE_SAVE, estimateKind ? "&Save\tCtrl+S" : "&Save Estimate\tCtrl+S");
        add(file, ID_FILE_SAVE_AS, estimateKind ? "Save &As..." : "Save Estimate &As...");
    }
    file->AppendSeparator();
    if (costBookKind) {
        add(file, ID_NEW_USERBOOK, "&New User Costbook...");
        add(file, ID_SWITCH_USERBOOK, "S&witch User Costbook...");
        add(file, ID_MIGRATE_USERBOOK, "&Migrate Old User Costbook");
        // Read while the bar is being built, so a later change of this feature does not show until
        // the frame is created again.
        if (m_app.MatrixFeatures()) add(file, ID_COSTBOOK_PROPERTIES, "Costbook P&roperties...");
        file->AppendSeparator();
    }
    if (!document) {
        add(file, ID_IMPORT_COSTBOOK, "&Import Costbook");
        add(file, ID_CONVERT_USERBOOK, "Update User Book...");
        file->AppendSeparator();
    }
    if (estimateKind) add(file, ID_FILE_PRINT, "&Print Current Estimate...\tCtrl+P");
    // A costbook has its own print command, while preview below shares one id between both kinds
    // of window.
    if (costBookKind) add(file, ID_PRINT_COSTBOOK, "&Print Current Costbook...\tCtrl+P");
    if (document) add(file, ID_FILE_PRINT_PREVIEW, "Print Pre&view\tCtrl+F2");
    add(file, ID_FILE_PRINT_SETUP, "P&rint Setup...");
    if (document) {
        file->AppendSeparator();
        add(file, ID_SEND_TO_JOB_COST, estimateKind ? "Send Current Estimate to &QLT\tCtrl+J"
                                                    : "Send Estimate To &QLT\tCtrl+J");
    }
    file->AppendSeparator();
    wxMenu* recent = new wxMenu;
    // Only a borrowed pointer, since the File menu owns the submenu. It starts out empty and is
    // filled by the menu-open handler in the constructor.
    m_recentMenus[static_cast<size_t>(kind)] = recent;
    file->AppendSubMenu(recent, "Recent &Files");
    file->AppendSeparator();
    add(file, ID_APP_EXIT, "E&xit");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");

    if (estimateKind) {
        auto* edit = new wxMenu;
        add(edit, ID_EDIT_UNDO, "&Undo\tCtrl+Z");
        edit->AppendSeparator();
        add(edit, ID_EDIT_CUT, "Cu&t\tCtrl+X");
        add(edit, ID_EDIT_COPY, "&Copy\tCtrl+C");
        add(edit, ID_EDIT_PASTE, "&Paste\tCtrl+V");
        add(edit, ID_PASTE_AT_END, "Paste At Estimate End");
        add(edit, ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A");
        edit->AppendSeparator();
        add(edit, ID_FIND_IN_ESTIMATE, "&Find In Estimate\tF4");
        bar->Append(edit, "&Edit");
    } else if (costBookKind) {
        auto* edit = new wxMenu;
        add(edit, ID_EDIT_UNDO, "&Undo\tCtrl+Z");
        edit->AppendSeparator();
        add(edit, ID_EDIT_CUT, "Cu&t\tCtrl+X");
        add(edit, ID_EDIT_COPY, "&Copy\tCtrl+C");
        add(edit, ID_EDIT_PASTE, "&Paste Into Current Estimate\tCtrl+V");
        edit->AppendSeparator();
        add(edit, ID_ADD_CURRENT_ITEM, "Add Current Item to Estimate");
        add(edit, ID_INSERT_SUBTOTAL, "Insert Subtotal in Current Estimate");
        edit->AppendSeparator();
        add(edit, ID_CHANGE_COST_LINE, "C&hange a Cost Line\tF3");
        add(edit, ID_INSERT_TEXT_LINE, "&Insert a Text Line\tCtrl+L");
        add(edit, ID_INSERT_COST_LINE, "Insert a C&ost Line\tF7");
        // The costbook header commands exist only where the installation allows sections.
        if (m_app.GetMachineProfileInt("Settings", "AddBookSections", 0) != 0) {
            edit->AppendSeparator();
            add(edit, ID_SHOW_FEATURES, "Show Features...\tCtrl+Shift+1");
            add(edit, ID_INSERT_BOOK_HEADERS, "Insert Costbook Headers\tCtrl+Shift+2");
            add(edit, ID_EDIT_BOOK_HEADERS, "&Edit Costbook Headers\tCtrl+Shift+3");
            add(edit, ID_DELETE_BOOK_HEADERS, "&Delete Costbook Headers\tCtrl+Shift+4");
        }
        edit->AppendSeparator();
        add(edit, ID_FIND_IN_ESTIMATE, "&Find In Estimate\tF4");
        bar->Append(edit, "&Edit");
    }

    auto* view = new wxMenu;
    add(view, ID_COSTBOOK_WINDOW, "&Costbook Window\tF5");
    add(view, ID_DEFAULT_COSTBOOK, "De&fault Costbook");
    add(view, ID_ESTIMATE_WINDOW, "&Estimate Window\tF9");
    add(view, ID_INDEX_WINDOW, "&Index Window\tCtrl+F");
    view->AppendSeparator();
    add(view, ID_SPLIT_WINDOW, "&Split Window\tShift+F4");
    add(view, ID_TRIPLE_WINDOW, "T&riple Window\tAlt+F7");
    if (document) add(view, ID_TOGGLE_WINDOWS, "T&oggle Estimate/Costbook\tShift+F6");
    view->AppendSeparator();
    add(view, ID_TURN_TO_COSTBOOK_PAGE, "&Turn to Costbook Page...\tShift+F5");
    if (document) add(view, ID_GOTO_ESTIMATE_PAGE, "&Go to Estimate Page...\tShift+F9");
    if (estimateKind) {
        view->AppendSeparator();
        add(view, ID_TOTAL_BAR, "Total &Bar", wxITEM_CHECK);
    }
    // The estimate window offers Show Pictures too; its view keeps it disabled.
    if (document) {
        view->AppendSeparator();
        add(view, ID_SHOW_PICTURES, "Show &Pictures", wxITEM_CHECK);
    }
    bar->Append(view, "&View");

    if (estimateKind) {
        auto* estimate = new wxMenu;
        add(estimate, ID_CHANGE_COST_LINE, "C&hange a Cost Line\tF3");
        add(estimate, ID_INSERT_TEXT_LINE, "&Insert a Text Line\tCtrl+L");
        add(estimate, ID_INSERT_COST_LINE, "Insert a C&ost Line\tF7");
        add(estimate, ID_INSERT_SUBTOTAL, "Insert or Edit &Subtotal Line\tF6");
        estimate->AppendSeparator();
        add(estimate, ID_CURRENT_MARKUP, "Current &Markup\tCtrl+K");
        add(estimate, ID_EDIT_TAX_RATES, "Current Ta&x Rates\tCtrl+T");
        add(estimate, ID_SET_PERCENT_CHANGES, "Set Pe&rcent Changes\tCtrl+R", wxITEM_CHECK);
        add(estimate, ID_SHOW_PERCENT_CHANGES, "Show &Percent Changes\tCtrl+M", wxITEM_CHECK);
        estimate->AppendSeparator();
        add(estimate, ID_DOUBLE_SPACE, "&Double Space Lines\tCtrl+D", wxITEM_CHECK);
        add(estimate, ID_SHOW_UNIT_COSTS, "Show &Unit Costs\tCtrl+U", wxITEM_CHECK);
        add(estimate, ID_HIDE_COMPONENT_COSTS, "&Hide Component Costs\tCtrl+H", wxITEM_CHECK);
        estimate->AppendSeparator();
        add(estimate, ID_SOURCE_DETAILS, "Sou&rce Costbook Details\tShift+Ctrl+D");
        add(estimate, ID_REPRICE_ESTIMATE, "Update Estimate to Current Prices");
        bar->Append(estimate, "E&stimate");
    } else if (costBookKind) {
        auto* estimate = new wxMenu;
        add(estimate, ID_BOOK_PERCENT_CHANGES, "Set Pe&rcent Changes for Current Estimate\tCtrl+R");
        add(estimate, ID_BOOK_MARKUP, "&Markup for Current Estimate\tShift+F7");
        add(estimate, ID_BOOK_TAX_RATES, "Ta&x Rates for Current Estimate\tCtrl+T");
        estimate->AppendSeparator();
        add(estimate, ID_SHOW_PERCENT_CHANGES, "Show &Percent Changes\tCtrl+M");
        add(estimate, ID_HIDE_COMPONENT_COSTS, "&Hide Component Costs\tCtrl+H");
        add(estimate, ID_DOUBLE_SPACE, "&Double Space Lines");
        add(estimate, ID_SHOW_UNIT_COSTS, "Show &Unit Costs");
        bar->Append(estimate, "E&stimate");
    }

    auto* tools = new wxMenu;
    add(tools, ID_OPTIONS, "&Options...");
    add(tools, ID_TAX_RATES, "Default Ta&x Rates");
    bar->Append(tools, "&Tools");

    auto* help = new wxMenu;
    add(help, ID_HELP_INDEX, "&Help Contents");
    add(help, ID_HELP_SEARCH, "&Search for Help on...");
    add(help, ID_TIP_OF_THE_DAY, "Ti&p of the day...");
    add(help, ID_SHOW_ME, "&Launch The Tutorial");
    help->AppendSeparator();
    add(help, ID_FAQ, "Frequently Asked Questions...");
    add(help, ID_TECH_SUPPORT, "Ask Technical Support...");
    // An edition handed over by its launcher has its own support channels.
    if (!m_app.IsStartedByLauncher()) add(help, ID_REPORT_BUG, "Report A Bug...");
    help->AppendSeparator();
    add(help, ID_APP_ABOUT, "&About");
    bar->Append(help, "&Help");
    return bar;
}

// One toolbar serves all three menu kinds and is not rebuilt when the bar changes. Buttons such as
// Insert a Cost Line therefore remain visible without a document, and enabling is left to the
// update handlers.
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
        // An id of 0 marks a gap between groups; such a row has no image or tip, so it must not
        // reach AddTool.
        if (b.id == 0) {
            toolbar->AddSeparator();
            continue;
        }
        // The button has the same id as the menu item, so both share one handler and one enabled
        // state.
        toolbar->AddTool(ToWxId(b.id), b.tip, wxArtProvider::GetBitmap(b.art, wxART_TOOLBAR, wxSize(18, 17)), b.tip);
    }
    // wxWidgets lays out the tools only here, so it has to follow the last AddTool.
    toolbar->Realize();
}

void CMainFrame::BuildIndicators()
{
    // ApplySettings calls this again later, so the states left from the previous build are cleared
    // before the panes are described anew.
    m_statusBar->RemoveAllPaneStates();
    std::vector<UINT> ids;
    std::vector<std::string> texts;
    for (const PaneSpec& p : kPanes) {
        ids.push_back(p.id);
        texts.push_back(p.sizingText);
        if (p.id == ID_INDICATOR_MATERIAL || p.id == ID_INDICATOR_LABOR || p.id == ID_INDICATOR_EQUIPMENT) {
            // The factor texts are packed to the right, and aligning each pane the same way keeps
            // them together at that side.
            m_statusBar->SetPaneRightAligned(p.id);
            m_statusBar->SetPaneAutoSize(p.id);
        } else if (p.id == ID_INDICATOR_PAGE || p.id == ID_INDICATOR_USERBOOK) {
            m_statusBar->SetPaneAutoSize(p.id);
        }
    }
    // The two lists run in parallel: the text at a position sizes the pane whose id stands at the
    // same position.
    m_statusBar->SetIndicators(ids, texts);
}

namespace {

// Whether the window or one of its descendants is painting now.
bool Painting(const wxWindow* window)
{
    // A window has a paint context only while it is being painted, so a non-null one means the
    // call comes from inside a paint.
    if (window->GTKPaintContext()) return true;
    // Top-level children such as dialogs are left out: they paint on their own and do not take
    // part in this frame's painting.
    for (const wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel() && Painting(child)) return true;
    return false;
}

} // namespace

void CMainFrame::ShowStatusText(const std::string& text)
{
    m_statusBar->SetPaneText(0, text);
    // Shown at once for long work; but a text set while a window of the frame paints (a costbook
    // page loads as its view draws) waits for the next paint: a paint inside that paint is more
    // than GTK survives.
    if (!Painting(this)) m_statusBar->Update();
}

BOOL CMainFrame::SetPageIndicator(uint32_t page, uint32_t count)
{
    // Only remembers the numbers. RefreshIndicators formats them and writes the pane, so a caller
    // sees no change on the screen from this call alone.
    m_page = page;
    m_pageCount = count;
    return TRUE;
}

void CMainFrame::ApplySettings()
{
    // Stopped first, so that a period of 0, meaning auto-save is off or has no interval, simply
    // leaves it stopped. An interval of 10 minutes starts it again with 600000 milliseconds.
    m_autoSave.Stop();
    const EstimateOptions& options = m_app.Settings().estimate;
    int64_t period = AutoSavePeriod(options.enableAutoSave, options.autoSaveInterval);
    // The cast loses nothing, because AutoSavePeriod never returns more than 0x7FFFFFFF.
    if (period > 0) m_autoSave.Start(static_cast<int>(period));
    BuildIndicators();
}

void CMainFrame::PostStartLayout()
{
    // Queued for the event loop, so the layout runs after the caller has returned and not in the
    // middle of its work. The frame must still exist by then.
    CallAfter([this] { StartLayout(); });
}

void CMainFrame::UpdateStatusBar() { m_statusBar->Update(); }

CEstimateWindow* CMainFrame::EstimateWindow() const
{
    // Null when no estimate is open or the lookup hook has not been set. Nothing is stored, so the
    // answer is always current, but a pointer kept across a call that can close windows may no
    // longer be valid.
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
    // The notebook's active child is matched against the frames of the two known windows. A child
    // that belongs to neither gives null, and callers then behave as if no document were active.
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
        // Only disabled; the text last written is left in the pane.
        m_statusBar->EnablePane(ID_INDICATOR_PAGE, false);
    }
    CCostBookWindow* costBook = CostBookWindow();
    // The user costbook's title is shown whenever a costbook is open, active or not. An empty
    // title both clears and disables the pane.
    std::string userBook = costBook ? costBook->GetUserBookTitle() : std::string();
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_USERBOOK), userBook);
    m_statusBar->EnablePane(ID_INDICATOR_USERBOOK, !userBook.empty());
    // The costbook has to be the active window too, the same condition under which a click on the
    // pane opens the pictures.
    bool picture = costBook && active == costBook && costBook->HasPicture();
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_PICTURE), "PICT");
    m_statusBar->EnablePane(ID_INDICATOR_PICTURE, picture);
    bool overtype = m_app.GetInsertMode() == 0;
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_OVR), overtype ? "OVR" : "");
    bool caps = wxGetKeyState(WXK_CAPITAL);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_CAPS), caps ? "CAP" : "");

    // Starts with three empty texts, so the panes are cleared when no window is active or the
    // active one has no adjustments to give.
    std::array<std::string, 3> factors{};
    CAdjustment material, labor, equipment;
    if (active && active->GetCurrentAdjustments(material, labor, equipment))
        factors = FormatFactorPanes(material, labor, equipment);
    // The pane ids name positions here, not contents, because the texts are packed to the right.
    // With only labor applied, its "L:" text stands in the equipment pane and the other two are
    // empty.
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_MATERIAL), factors[0]);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_LABOR), factors[1]);
    m_statusBar->SetPaneText(m_statusBar->CommandToIndex(ID_INDICATOR_EQUIPMENT), factors[2]);
    m_statusBar->UpdatePanes();
}

void CMainFrame::Activate(CWorkingWindow* window)
{
    // Accepting null lets callers pass the result of EstimateWindow or CostBookWindow without
    // testing it.
    if (!window) return;
    wxAuiMDIChildFrame* frame = window->GetFrameWindow();
    if (frame) frame->Activate();
}

bool CMainFrame::EnsureBothWindows()
{
    if (!EstimateWindow()) {
        // Sent as a menu event, so it takes the same way as the user's File New, including the
        // test in ProcessEvent, and ends in the application's OnFileNew.
        wxCommandEvent create(wxEVT_MENU, ToWxId(ID_FILE_NEW));
        ProcessWindowEvent(create);
    }
    if (!CostBookWindow()) ViewDefaultCostBook();
    // Looked up again, because the new estimate may have been declined or the default costbook may
    // be unset or fail to open. Callers may use both windows without a null test only when this
    // returns true.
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
    // Both pages are checked before the notebook is changed. A page that was not found is -1,
    // which would become a huge index in the cast below.
    if (topPage == wxNOT_FOUND || bottomPage == wxNOT_FOUND) return;
    notebook->Split(static_cast<size_t>(bottomPage), wxBOTTOM);
}

// The same split for callers that hold application frames instead of windows. A frame that belongs
// to neither kind of window, or the same window given twice, leaves the layout as it is.
void CMainFrame::SplitTopBottom(CAppFrame* upper, CAppFrame* lower)
{
    auto windowOf = [this](CAppFrame* frame) -> CWorkingWindow* {
        if (!frame) return nullptr;
        // The estimate lookup is asked first and has to answer null for a costbook's frame, or the
        // costbook lookup would never be reached.
        if (CEstimateWindow* e = m_estimateOf ? m_estimateOf(frame) : nullptr) return e;
        return m_costBookOf ? m_costBookOf(frame) : nullptr;
    };
    CWorkingWindow* top = windowOf(upper);
    CWorkingWindow* bottom = windowOf(lower);
    if (top && bottom && top != bottom) SplitTopBottom(top, bottom);
}

void CMainFrame::SplitWindow()
{
    if (!EnsureBothWindows()) return;
    // Fetched only after EnsureBothWindows, which may just have created them and guarantees that
    // neither is null.
    CEstimateWindow* estimate = EstimateWindow();
    CCostBookWindow* costBook = CostBookWindow();
    if (m_app.Settings().estimate.splitEstimateToTop)
        SplitTopBottom(estimate, costBook);
    else
        SplitTopBottom(costBook, estimate);
    costBook->ShowCostBookPane();
    // Done last, so the focus ends up in the estimate whether it lies above or below.
    Activate(estimate);
    estimate->FocusView();
}

void CMainFrame::TripleWindow()
{
    // Tested here as well as in OnUpdateCommand, so a direct call on a narrow screen has no
    // effect. The start layout does not get this far then, since ChooseStartLayout has already
    // turned triple into split.
    if (wxGetClientDisplayRect().GetWidth() < kTripleMinimumScreenWidth) return;
    if (!EnsureBothWindows()) return;
    CCostBookWindow* costBook = CostBookWindow();
    // The index window comes first because it can fail; at this point the frame has been neither
    // maximised nor split.
    if (!m_app.ShowIndexWindow(costBook->GetAppFrame())) {
        platform::ui::MessageBox(kIndexDialogFailedText, m_app.GetAppName());
        return;
    }
    Maximize(true);
    // Checks for both windows once more, finds them open and goes on to the split.
    SplitWindow();
}

void CMainFrame::ShowEstimateWindow()
{
    // A new estimate is asked for once; if none results the command ends.
    if (!EstimateWindow()) {
        wxCommandEvent create(wxEVT_MENU, ToWxId(ID_FILE_NEW));
        ProcessWindowEvent(create);
    }
    // Looked up again, since the user may have given up creating the estimate.
    if (CEstimateWindow* estimate = EstimateWindow()) Activate(estimate);
}

bool CMainFrame::ViewDefaultCostBook()
{
    const std::string& book = m_app.Settings().estimate.defaultCostBook;
    // An empty setting means that there is no default costbook, which is not reported as an error.
    if (book.empty() || !m_app.OpenDocumentFile(book)) return false;
    // A successful open is not taken as proof: the result is true only if a costbook window is
    // there afterwards.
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
    // Still null when there is no default costbook or it did not open; the command then ends
    // without a message.
    CCostBookWindow* costBook = CostBookWindow();
    if (!costBook) return;
    // The old style shows the index as a pane inside the costbook window, the other as a window of
    // its own. Only the latter can fail and needs the message.
    if (m_app.Settings().costbook.oldStyleIndex) {
        Activate(costBook);
        costBook->ShowIndexPane();
    } else if (!m_app.ShowIndexWindow(costBook->GetAppFrame())) {
        platform::ui::MessageBox(kIndexDialogFailedText, m_app.GetAppName());
    }
}

void CMainFrame::StartLayout()
{
    // Without a stored value 1 is used, which ChooseStartLayout maps to the split layout.
    int startSplit = static_cast<int>(m_app.AppProfile::GetProfileInt("Settings", "StartSplit", 1));
    switch (ChooseStartLayout(startSplit, wxGetClientDisplayRect().GetWidth())) {
    // The method and the enum share a name. Before "::" only types and namespaces are looked up,
    // so this is the enum even inside the class.
    case StartLayout::split: SplitWindow(); break;
    case StartLayout::triple: TripleWindow(); break;
    case StartLayout::estimate:
        // This layout and the costbook one only bring forward a window that is already open. Split
        // and triple, by contrast, go through EnsureBothWindows and may create what they lack.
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
    // The address can come from the installation's settings, so its scheme is tested before the
    // user is asked about connecting. A refused address gives only a beep, and no question
    // appears.
    if (!IsAllowedWebLink(link)) {
        wxBell();
        return;
    }
    // The question comes last, directly before the link is opened, and is skipped when the user
    // has chosen to connect without being asked.
    if (m_app.ConfirmWebConnect()) SurfThisLink(link);
}

// Carries out the commands that the frame itself answers. A case that ends in break without Skip
// has consumed the event; ids not known here are skipped, so that other handlers can still see
// them. A new case also needs its id in IsFrameCommand.
void CMainFrame::OnCommand(wxCommandEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    switch (id) {
    case ID_FILE_NEW: m_app.OnFileNew(); break;
    case ID_FILE_OPEN: m_app.OnFileOpen(); break;
    case ID_FILE_CLOSE:
    case ID_CLOSE_CHILD:
        // The window asks its document's save question and may stay open.
        if (wxAuiMDIChildFrame* child = GetActiveChild()) child->Close();
        break;
    case ID_FILE_PRINT_SETUP: PrintSetup(); break;
    case ID_FILE_PRINT: break; // the estimate window prints; nothing at frame level
    case ID_HELP_INDEX:
    case ID_APP_HELP_INDEX_DEFAULT:
    // F1 opens the same book, or says that none is installed (its menu item is disabled then).
    case ID_HELP: CHelpCommands(m_app).ShowHtmlHelp(); break;
    case ID_FRACTION_CONVERTER: {
        CFractionConverterDialog converter(this);
        converter.ShowModal();
        break;
    }
    case ID_MAXIMIZE_CHILD:
    case ID_RESTORE_CHILD:
        // The working windows fill the client area already; the child is brought forward.
        if (wxAuiMDIChildFrame* child = GetActiveChild()) child->Activate();
        break;
    case ID_RESTORE_FRAME: Maximize(false); break;
    case ID_MAXIMIZE_FRAME: Maximize(true); break;
    case ID_NEXT_CHILD: ActivateNext(); break;
    case ID_PREVIOUS_CHILD: ActivatePrevious(); break;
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
    // Goes through OnClose, so the documents get their save questions and can still stop the exit.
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
        // Tries the default costbook once, then looks again below; if none is open by then,
        // nothing happens.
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
        // Switches only between the two working windows; with some other child active it does
        // nothing. If the counterpart is not open, Activate receives null and ignores it.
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
        // Always aimed at the estimate, even when the costbook is active, and the active window
        // does not change.
        if (CEstimateWindow* e = EstimateWindow()) e->RunCommand(id);
        break;
    case ID_FIND_IN_ESTIMATE:
        // There is at most one find dialog. It is not modal, so the command can come again while
        // it is open and then only raises it.
        if (m_findDialog) {
            m_findDialog->Raise();
        } else {
            m_findData.SetFlags(wxFR_DOWN);
            // The dialog keeps a pointer to the find data, which is why the data is a member and
            // not a local variable.
            m_findDialog = new wxFindReplaceDialog(this, &m_findData, kFindDialogTitle);
            // The rectangle is the one OnFindClose saved. It is empty the first time, and the
            // dialog then chooses its own place.
            if (!m_findRect.IsEmpty()) m_findDialog->SetSize(m_findRect);
            m_findDialog->Show();
        }
        break;
    case ID_HELP_SEARCH: CHelpCommands(m_app).OnHelpSearch(); break;
    case ID_SHOW_ME: {
        CHelpCommands commands(m_app);
        // Set before the command runs: when the tutorial media is missing, RunShowMe offers the
        // web address through this hook and would otherwise show nothing.
        commands.showUrlDialog = ShowShowMeUrl;
        commands.OnShowMe();
        break;
    }
    case ID_TIP_OF_THE_DAY: RunTipOfDayDialog(this, m_app, true); break;
    case ID_REPORT_BUG: OpenWebLink("BugReportPage", kDefaultBugPage); break;
    case ID_FAQ: OpenWebLink("FAQpage", kDefaultFaqPage); break;
    case ID_TECH_SUPPORT: OpenWebLink("TechSupportPage", kDefaultSupportPage); break;
    default:
        // The recent files have consecutive ids and so are tested as a range. The application
        // receives the id itself, not the position in the list.
        if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 4) {
            m_app.OnOpenRecentFile(id);
            break;
        }
        event.Skip();
        break;
    }
}

void CMainFrame::OnFind(wxFindDialogEvent& event)
{
    // Serves both the first find and find next. The dialog can outlive the last estimate until the
    // next idle pass closes it, so the window is tested each time.
    CEstimateWindow* estimate = EstimateWindow();
    if (!estimate) {
        platform::ui::MessageBox(kFindNoEstimateText, kFindCaption, platform::ui::MB_ICONINFORMATION);
        return;
    }
    int flags = event.GetFlags();
    // The dialog reports "down" while the last argument asks for the opposite direction, hence the
    // negation.
    estimate->FindText(WxToAnsi(event.GetFindString()), flags & wxFR_WHOLEWORD, flags & wxFR_MATCHCASE,
                       !(flags & wxFR_DOWN));
}

void CMainFrame::CloseFindWithoutEstimate()
{
    // Find in Estimate has nothing to search once the last estimate has closed.
    if (m_findDialog && !EstimateWindow()) {
        // A close event made up here lets OnFindClose do the work, so the dialog's place is
        // remembered as if the user had closed it.
        wxFindDialogEvent closing(wxEVT_FIND_CLOSE, m_findDialog->GetId());
        OnFindClose(closing);
    }
}

void CMainFrame::OnFindClose(wxFindDialogEvent&)
{
    if (m_findDialog) {
        // Read before Destroy, while the dialog still has its position, and used when the find
        // command opens the next one.
        m_findRect = m_findDialog->GetRect();
        m_findDialog->Destroy();
        // wxWidgets deletes the dialog a little later, so the pointer is cleared at once.
        // Otherwise the find command would raise a dying dialog and the destructor would destroy
        // it again.
        m_findDialog = nullptr;
    }
}

// Called on each tick of m_autoSave, which ApplySettings starts only when auto-save is on and has
// an interval.
void CMainFrame::OnTimer(wxTimerEvent&) { m_app.BackupAllEstimates(); }

void CMainFrame::OnClose(wxCloseEvent& event)
{
    // The working windows close first (their documents may ask to save); a window that refuses
    // keeps the program open.
    if (wxAuiNotebook* notebook = GetNotebook()) {
        // Page 0 is always the one to close: once it has gone, the next page moves into its place.
        while (notebook->GetPageCount() > 0) {
            auto* child = dynamic_cast<wxAuiMDIChildFrame*>(notebook->GetPage(0));
            size_t before = notebook->GetPageCount();
            // A close that cannot be vetoed is forced on the child as well. Comparing the page
            // count catches a child that reports success but is still there, which would otherwise
            // keep this loop running forever.
            if (!child || !child->Close(!event.CanVeto()) || notebook->GetPageCount() == before) {
                if (event.CanVeto()) {
                    // Windows closed before the one that refused stay closed; only the frame and
                    // the remaining windows are kept.
                    event.Veto();
                    return;
                }
                // The frame has to close in any case, so the remaining pages are left to go with
                // it.
                break;
            }
        }
    }
    // Reached only when the close goes ahead, so a vetoed attempt does not store a placement.
    WriteWindowPlacement("LastState", "WindowPlacement", CaptureWindowPlacement(*this, m_placement));
    // Lets the framework's own close handler run, which destroys the frame.
    event.Skip();
}

void CMainFrame::RemoveUninstalledTutorial()
{
    if (CHelpCommands(m_app).IsShowMeInstalled()) return;
    // All bars are searched, not just the attached one, so the item is already gone when another
    // bar is shown. Later calls no longer find it and change nothing. It is not put back in this
    // frame, even if the tutorial is installed meanwhile.
    for (wxMenuBar* bar : m_menuBars) {
        wxMenu* menu = nullptr;
        // FindItem also fills in the submenu that holds the item, which is needed because Destroy
        // has to be called on the owning menu.
        wxMenuItem* item = bar ? bar->FindItem(ToWxId(ID_SHOW_ME), &menu) : nullptr;
        if (item && menu) menu->Destroy(item);
    }
}
