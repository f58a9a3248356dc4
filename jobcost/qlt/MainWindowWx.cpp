/*
 * Puts the main window on the wxWidgets toolkit and links it to frmMain, which holds the logic.
 * The bars are built from the MenuBar() and Toolbar() tables, with ids derived from the enum value
 * or the button's position. Toolkit events come in through the On... handlers, which turn ids back
 * into items or keys and call frmMain; frmMain answers through the view methods, which change the
 * widgets. Menu state is also kept in m_menuState, so that items not on display can still be
 * asked. The bars must exist before frmMain is created, and frmMain before any event handler is
 * bound.
 */
#include "jobcost/qlt/MainWindowWx.h"

#include "jobcost/qlt/AboutWx.h"
#include "jobcost/qlt/Startup.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/snglinst.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <filesystem>
#include <unistd.h>

namespace qlt {

// The text goes through UTF-8 because the program's strings are Windows-1252. A raw é, byte 0xE9,
// is not valid UTF-8 by itself, and FromUTF8 would return an empty string for it.
wxString ToWx(const std::string& ansi) { return wxString::FromUTF8(platform::Cp1252ToUtf8(ansi)); }
std::string FromWx(const wxString& text) { return platform::Utf8ToCp1252(text.utf8_string()); }

InstanceLock::InstanceLock()
{
    // The folder may not exist before the first setting is written; the lock needs it.
    const std::string folder = platform::registry::RegistryFolder();
    // With an error_code the call reports failure instead of throwing, so the start-up goes on and
    // the checker is created either way.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The user id in the name keeps the locks of different users apart: user 1000 gets
    // quillet-1000.lock.
    m_checker = std::make_unique<wxSingleInstanceChecker>(
        wxString::Format("quillet-%d.lock", static_cast<int>(::getuid())), wxString::FromUTF8(folder));
}

// Defined here because the header only forward-declares wxSingleInstanceChecker, and unique_ptr
// needs the complete type to delete it.
InstanceLock::~InstanceLock() = default;

bool InstanceLock::IsAnotherRunning() const { return m_checker->IsAnotherRunning(); }

namespace {

// A menu id is this base plus the MenuItem's value. The toolkit reports tool clicks with the same
// event type as menu commands, so the two id ranges, each bound for 100 above its base, must not
// overlap.
constexpr int kFirstMenuId = wxID_HIGHEST + 100;
constexpr int kFirstToolId = wxID_HIGHEST + 300;

// Decides which items are created as check items. CheckMenuItem sets a tick on the bar only for
// these, so an item whose tick is to be visible has to be listed here.
bool IsCheckable(MenuItem item)
{
    switch (item) {
    case MenuItem::mnuOptionsToolbar:
    case MenuItem::mnuOptionsStatusBar:
    case MenuItem::mnuOptionsCrew:
    case MenuItem::mnuOptionsAutomatic:
    case MenuItem::mnuOptionsQbCommsAlways:
    case MenuItem::mnuOptionsQbSameCoFile:
    case MenuItem::mnuOptionsQbPricesAdd:
    case MenuItem::mnuOptionsQbPricesOverwrite: return true;
    default: return false;
    }
}

// Follows the parent links up to the top-level menu. One hidden ancestor, or one that is not in
// the table, keeps the item off the bar even if its own hidden flag is clear.
bool IsShownInMenuBar(const MenuEntry& entry)
{
    if (entry.hidden) return false;
    for (std::optional<MenuItem> parent = entry.parent; parent;) {
        const MenuEntry* up = nullptr;
        for (const MenuEntry& e : MenuBar())
            if (e.item == *parent) up = &e;
        if (!up || up->hidden) return false;
        parent = up->parent;
    }
    return true;
}

// Keys are compared exactly, and a key without its own picture gets the help picture.
wxArtID ToolArt(const std::string& key)
{
    if (key == "Open") return wxART_FILE_OPEN;
    if (key == "Save") return wxART_FILE_SAVE;
    if (key == "qbXML") return wxART_GO_FORWARD;
    if (key == "Customer") return wxART_INFORMATION;
    if (key == "Job") return wxART_EDIT;
    if (key == "Number") return wxART_LIST_VIEW;
    if (key == "Details") return wxART_REPORT_VIEW;
    if (key == "Names") return wxART_EXECUTABLE_FILE;
    if (key == "Title") return wxART_NORMAL_FILE;
    if (key == "Exit") return wxART_QUIT;
    return wxART_HELP;
}

} // namespace

// Forwards the report control's completion to the main window.
struct frmMainWx::ReportSink : platform::com::ComObject<reportctl::IctlReportEvents> {
    // The owner is a plain pointer that the frame's destructor clears, so a sink that outlives the
    // frame reports to nobody.
    explicit ReportSink(frmMainWx* frame) : owner(frame) {}
    void ReportCompleted() override
    {
        if (owner) owner->Main().ReportCompleted();
    }
    frmMainWx* owner;
};

frmMainWx::frmMainWx(QltCommands* commands)
    : wxFrame(nullptr, wxID_ANY, ToWx(kProgramTitle)), m_timer(this)
{
    BuildMenuBar();
    BuildToolbar();
    CreateStatusBar(3);
    // The negative width lets the message pane take the space left over; the date and time panes
    // keep 110 and 90 pixels.
    const int widths[3] = {-1, 110, 90};
    GetStatusBar()->SetStatusWidths(3, widths);
    // Menu help goes through frmMain's descriptions, never the frame's own.
    SetStatusBarPane(-1);
    ShowClock();

    m_reportHost = new wxWindow(this, wxID_ANY);
    if (FAILED(platform::com::CoCreateInstance(reportctl::kCtlReportProgId, m_report)) || !m_report)
        throw std::runtime_error(std::string("The report control ") + reportctl::kCtlReportProgId +
                                 " is not registered.");
    m_report->Site(m_reportHost);
    m_sink = ComPtr<ReportSink>(new ReportSink(this));
    m_report->Advise(m_sink.Get());
    // The handlers below use m_main without a null check, so they may be bound only once it
    // exists.
    m_main = std::make_unique<frmMain>(*this, m_report.Get(), commands);

    Bind(wxEVT_MENU, &frmMainWx::OnMenu, this, kFirstMenuId, kFirstMenuId + 100);
    Bind(wxEVT_TOOL, &frmMainWx::OnTool, this, kFirstToolId, kFirstToolId + 100);
    Bind(wxEVT_TOOL_ENTER, &frmMainWx::OnToolEnter, this);
    Bind(wxEVT_TIMER, &frmMainWx::OnTimer, this);
    Bind(wxEVT_ACTIVATE, &frmMainWx::OnActivate, this);
    Bind(wxEVT_CLOSE_WINDOW, &frmMainWx::OnClose, this);
    Bind(wxEVT_MOTION, &frmMainWx::OnMotion, this);
    Bind(wxEVT_SHOW, &frmMainWx::OnShow, this);
    Bind(wxEVT_SIZE, &frmMainWx::OnFrameSize, this);
    m_timer.Start(1000);
}

frmMainWx::~frmMainWx()
{
    m_timer.Stop();
    if (m_sink) m_sink->owner = nullptr;
    // The toolkit counts busy-cursor calls. A frame destroyed while busy must give its one call
    // back, or the hourglass would stay for the rest of the program.
    if (m_appBusy) wxEndBusyCursor();
}

int frmMainWx::MenuId(MenuItem item) const { return kFirstMenuId + static_cast<int>(item); }

// An unknown key gives wxID_NONE, which the button methods test before they touch the toolbar.
int frmMainWx::ToolId(const std::string& key) const
{
    auto found = m_toolIds.find(key);
    return found == m_toolIds.end() ? wxID_NONE : found->second;
}

// Only entries without a parent get a wxMenu of their own, so a shown top-level menu must stand
// before its items in the table, and submenus are not supported.
void frmMainWx::BuildMenuBar()
{
    auto* bar = new wxMenuBar;
    std::map<MenuItem, wxMenu*> menus;
    for (const MenuEntry& entry : MenuBar()) {
        // Recorded before the visibility test, so that items left off the bar still have a state
        // to read and change.
        m_menuState[entry.item] = {true, entry.checked};
        if (!IsShownInMenuBar(entry)) continue;
        if (!entry.parent) {
            menus[entry.item] = new wxMenu;
            bar->Append(menus[entry.item], ToWx(entry.caption));
            continue;
        }
        wxMenu* parent = menus[*entry.parent];
        if (std::string(entry.caption) == "-") {
            parent->AppendSeparator();
            continue;
        }
        wxString caption = ToWx(entry.caption);
        // The toolkit takes what follows the tab as the shortcut: a ctrlKey of 'O' gives Ctrl+O.
        if (entry.ctrlKey) caption += wxString::Format("\tCtrl+%c", entry.ctrlKey);
        wxMenuItem* added = parent->Append(MenuId(entry.item), caption, wxEmptyString,
                                           IsCheckable(entry.item) ? wxITEM_CHECK : wxITEM_NORMAL);
        if (IsCheckable(entry.item)) added->Check(entry.checked);
    }
    SetMenuBar(bar);
}

// Ids follow the table order and separators use none, so the third button has kFirstToolId + 2.
void frmMainWx::BuildToolbar()
{
    m_toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    int id = kFirstToolId;
    for (const ToolbarEntry& button : Toolbar()) {
        m_toolIds[button.key] = id;
        m_toolbar->AddTool(id, ToWx(button.shortText), wxArtProvider::GetBitmap(ToolArt(button.key), wxART_TOOLBAR),
                           ToWx(button.shortText), wxITEM_NORMAL);
        m_toolbar->SetToolLongHelp(id, ToWx(button.description));
        if (button.separatorAfter) m_toolbar->AddSeparator();
        ++id;
    }
    // Tools added before this call do not appear until the toolbar is realized.
    m_toolbar->Realize();
}

void frmMainWx::SetCaption(const std::string& caption) { SetTitle(ToWx(caption)); }
std::string frmMainWx::Caption() const { return FromWx(GetTitle()); }

void frmMainWx::SetStatusText(const std::string& text)
{
    if (wxStatusBar* bar = GetStatusBar()) bar->SetStatusText(ToWx(text), 0);
}

std::string frmMainWx::StatusText() const
{
    wxStatusBar* bar = GetStatusBar();
    return bar ? FromWx(bar->GetStatusText(0)) : std::string();
}

// The null cursor gives the window back its default pointer.
void frmMainWx::SetWindowPointer(bool hourglass) { SetCursor(hourglass ? wxCursor(wxCURSOR_WAIT) : wxNullCursor); }

void frmMainWx::SetAppPointer(bool hourglass)
{
    // Repeated calls with the same value are dropped to keep begin and end paired: true, true,
    // false makes one begin and one end.
    if (hourglass == m_appBusy) return;
    m_appBusy = hourglass;
    if (hourglass) wxBeginBusyCursor();
    else wxEndBusyCursor();
}

void frmMainWx::EnableToolbarButton(const std::string& key, bool enable)
{
    if (int id = ToolId(key); id != wxID_NONE) m_toolbar->EnableTool(id, enable);
}

// A key that has no button reads as disabled.
bool frmMainWx::IsToolbarButtonEnabled(const std::string& key) const
{
    int id = ToolId(key);
    return id != wxID_NONE && m_toolbar->GetToolEnabled(id);
}

void frmMainWx::ReleaseToolbarButton(const std::string& key)
{
    // Buttons are plain push buttons: nothing stays pressed, only the pressed look is redrawn.
    if (int id = ToolId(key); id != wxID_NONE) m_toolbar->ToggleTool(id, false);
}

void frmMainWx::EnableMenuItem(MenuItem item, bool enable)
{
    m_menuState[item].enabled = enable;
    // Items left off the bar are not found here; for them only the recorded state changes.
    if (wxMenuItem* shown = GetMenuBar()->FindItem(MenuId(item))) shown->Enable(enable);
}

bool frmMainWx::IsMenuItemEnabled(MenuItem item) const
{
    auto found = m_menuState.find(item);
    // An item without a recorded state counts as enabled, but as unchecked in IsMenuItemChecked.
    return found == m_menuState.end() || found->second.enabled;
}

void frmMainWx::CheckMenuItem(MenuItem item, bool check)
{
    m_menuState[item].checked = check;
    if (wxMenuItem* shown = GetMenuBar()->FindItem(MenuId(item)); shown && shown->IsCheckable()) shown->Check(check);
}

bool frmMainWx::IsMenuItemChecked(MenuItem item) const
{
    auto found = m_menuState.find(item);
    return found != m_menuState.end() && found->second.checked;
}

void frmMainWx::ShowToolbar(bool show) { m_toolbar->Show(show); }

void frmMainWx::ShowStatusBar(bool show)
{
    if (wxStatusBar* bar = GetStatusBar()) bar->Show(show);
    // Showing or hiding the bar does not itself lay the frame out again; the size event does, so
    // the contents take up or give back the space.
    SendSizeEvent();
}

void frmMainWx::BringToFront()
{
    if (IsIconized()) Iconize(false);
    Raise();
}

WindowPlacement frmMainWx::Placement() const
{
    wxRect rect = GetRect();
    return {rect.x, rect.y, rect.width, rect.height};
}

void frmMainWx::SetPlacement(const WindowPlacement& placement)
{
    SetSize(placement.left, placement.top, placement.width, placement.height);
}

// Minimised is tested first, because a window can be minimised and maximised at once. After
// SetWindowState(2) the last line answers 2 until OnFrameSize has seen the window maximised; from
// then on IsMaximized decides.
int frmMainWx::WindowState() const
{
    if (IsIconized()) return 1;
    if (IsMaximized()) return 2;
    return m_maximiseRequested && !m_maximisedSeen ? 2 : 0;
}

void frmMainWx::SetWindowState(int state)
{
    m_maximiseRequested = state == 2;
    if (state == 2) Maximize(true);
    else if (state == 1) Iconize(true);
    else if (IsMaximized()) Maximize(false);
}

void frmMainWx::OnFrameSize(wxSizeEvent& event)
{
    event.Skip();
    // Only a size event that finds the window neither maximised nor minimised, after it was seen
    // maximised, counts as a restore and clears both flags. Minimising must not clear them.
    if (IsMaximized()) m_maximisedSeen = true;
    else if (m_maximisedSeen && !IsIconized()) m_maximiseRequested = m_maximisedSeen = false;
}

ScreenMetrics frmMainWx::Screen() const
{
    ScreenMetrics screen;
    // GetFromWindow returns -1 when the window lies on no display; the first display is used then.
    wxDisplay display(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(this))));
    screen.widthPixels = display.GetGeometry().width;
    wxSize ppi = display.GetPPI();
    // An inch has 1440 twips, so 96 pixels an inch give 15 twips a pixel. When no resolution is
    // reported the default of 15 stays.
    if (ppi.x > 0) screen.twipsPerPixelX = 1440.0 / ppi.x;
    if (ppi.y > 0) screen.twipsPerPixelY = 1440.0 / ppi.y;
    return screen;
}

void frmMainWx::EnsureTimerRunning()
{
    // Starting a running timer again would restart its interval and put off the next tick.
    if (!m_timer.IsRunning()) m_timer.Start(1000);
}

void frmMainWx::WatchMenuSelection()
{
    Bind(wxEVT_MENU_HIGHLIGHT, &frmMainWx::OnMenuHighlight, this);
    Bind(wxEVT_MENU_CLOSE, &frmMainWx::OnMenuClose, this);
}

void frmMainWx::ShowAbout()
{
    frmAboutWx about(this);
    about.ShowModal();
}

bool frmMainWx::CloseOtherWindows()
{
    // Close is only a request that a window may refuse, so a second pass looks for those still
    // shown. Windows already marked for deletion do not count as open.
    for (wxWindow* window : wxTopLevelWindows)
        if (window != this && window->IsShown()) window->Close();
    for (wxWindow* window : wxTopLevelWindows)
        if (window != this && window->IsShown() && !window->IsBeingDeleted()) return false;
    return true;
}

void frmMainWx::OnMenu(wxCommandEvent& event)
{
    MenuItem item = static_cast<MenuItem>(event.GetId() - kFirstMenuId);
    m_main->MenuCommand(item);
}

void frmMainWx::OnTool(wxCommandEvent& event)
{
    for (const auto& [key, id] : m_toolIds)
        if (id == event.GetId()) return m_main->ToolbarClick(key);
}

void frmMainWx::OnToolEnter(wxCommandEvent& event)
{
    // The toolkit finds the button under the pointer (-1 when it leaves them).
    int index = 0;
    // The index counts buttons and not separators, as ShowToolbarTag expects an index into
    // Toolbar().
    for (const ToolbarEntry& button : Toolbar()) {
        if (m_toolIds[button.key] == event.GetSelection()) return m_main->ShowToolbarTag(index);
        ++index;
    }
    m_main->ShowToolbarTag(-1);
}

void frmMainWx::OnMenuHighlight(wxMenuEvent& event)
{
    // Without a highlighted item, or with one that is not found, the description is empty.
    wxMenuItem* item = event.GetId() == wxID_NONE ? nullptr : GetMenuBar()->FindItem(event.GetId());
    m_main->SetMenuDescription(item ? CleanMenuCaption(FromWx(item->GetItemLabel())) : std::string());
}

void frmMainWx::OnMenuClose(wxMenuEvent&) { m_main->SetMenuDescription({}); }

// Needs the status bar with its three panes. The constructor calls it once so that the panes are
// filled before the first tick; 15:05 is shown as 03:05 PM.
void frmMainWx::ShowClock()
{
    wxDateTime now = wxDateTime::Now();
    GetStatusBar()->SetStatusText(now.Format("%m/%d/%Y"), 1);
    GetStatusBar()->SetStatusText(now.Format("%I:%M %p"), 2);
}

void frmMainWx::OnTimer(wxTimerEvent&)
{
    ShowClock();
    m_main->TimerTick();
}

void frmMainWx::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (event.GetActive()) FirstActivation();
}

void frmMainWx::OnShow(wxShowEvent& event)
{
    event.Skip();
    // Without a window manager a shown window is never activated: showing it counts as the first
    // activation.
    if (event.IsShown()) FirstActivation();
}

void frmMainWx::FirstActivation()
{
    if (m_activatedOnce) return;
    // Set before the call is queued, so that a show and an activation arriving together open only
    // one estimate.
    m_activatedOnce = true;
    // Opened once the event is over, so the Open dialog does not run inside it.
    CallAfter([this] { m_main->Activate(); });
}

void frmMainWx::OnClose(wxCloseEvent& event)
{
    // A second close request while closing (from a box the first one shows) waits for the first:
    // running the unload twice would destroy the window under the first one's feet.
    if (m_closing) {
        if (event.CanVeto()) event.Veto();
        return;
    }
    m_closing = true;
    // Unload runs only when QueryUnload agrees. After a refusal m_closing is cleared so the user
    // can close again later; when the close cannot be vetoed, the window is destroyed despite the
    // refusal.
    if (!m_main->QueryUnload() || !m_main->Unload()) {
        if (event.CanVeto()) {
            m_closing = false;
            event.Veto();
            return;
        }
    }
    // Destroy deletes the frame later, from the event loop, so the timer is stopped first to keep
    // further ticks from reaching frmMain after its unload.
    m_timer.Stop();
    ExitStatus = m_main->CustomerStoreLost ? 1 : 0;
    Destroy();
}

int frmMainWx::ExitStatus = 0;

// The toolkit does not pass mouse events from child windows up to the frame, so this sees only the
// frame's own area; the toolbar reports through OnToolEnter.
void frmMainWx::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    m_main->MouseOverWindow();
}

} // namespace qlt
