// The main frame of the estimating program: the AUI MDI parent with its toolbar, menus and
// nine-pane status bar, the arrangement commands of the estimate and costbook windows, the
// start layout, the auto-save timer, find in estimate and the web links.
#pragma once

#include "costdesk/app/ChildWindows.h"
#include "costdesk/app/MainFrameRules.h"
#include "costdesk/costbook/CostBookDoc.h" // the costbook menu's command ids
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/CoolStatusBarWx.h"
#include "costdesk/ui/WindowPlacement.h"

#include <wx/aui/tabmdi.h>
#include <wx/fdrepdlg.h>
#include <wx/accel.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <vector>

class CEstimatorApp;

// Command ids.
enum : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_MRU_FILE1 = 57616,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_INDEX = 57666,
    ID_HELP = 57670, // F1: the help book, or word that none is installed
    ID_OPEN_COSTBOOK = 32785,
    ID_IMPORT_COSTBOOK = 32798,
    ID_CONVERT_USERBOOK = 32817,
    ID_OPTIONS = 32779,
    ID_TAX_RATES = 32807,
    ID_SPLIT_WINDOW = 32793,
    ID_GOTO_ESTIMATE_PAGE = 32778,
    ID_DEFAULT_COSTBOOK = 32800,
    ID_ESTIMATE_WINDOW = 32792,
    ID_INDEX_WINDOW = 32775,
    ID_TURN_TO_COSTBOOK_PAGE = 32777,
    ID_TRIPLE_WINDOW = 32866,
    ID_TOGGLE_WINDOWS = 32867,
    ID_SHOW_PERCENT_CHANGES = 32789,
    ID_CURRENT_MARKUP = 32774,
    ID_SET_PERCENT_CHANGES = 32790,
    ID_HIDE_COMPONENT_COSTS = 32830,
    ID_REPORT_BUG = 32879,
    ID_FAQ = 32905,
    ID_TECH_SUPPORT = 32906,
    ID_TIP_OF_THE_DAY = 32908,
    ID_FIND_IN_ESTIMATE = 32949,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE_AS = 57604,
    ID_EDIT_SELECT_ALL = 57642,
    ID_APP_HELP_INDEX_DEFAULT = 57671,
    ID_FRACTION_CONVERTER = 32842,
    ID_OPEN_MENU_BAR = 32862,
    ID_MAXIMIZE_CHILD = 32865,
    ID_RESTORE_FRAME = 32861,
    ID_CLOSE_CHILD = 32857,
    ID_RESTORE_CHILD = 32858,
    ID_MAXIMIZE_FRAME = 32864,
    ID_NEXT_CHILD = 32859,
    ID_PREVIOUS_CHILD = 32860,
    ID_EDIT_TAX_RATES = 32806,
    ID_SOURCE_DETAILS = 32945,
    ID_TOTAL_BAR = 32937,
    ID_SEND_TO_JOB_COST = 32847,
    ID_REPRICE_ESTIMATE = 32915,
    ID_GO_FIRST_LINE = 32868,
    ID_GO_LAST_LINE = 32869,
    // The costbook window's commands.
    ID_ADD_TO_ESTIMATE = 32870,
    ID_ADD_CURRENT_ITEM = 32941,
    ID_PRINT_COSTBOOK = 32876,
    ID_SHOW_PICTURES = 32828,
    ID_PASTE_AT_END = 32827,
    ID_SHOW_FEATURES = 32907,
    ID_INSERT_BOOK_HEADERS = 32911,
    ID_EDIT_BOOK_HEADERS = 32912,
    ID_DELETE_BOOK_HEADERS = 32913,
    ID_SWITCH_USERBOOK = 32801,
    ID_NEW_USERBOOK = 32802,
    ID_MIGRATE_USERBOOK = 32823,
    ID_BOOK_PERCENT_CHANGES = 32952,
    ID_BOOK_MARKUP = 32953,
    ID_BOOK_TAX_RATES = 32954,
    ID_INSERT_TEXT_LINE = 32771,
    ID_INSERT_COST_LINE = 32772,
    ID_INSERT_SUBTOTAL = 32773,
    ID_CHANGE_COST_LINE = 32770,
    ID_SHOW_UNIT_COSTS = 32797,
    ID_DOUBLE_SPACE = 32788,
    // Status panes.
    ID_INDICATOR_PAGE = 30000,
    ID_INDICATOR_USERBOOK = 30001,
    ID_INDICATOR_PICTURE = 30002,
    ID_INDICATOR_MATERIAL = 30003,
    ID_INDICATOR_EQUIPMENT = 30004,
    ID_INDICATOR_LABOR = 30005,
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_OVR = 59140,
};


// The main frame's status bar: a click on the picture pane shows the costbook's picture.
class CPVKStatusBar : public CCoolStatusBar {
public:
    CPVKStatusBar(wxWindow* parent, std::function<CCostBookWindow*()> activeCostBook)
        : CCoolStatusBar(parent, wxID_ANY), m_activeCostBook(std::move(activeCostBook))
    {
    }

protected:
    void OnPaneClick(UINT id) override;
    void OnPaneDoubleClick(UINT) override {}

private:
    std::function<CCostBookWindow*()> m_activeCostBook;
};

// Which menus and keys the frame shows: its own while no working window is active, else those of
// the active window's kind.
enum class FrameMenuKind { frame, estimate, costbook };

// One key of an accelerator table.
struct AcceleratorSpec {
    int flags; // wxACCEL_*
    int key;   // WXK_* or a character
    unsigned command;
};
// The keys of each kind: the frame's own table, the estimate window's and the costbook window's.
const std::vector<AcceleratorSpec>& AcceleratorsOf(FrameMenuKind kind);
wxAcceleratorTable BuildAcceleratorTable(const std::vector<AcceleratorSpec>& keys);

class CMainFrame : public wxAuiMDIParentFrame {
public:
    CMainFrame(CEstimatorApp& app, const wxString& title);
    ~CMainFrame() override;

    // The two working windows: the kinds' child frames register themselves here.
    void SetEstimateWindowLookup(std::function<CEstimateWindow*(CAppFrame*)> lookup) { m_estimateOf = std::move(lookup); }
    void SetCostBookWindowLookup(std::function<CCostBookWindow*(CAppFrame*)> lookup) { m_costBookOf = std::move(lookup); }
    // Called first thing in the destructor, before any child window goes: windows destroyed with the
    // frame (a print preview) then no longer reach it through whoever keeps a pointer to it.
    void SetDestroyingHook(std::function<void()> hook) { m_destroying = std::move(hook); }

    void ShowStatusText(const std::string& text);
    BOOL SetPageIndicator(uint32_t page, uint32_t count);
    void ApplySettings();
    void PostStartLayout();
    void UpdateStatusBar();
    void SetPrintPreview(bool on) { m_printPreview = on; }
    CPVKStatusBar* GetCoolStatusBar() const { return m_statusBar; }
    // The placement read at start-up, kept so that its points are written back as read.
    void SetInitialPlacement(const WINDOWPLACEMENT& placement) { m_placement = placement; }

    // Window arrangement commands (also run by the start layout).
    void SplitWindow();
    void TripleWindow();
    void ShowEstimateWindow();
    void ShowCostBookWindow();
    bool ViewDefaultCostBook();
    void IndexWindow();
    // The split of two working windows named by their application frames.
    void SplitTopBottom(CAppFrame* upper, CAppFrame* lower);
    void StartLayout();
    void RefreshIndicators();
    // The Help menu offers the tutorial only while it is installed.
    void RemoveUninstalledTutorial();

    // The menu bar and keys of the active kind, and the title naming the active document.
    FrameMenuKind GetMenuKind() const;
    void UpdateFrameMenu();
    // The menu bar of a kind (owned by the frame; the active kind's is the frame's menu bar).
    wxMenuBar* GetKindMenuBar(FrameMenuKind kind) const { return m_menuBars[static_cast<size_t>(kind)]; }
    // The commands the frame and the application answer themselves; any other command that
    // reaches the frame has no handler here and is disabled.
    static bool IsFrameCommand(unsigned command);
    // Commands pass the enabling test before they reach a handler.
    bool ProcessEvent(wxEvent& event) override;

private:
    CEstimateWindow* EstimateWindow() const;
    CCostBookWindow* CostBookWindow() const;
    CWorkingWindow* ActiveWorkingWindow() const;
    bool EnsureBothWindows();
    void Activate(CWorkingWindow* window);
    void SplitTopBottom(CWorkingWindow* top, CWorkingWindow* bottom);
    wxMenuBar* BuildMenuBar(FrameMenuKind kind);
    void OnUpdateCommand(wxUpdateUIEvent& e);
    void PrintSetup();
    void BuildToolBar();
    void BuildIndicators();
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnFind(wxFindDialogEvent& event);
    void OnFindClose(wxFindDialogEvent& event);
    void CloseFindWithoutEstimate();
    void OpenWebLink(const char* name, const char* fallback);
    void OnCommand(wxCommandEvent& event);

    CEstimatorApp& m_app;
    std::function<CEstimateWindow*(CAppFrame*)> m_estimateOf;
    std::function<CCostBookWindow*(CAppFrame*)> m_costBookOf;
    std::function<void()> m_destroying;
    CPVKStatusBar* m_statusBar = nullptr;
    wxFindReplaceDialog* m_findDialog = nullptr;
    wxFindReplaceData m_findData;
    wxRect m_findRect;
    wxTimer m_autoSave;
    uint32_t m_page = 0, m_pageCount = 0;
    bool m_printPreview = false;
    WINDOWPLACEMENT m_placement;
    std::array<wxMenuBar*, 3> m_menuBars{};
    std::array<wxMenu*, 3> m_recentMenus{};
    FrameMenuKind m_menuKind = FrameMenuKind::frame;
    wxString m_appTitle;
};
