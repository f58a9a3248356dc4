/*
 * Puts one estimate view into a wxWidgets MDI child window and carries everything that passes
 * between the two. Mouse, key, drop, menu and idle events go in through the frame to the view or
 * its document, while heading text, pane text, tips and drags come back out through the frame's
 * own methods. CreateClient has to succeed before the window is of use, and most methods do
 * nothing while the view or a bar is absent. The File menu belongs to the main window, so the
 * estimate windows take turns at owning the Order popup in it. The three factories kept in static
 * storage decide which bars and which menu bar are used.
 */
#include "costdesk/estimate/EstimateMDIChildWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphClipboardWx.h"
#include "costdesk/estimate/EstimatePrintWx.h"
#include "costdesk/estimate/EstimateTotalBarWx.h"
#include "costdesk/paragraphs/FrameTextBarsWx.h"
#include "costdesk/estimate/OrderTargetsWx.h"
#include "costdesk/estimate/PlaceOrder.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/CommandRoutingWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/MenuBarKeysWx.h"

#include <wx/clipbrd.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/stattext.h>
#include <wx/strconv.h>
#include <wx/utils.h>
#include <wx/dcclient.h>
#include <wx/app.h>
#include <wx/settings.h>
#include <wx/sizer.h>

// ---- clipboard ----

bool CEstimateClipboardWx::Open() { return wxTheClipboard->Open(); }

void CEstimateClipboardWx::Close()
{
    // A call without a matching Open does nothing.
    if (wxTheClipboard->IsOpened()) wxTheClipboard->Close();
}

// Works whether or not the caller has opened the clipboard, and leaves it in the state it was
// found in.
bool CEstimateClipboardWx::IsFormatAvailable(UINT format) const
{
    // CF_TEXT is looked for as Unicode text; other ids go through ParagraphClipboardFormatWx, and
    // an id that gives wxDF_INVALID counts as not available.
    const wxDataFormat wanted = format == CF_TEXT ? wxDataFormat(wxDF_UNICODETEXT) : ParagraphClipboardFormatWx(format);
    if (wanted.GetType() == wxDF_INVALID) return false;
    // A clipboard the caller holds open is asked directly, because the locker below would close it
    // on return while the caller still needs it.
    if (wxTheClipboard->IsOpened()) return wxTheClipboard->IsSupported(wanted);
    wxClipboardLocker lock(wxTheClipboard);
    return !!lock && wxTheClipboard->IsSupported(wanted);
}

bool CEstimateClipboardWx::GetData(UINT format, std::vector<uint8_t>& block)
{
    // The received object holds the best format offered, which is the one the view asks for.
    CParagraphDataObjectWx received;
    UINT got = 0;
    // Data that arrived in another format than the one asked for is a failure, so the block may be
    // used only when this returns true.
    return wxTheClipboard->GetData(received) && received.GetReceived(got, block) && got == format;
}

bool CEstimateClipboardWx::SetData(COleDataSource&& source) { return SetClipboardDataWx(std::move(source)); }

// ---- drops ----

namespace {

// The view's drop target: the formats a paste reads, handed to the view with the key state.
class CEstimateDropTarget : public wxDropTarget {
public:
    // The base class owns the data object, but the view is only referenced: the window holding
    // this target must go before the view, as the frame's destructor arranges.
    explicit CEstimateDropTarget(CEstimateView& view) : wxDropTarget(new CParagraphDataObjectWx), m_view(view) {}

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override { return OnDragOver(x, y, def); }
    // While the drag is still moving only the format is offered, with an empty block, and the view
    // decides from it, the keys and the place. The result suggested by the toolkit is ignored.
    // With no matching format the view is asked with an empty list.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult) override
    {
        CEstimateView::DroppedData offered;
        const wxDataFormat format = GetMatchingPair();
        if (format.GetType() != wxDF_INVALID) offered.emplace_back(FormatId(format), std::vector<uint8_t>{});
        return ToResult(m_view.OnDragOver(offered, KeyState(), CViewPoint{x, y}));
    }
    void OnLeave() override { m_view.OnDragLeave(); }
    // Runs after the drop: the data is fetched first, then handed over as a move if the drag was
    // settled as one and as a copy in every other case. The drag source learns the settled result
    // only if the view took the data; otherwise it hears none and must not delete what was
    // dragged.
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override
    {
        if (!GetData()) return wxDragNone;
        UINT format = 0;
        std::vector<uint8_t> block;
        if (!static_cast<CParagraphDataObjectWx*>(GetDataObject())->GetReceived(format, block)) return wxDragNone;
        const int effect = def == wxDragMove ? CEstimateView::DROPEFFECT_MOVE : CEstimateView::DROPEFFECT_COPY;
        const bool done = m_view.OnDrop({{format, std::move(block)}}, effect, CViewPoint{x, y});
        // The view gets the same end-of-drag call as when the pointer leaves, whether or not the
        // drop succeeded.
        m_view.OnDragLeave();
        return done ? def : wxDragNone;
    }

private:
    // The drag callbacks carry no modifier keys, so the keyboard is asked at the moment of the
    // call.
    static unsigned KeyState()
    {
        unsigned keys = 0;
        if (wxGetKeyState(WXK_CONTROL)) keys |= CEstimateView::MK_CONTROL;
        if (wxGetKeyState(WXK_ALT)) keys |= CEstimateView::MK_ALT;
        return keys;
    }
    // The way back from a toolkit format to the view's id: estimate format 2 is tried before 1,
    // and whatever matches neither is treated as text.
    static UINT FormatId(const wxDataFormat& format)
    {
        const CModelServices& services = ModelServices();
        for (const UINT id : {services.GetEstimateClipboardFormat(2), services.GetEstimateClipboardFormat(1)})
            if (ParagraphClipboardFormatWx(id) == format) return id;
        return CF_TEXT;
    }
    static wxDragResult ToResult(int effect)
    {
        return effect == CEstimateView::DROPEFFECT_MOVE   ? wxDragMove
               : effect == CEstimateView::DROPEFFECT_COPY ? wxDragCopy
                                                           : wxDragNone;
    }

    CEstimateView& m_view;
};

} // namespace

// ---- title bar ----

namespace {

// The estimate text bar as the frame's title bar: the heading's columns at the style's tab stops,
// moved with the view's horizontal scrolling (both origins in logical units).
class CEstimateTitleBar : public CEstimateTextBar, public CEstimateTitleBarSeam {
public:
    wxWindow* GetWindow() override { return this; }
    // The view hands the heading over on every paint: an unchanged bar is not redrawn, or the
    // bar's redraw would bring the view's paint round again.
    void SetText(const std::string& text) override
    {
        if (text != GetDisplayText()) CEstimateTextBar::SetText(text);
    }
    // Only the horizontal origin counts for a heading. An origin equal to the current one returns
    // early, so repeated calls cause no redraw.
    void SetViewportOrigin(int x, int) override
    {
        if (x == m_viewportX) return;
        CFrameTextBar::SetViewportOrigin(x);
        Refresh(false);
    }
    void SetScrollOrigin(int x, int) override
    {
        if (x == m_windowX) return;
        SetWindowOrigin(x);
        Refresh(false);
    }
};

// The factory is a function-local static, made on first use and replaceable through
// SetEstimateTitleBarFactory. A bar that cannot be created gives null, which makes CreateClient
// fail.
EstimateTitleBarFactory& TitleBarFactory()
{
    static EstimateTitleBarFactory factory = [](wxWindow* parent) -> std::unique_ptr<CEstimateTitleBarSeam> {
        auto bar = std::make_unique<CEstimateTitleBar>();
        if (!bar->CreateBar(parent, CFrameTextBar::kBarStyle, wxID_ANY)) return nullptr;
        // The bar's fixed layout is as wide as any frame; in a sizer it takes the frame's width.
        bar->SetMinSize(wxSize(1, bar->CalcFixedLayout().GetHeight()));
        // The caller owns the bar through this pointer, although the bar also has the frame as its
        // window parent.
        return bar;
    };
    return factory;
}

// Unlike the title bar, the total bar is returned as a bare pointer: its parent window deletes it.
EstimateTotalBarFactory& TotalBarFactory()
{
    static EstimateTotalBarFactory factory = [](wxWindow* parent, CEstimateOrders* orders) {
        return new CEstimateTotalBar(parent, orders);
    };
    return factory;
}

// Empty until one is set; GetFileMenu then falls back on the main frame's own menu bar.
EstimateMenuBarLookup& MenuBarLookup()
{
    static EstimateMenuBarLookup lookup;
    return lookup;
}

} // namespace

// Hands back the lookup that was in force, so that a caller can restore it afterwards.
EstimateMenuBarLookup SetEstimateMenuBarLookup(EstimateMenuBarLookup lookup)
{
    EstimateMenuBarLookup previous = std::move(MenuBarLookup());
    MenuBarLookup() = std::move(lookup);
    return previous;
}

// Returns the former factory for restoring. With an empty factory no estimate window can be built,
// since CreateClient needs a title bar.
EstimateTitleBarFactory SetEstimateTitleBarFactory(EstimateTitleBarFactory factory)
{
    EstimateTitleBarFactory previous = std::move(TitleBarFactory());
    TitleBarFactory() = std::move(factory);
    return previous;
}

// Returns the former factory for restoring. An empty factory is allowed here: the window is then
// built without a total bar.
EstimateTotalBarFactory SetEstimateTotalBarFactory(EstimateTotalBarFactory factory)
{
    EstimateTotalBarFactory previous = std::move(TotalBarFactory());
    TotalBarFactory() = std::move(factory);
    return previous;
}

// ---- frame ----

namespace {

// The document's and the frame's commands (menu ids in the window layer's id space, CommandIds.h).
constexpr UINT kFileSave = 57603, kFileSaveAs = 57604, kFilePrintSetup = 57606, kFilePrint = 57607,
               kFilePrintPreview = 57609, kSendToJobCost = 32847;

// The estimate window whose activation put the Order popup into the File menu.
CEstimateMDIChild* g_orderPopupOwner = nullptr;

} // namespace

CEstimateMDIChild::CEstimateMDIChild(wxAuiMDIParentFrame* parent, const wxString& title)
    : CParagraphMDIChild(parent, wxID_ANY, title), m_timer(this)
{
    Bind(wxEVT_IDLE, &CEstimateMDIChild::OnIdle, this);
    Bind(wxEVT_CLOSE_WINDOW, &CEstimateMDIChild::OnCloseWindow, this);
    Bind(wxEVT_TIMER, &CEstimateMDIChild::OnTimer, this);
    // The main frame's menus, toolbar and keys reach the active child first; here the view
    // answers first, then the document, then this frame; the rest goes on to the main frame.
    const int firstOrder = OrderMenuWxId(ID_PLACE_ORDER_FIRST), lastOrder = OrderMenuWxId(ID_PLACE_ORDER_LAST);
    Bind(wxEVT_MENU, &CEstimateMDIChild::OnOrderCommand, this, firstOrder, lastOrder);
    Bind(wxEVT_UPDATE_UI, &CEstimateMDIChild::OnUpdateOrderCommand, this, firstOrder, lastOrder);
    // Handlers bound later are called first, so these two see the Order ids before the range
    // handlers above. The Skip in their default cases is what lets an Order item reach its own
    // handler.
    Bind(wxEVT_MENU, &CEstimateMDIChild::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CEstimateMDIChild::OnUpdateCommand, this);
    // Menu openings are the main frame's events.
    m_mainFrame = parent;
    if (m_mainFrame) m_mainFrame->Bind(wxEVT_MENU_OPEN, &CEstimateMDIChild::OnParentMenuOpen, this);
}

// Takes the window apart in order of dependence: timer and main frame events first, so that
// nothing calls in halfway, then the Order popup, the view's links, its window, the view and last
// the document.
CEstimateMDIChild::~CEstimateMDIChild()
{
    m_timer.Stop();
    RemoveCraftTip();
    if (m_mainFrame) m_mainFrame->Unbind(wxEVT_MENU_OPEN, &CEstimateMDIChild::OnParentMenuOpen, this);
    RemoveOrderPopup();
    // This callback still finds the view and the document in place; m_onDocumentClosed below runs
    // when the view is gone and the document closed, but the document object not yet freed.
    if (m_onClosed) m_onClosed(*this);
    if (m_view) {
        // The view outlives its window for a moment, so each pointer by which it could call back
        // into this frame is cleared first.
        m_view->SetDragSource(nullptr);
        m_view->SetFrame(nullptr);
        m_view->SetClipboard(nullptr);
        m_view->SetWindow(nullptr);
    }
    // The view's window goes with the frame's children; the view it shows goes after it.
    if (m_viewWindow) m_viewWindow->Destroy();
    m_viewWindow = nullptr;
    // The view observes the document: it goes before the document closes.
    m_view.reset();
    // A document this frame does not own, or one that is not open, is left alone.
    if (m_ownedDoc && m_documentOpen) m_ownedDoc->OnCloseDocument();
    if (m_onDocumentClosed) m_onDocumentClosed(*this);
    m_ownedDoc.reset();
}

void CEstimateMDIChild::OnCloseWindow(wxCloseEvent& event)
{
    // The question about saving is put only when the close can still be refused. A forced close
    // goes ahead without it, as a Cancel could not be honoured.
    if (event.CanVeto() && m_ownedDoc && m_documentOpen && !m_ownedDoc->SaveModified()) {
        event.Veto();
        return;
    }
    // Skipping lets the default handler go on and destroy the window.
    event.Skip();
}

void CEstimateMDIChild::OnMDIActivate(bool active)
{
    // If another estimate window has already claimed the popup, RemoveOrderPopup sees that this
    // one is no longer the owner and leaves it there.
    if (!active) {
        RemoveOrderPopup();
        return;
    }
    // The application first (the main frame shows the estimate's menus), then the Order popup.
    if (m_onActivated) m_onActivated(*this);
    InsertOrderPopup();
    if (m_viewWindow) m_viewWindow->SetFocus();
}

// Builds the title bar, view, view window and total bar, then starts the view. Without a title bar
// it returns false before anything else is created.
bool CEstimateMDIChild::CreateClient(CEstimateDoc& document, CEstimateOrders* orders)
{
    m_titleBar = TitleBarFactory() ? TitleBarFactory()(this) : nullptr;
    if (!m_titleBar) return false;

    // A caller that passes no orders gets a service made for this document, which the frame keeps
    // as long as it lives.
    if (!orders) {
        m_orderService = std::make_unique<CEstimateOrderService>(document);
        orders = m_orderService.get();
    }
    m_view = std::make_unique<CEstimateView>(document);
    m_view->SetFrame(this);
    m_view->SetClipboard(&m_clipboard);
    m_view->SetOrders(orders);
    m_viewWindow = new CParagraphViewWx(this, *m_view);
    m_view->SetDragSource(this);
    // The window takes ownership of the drop target and deletes it when it is destroyed itself.
    m_viewWindow->SetDropTarget(new CEstimateDropTarget(*m_view));
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        m_viewWindow->Bind(type, &CEstimateMDIChild::OnViewMouse, this);
    // Keys and a lost focus end the crew tooltip as a tooltip ends.
    m_viewWindow->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (m_view) m_view->OnMouseLeave();
        event.Skip();
    });
    m_viewWindow->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        if (m_view) m_view->OnMouseLeave();
        event.Skip();
    });
    m_viewWindow->Bind(wxEVT_CONTEXT_MENU, &CEstimateMDIChild::OnViewContextMenu, this);
    // A capture taken away ends the selecting where the pointer is.
    m_viewWindow->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        if (!m_view || !m_viewWindow || !m_view->IsCaptured()) return;
        // The event carries no position, so the pointer is asked where it is now.
        const wxPoint at = m_viewWindow->ScreenToClient(wxGetMousePosition());
        m_view->OnLButtonUp(CViewPoint{at.x, at.y});
    });
    m_totalBar = TotalBarFactory() ? TotalBarFactory()(this, orders) : nullptr;

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_titleBar->GetWindow(), 0, wxEXPAND);
    sizer->Add(m_viewWindow, 1, wxEXPAND);
    if (m_totalBar) sizer->Add(m_totalBar, 0, wxEXPAND);
    SetSizer(sizer);
    Layout();

    // Comes after the bars and the layout, because pane text set before the total bar exists would
    // be dropped by the null check in SetPaneText.
    m_view->OnInitialUpdate();
    // The first window of the frame became active before it could hear of it.
    if (m_mainFrame && m_mainFrame->GetActiveChild() == this) InsertOrderPopup();
    // The period is in milliseconds, so the default gives a tick every 5 seconds; zero or a
    // negative setting leaves the timer off.
    m_period = DocumentServices().GetMachineProfileInt("Settings", "PaginateFrequency", 5000);
    if (m_period > 0) m_timer.Start(m_period);
    return true;
}

bool CEstimateMDIChild::IsTotalBarShown() const { return m_totalBar && m_totalBar->IsShown(); }

void CEstimateMDIChild::ToggleTotalBar()
{
    if (!m_totalBar) return;
    m_totalBar->Show(!m_totalBar->IsShown());
    // A hidden window takes no room in the sizer, so a new layout gives the bar's height to the
    // view or takes it back.
    Layout();
}

void CEstimateMDIChild::GoToEstimatePage()
{
    if (m_view) m_view->OnCommand(CEstimateView::ID_GO_TO_PAGE);
}

// A hidden bar is not kept up to date; the next idle event after it is shown fills it again.
void CEstimateMDIChild::RefreshTotalBar()
{
    if (m_view && IsTotalBarShown()) m_view->UpdateTotalBar();
}

void CEstimateMDIChild::SetTitleViewportOrigin(int x, int y)
{
    if (m_titleBar) m_titleBar->SetViewportOrigin(x, y);
}

void CEstimateMDIChild::SetTitleScrollOrigin(int x, int y)
{
    if (m_titleBar) m_titleBar->SetScrollOrigin(x, y);
}

void CEstimateMDIChild::SetTitleText(const std::string& text, int)
{
    if (m_titleBar) m_titleBar->SetText(text);
}

void CEstimateMDIChild::OpenMenuByMnemonic(char mnemonic)
{
    // Posted, so that the key that asks for it is handled to its end first.
    CallAfter([this, mnemonic] { OpenMenuBarMenu(MenuBarOf(this), mnemonic); });
}

void CEstimateMDIChild::SetPaneText(unsigned paneId, const std::string& text)
{
    if (m_totalBar) m_totalBar->SetPaneTextById(paneId, text);
}

void CEstimateMDIChild::EnableOrderNow(bool enable)
{
    // Only a change of state reaches the bar, so this may be called repeatedly with the same
    // value.
    if (m_totalBar && m_totalBar->GetPaneState(CEstimateTotalBarRules::ID_ORDER_NOW).enabled != enable)
        m_totalBar->EnablePane(CEstimateTotalBarRules::ID_ORDER_NOW, enable);
}

void CEstimateMDIChild::ActivateFrame() { Activate(); }

// The rectangle is the word's place in the view window's client pixels. The popup is made on first
// use, then reused with new text and a new place until RemoveCraftTip.
void CEstimateMDIChild::ShowCraftTip(const CRect& pixels, const std::string& text)
{
    if (!m_viewWindow) return;
    // A window of our own below the word rather than the toolkit's tooltip, which may stay on
    // screen after its text is taken away: this one is there exactly while the view keeps a tip.
    if (!m_craftTip) {
        m_craftTip = new wxPopupWindow(m_viewWindow, wxBORDER_SIMPLE);
        m_craftTip->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
        m_craftTipText = new wxStaticText(m_craftTip, wxID_ANY, wxString());
        m_craftTipText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    }
    m_craftTipText->SetLabel(wxString(text.c_str(), wxCSConv(wxFONTENCODING_CP1252)));
    const wxSize textSize = m_craftTipText->GetBestSize();
    m_craftTipText->SetPosition(wxPoint(3, 2));
    // A text of 80 by 15 pixels makes a popup of 86 by 19, the text starting 3 pixels in and 2
    // down.
    m_craftTip->SetSize(textSize + wxSize(6, 4));
    // Position wants screen coordinates. The point lies 2 pixels below the word, and the empty
    // size means there is no further area to keep clear of.
    m_craftTip->Position(m_viewWindow->ClientToScreen(wxPoint(pixels.left, pixels.bottom + 2)), wxSize(0, 0));
    if (!m_craftTip->IsShown()) m_craftTip->Show();
}

// The text is a child of the popup and goes with it, so both pointers are cleared together.
// Calling this with no tip up is harmless.
void CEstimateMDIChild::RemoveCraftTip()
{
    if (m_craftTip) m_craftTip->Destroy();
    m_craftTip = nullptr;
    m_craftTipText = nullptr;
}

bool CEstimateMDIChild::IsCraftTipShown() const { return m_craftTip && m_craftTip->IsShown(); }

void CEstimateMDIChild::ShowEditMenu(CViewPoint client)
{
    // The menu bar's Edit menu cannot be shown twice at once: a popup of the same items.
    wxFrame* main = wxDynamicCast(GetMDIParentFrame(), wxFrame);
    wxMenuBar* bar = main ? main->GetMenuBar() : nullptr;
    if (!bar || !m_viewWindow) return;
    // The title is compared without its mnemonic mark, so a menu labelled "&Edit" is found as
    // well.
    const int edit = bar->FindMenu("Edit");
    if (edit == wxNOT_FOUND) return;
    wxMenu popup;
    // Separators and plain items are copied with their ids, so the same commands result; submenus
    // are left out.
    for (wxMenuItem* item : bar->GetMenu(static_cast<size_t>(edit))->GetMenuItems()) {
        if (item->IsSeparator())
            popup.AppendSeparator();
        else if (!item->IsSubMenu())
            popup.Append(item->GetId(), item->GetItemLabel(), item->GetHelp(), item->GetKind());
    }
    // The items' states come from this frame's update handlers, their commands go to it.
    popup.SetEventHandler(this);
    m_viewWindow->PopupMenu(&popup, client.x, client.y);
}

// Returns only when the drag has ended. The effect tells the caller what became of the data, while
// began tells whether a drag took place: a cancelled one gives no effect but still counts as
// begun.
int CEstimateMDIChild::DoDragDrop(const COleDataSource& source, int allowedEffects, bool& began)
{
    began = false;
    if (!m_viewWindow) return CEstimateView::DROPEFFECT_NONE;
    CParagraphDataObjectWx data(source);
    wxDropSource drag(data, m_viewWindow);
    const wxDragResult result =
        drag.DoDragDrop((allowedEffects & CEstimateView::DROPEFFECT_MOVE) ? wxDrag_AllowMove : wxDrag_CopyOnly);
    began = result != wxDragNone && result != wxDragError;
    return result == wxDragMove   ? CEstimateView::DROPEFFECT_MOVE
           : result == wxDragCopy ? CEstimateView::DROPEFFECT_COPY
                                  : CEstimateView::DROPEFFECT_NONE;
}

void CEstimateMDIChild::OnViewMouse(wxMouseEvent& event)
{
    // Skipped at once, so the window's default mouse handling takes place as well.
    event.Skip();
    if (!m_view || !m_viewWindow) return;
    const CViewPoint at{event.GetX(), event.GetY()};
    if (event.LeftDown()) {
        m_viewWindow->SetFocus();
        // The mouse is captured only if the view asks for it, and not a second time, since each
        // capture needs its own release.
        if (m_view->OnLButtonDown(at, event.ShiftDown()) && !m_viewWindow->HasCapture()) m_viewWindow->CaptureMouse();
    } else if (event.LeftUp()) {
        m_view->OnLButtonUp(at);
        // A press the view did not want captured leaves nothing to release.
        if (m_viewWindow->HasCapture()) m_viewWindow->ReleaseMouse();
    } else if (event.LeftDClick()) {
        m_view->OnLButtonDblClk(at);
    } else if (event.Leaving()) {
        m_view->OnMouseLeave();
    } else if (event.Moving() || event.Dragging()) {
        // Moving is true only with no button down, so Dragging is needed for the moves that extend
        // a selection.
        m_view->OnMouseMove(at);
    }
}

void CEstimateMDIChild::OnViewContextMenu(wxContextMenuEvent& event)
{
    if (!m_view || !m_viewWindow) return;
    // A menu asked for from the keyboard has no position; the view then gets the point 0, 0 and
    // the flag that tells it not to rely on it.
    const bool keyboard = event.GetPosition() == wxDefaultPosition;
    const wxPoint at = keyboard ? wxPoint() : m_viewWindow->ScreenToClient(event.GetPosition());
    m_view->OnContextMenu(CViewPoint{at.x, at.y}, keyboard);
}

void CEstimateMDIChild::OnIdle(wxIdleEvent& event)
{
    RefreshTotalBar();
    // The window's title follows the document's (Save As renames it).
    if (m_view) {
        const wxString title = wxString(m_view->GetEstimate().GetTitle().c_str(), wxCSConv(wxFONTENCODING_CP1252));
        // An empty document title leaves the window's title as it is, and the comparison keeps the
        // title from being set anew on every idle event.
        if (!title.empty() && title != GetTitle()) SetTitle(title);
    }
    event.Skip();
}

void CEstimateMDIChild::OnTimer(wxTimerEvent&) { IdleTick(); }

// Without input no idle event would come; waking the loop makes OnIdle run, and so the total bar
// is refreshed at least once per timer period.
void CEstimateMDIChild::IdleTick() { wxWakeUpIdle(); }

bool CEstimateMDIChild::ProcessEvent(wxEvent& event)
{
    // Commands posted or sent to this window pass the enabling test as the main frame's do.
    CCommandEnablingTest test(*this, event);
    // A rejected command is reported as handled, so that it stops here and is not offered to the
    // main frame.
    if (test.Rejected()) return true;
    return CParagraphMDIChild::ProcessEvent(event);
}

// True means the command belongs to the document, even if nothing was done: a reprice that is not
// possible at present is still used up here.
bool CEstimateMDIChild::OnDocumentCommand(unsigned id)
{
    if (!m_view) return false;
    CEstimateDoc& document = m_view->GetEstimate();
    switch (id) {
    case kFileSave: document.SaveEstimate(); return true;
    case kFileSaveAs: document.SaveAs(); return true;
    case kSendToJobCost: document.OnSendToJobCost(); return true;
    case CEstimateDoc::IDC_REPRICE_ESTIMATE:
        if (document.OnUpdateRepriceEstimate()) document.OnRepriceEstimate();
        return true;
    default: return false;
    }
}

// The first taker ends the search: view, then document, then this frame. Whatever is left is
// skipped and travels on.
void CEstimateMDIChild::OnCommand(wxCommandEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    if (m_view && CEstimateView::HandlesCommand(id)) {
        m_view->OnViewCommand(id);
        return;
    }
    if (OnDocumentCommand(id)) return;
    switch (id) {
    case ID_TOTAL_BAR_TOGGLE: ToggleTotalBar(); return;
    case kFilePrint: PrintEstimate(); return;
    case kFilePrintPreview: PreviewEstimate(); return;
    default: event.Skip(); return;
    }
}

// Asks in the same order as OnCommand, and the two must agree: a command handled there but lacking
// a case here keeps whatever state others give it.
void CEstimateMDIChild::OnUpdateCommand(wxUpdateUIEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    if (m_view && CEstimateView::HandlesCommand(id)) {
        const CEstimateCommandState state = m_view->GetCommandState(id);
        event.Enable(state.enabled);
        if (event.IsCheckable()) event.Check(state.checked);
        return;
    }
    switch (id) {
    case kFileSave:
    case kFileSaveAs:
    case kSendToJobCost:
    case kFilePrint:
    case kFilePrintPreview: event.Enable(m_view != nullptr); return;
    case CEstimateDoc::IDC_REPRICE_ESTIMATE: event.Enable(m_view && m_view->GetEstimate().OnUpdateRepriceEstimate()); return;
    case ID_TOTAL_BAR_TOGGLE:
        event.Enable(m_totalBar != nullptr);
        event.Check(IsTotalBarShown());
        return;
    default: event.Skip(); return;
    }
}

// ---- printing ----

void CEstimateMDIChild::PrintEstimate()
{
    // The leading colons are needed because this method hides the free function of the same name.
    if (m_view && m_viewWindow) ::PrintEstimate(GetMDIParentFrame(), *m_view, *m_viewWindow);
}

void CEstimateMDIChild::PreviewEstimate()
{
    if (m_view) ::PreviewEstimate(GetMDIParentFrame(), *m_view, m_onPreview);
}

// ---- the Order popup ----

wxMenu* CEstimateMDIChild::GetFileMenu() const
{
    // A lookup that is set goes first, and the main frame's bar serves when it is empty or finds
    // nothing. Callers must be ready for null, which also means a bar without a File menu.
    wxMenuBar* bar = MenuBarLookup() ? MenuBarLookup()() : nullptr;
    if (!bar && m_mainFrame) bar = m_mainFrame->GetMenuBar();
    const int file = bar ? bar->FindMenu("File") : wxNOT_FOUND;
    return file == wxNOT_FOUND ? nullptr : bar->GetMenu(static_cast<size_t>(file));
}

// The popup is known by the id of its first item, not by its label, so that item has to keep the
// first order id. An empty popup is not recognised, and -1 means none was found.
int CEstimateMDIChild::FindOrderPopup(wxMenu* fileMenu)
{
    if (!fileMenu) return -1;
    for (size_t i = 0; i < fileMenu->GetMenuItemCount(); ++i) {
        const wxMenu* popup = fileMenu->FindItemByPosition(i)->GetSubMenu();
        if (popup && popup->GetMenuItemCount() > 0 &&
            popup->FindItemByPosition(0)->GetId() == OrderMenuWxId(ID_PLACE_ORDER_FIRST))
            return static_cast<int>(i);
    }
    return -1;
}

void CEstimateMDIChild::InsertOrderPopup()
{
    wxMenu* file = GetFileMenu();
    if (!file) return;
    // Ownership is taken before the early returns, so a popup left by another estimate window is
    // adopted, and that window's later RemoveOrderPopup no longer touches it.
    g_orderPopupOwner = this;
    if (FindOrderPopup(file) >= 0) return;
    // A popup the menu update took away comes back through RestoreOrderMenu once orders are
    // available again.
    const OrderMenuMemory& memory = GetOrderMenuMemory();
    if (memory.removed && memory.menu == file) return;
    // Between two separators after Print Setup.
    size_t at = file->GetMenuItemCount();
    size_t setup = 0;
    // With Print Setup at position 5 the separator goes in at 6 and the popup at 7, and what stood
    // at 6 moves to 8. Without Print Setup both go to the end of the menu.
    if (file->FindChildItem(OrderMenuWxId(kFilePrintSetup), &setup)) at = setup + 1;
    auto* popup = new wxMenu;
    // This placeholder bears the first order id, without which FindOrderPopup would not find the
    // new popup and a second one could be inserted.
    popup->Append(OrderMenuWxId(ID_PLACE_ORDER_FIRST), "(None)");
    file->InsertSeparator(at);
    file->Insert(at + 1, wxID_ANY, "Ord&er", popup);
}

void CEstimateMDIChild::RemoveOrderPopup()
{
    if (g_orderPopupOwner != this) return;
    // Given up before the search, so the window stops being the owner even if the popup is no
    // longer in the menu.
    g_orderPopupOwner = nullptr;
    wxMenu* file = GetFileMenu();
    const int at = FindOrderPopup(file);
    if (at < 0) return;
    COrderMenuWx menu(file);
    RemoveSubMenuByHandle(menu, menu.GetSubMenuHandle(at), true, false);
}

void CEstimateMDIChild::OnParentMenuOpen(wxMenuEvent& event)
{
    event.Skip();
    // Every open estimate window hears the main frame's menu events; only the active one may act
    // on them.
    if (m_mainFrame && m_mainFrame->GetActiveChild() == this) UpdateOrderMenus(event.GetMenu());
}

// Acts on two openings: the File menu, where the popup itself may come back or go before its items
// are updated, and the Order popup, where only the items are. Other menus are ignored.
void CEstimateMDIChild::UpdateOrderMenus(wxMenu* opened)
{
    wxMenu* file = GetFileMenu();
    if (!m_view || !file || !opened) return;
    CEstimateDoc& document = m_view->GetEstimate();
    int at = FindOrderPopup(file);
    if (opened == file) {
        COrderMenuWx fileMenu(file);
        wxMenuBar* bar = m_mainFrame->GetMenuBar();
        RestoreOrderMenu(document, fileMenu, bar->FindMenu("File"), false);
        // The position is looked up again after each call that can add or remove the popup,
        // because the earlier index may then point at another item or past the end.
        at = FindOrderPopup(file);
        if (at < 0) return;
        COrderMenuWx popup(file->FindItemByPosition(static_cast<size_t>(at))->GetSubMenu());
        // This update stands for the popup as an entry of the File menu, hence the position and
        // the submenu; the one at the end has neither and stands for the items inside.
        COrderCommandUpdate update(&fileMenu, &popup, at, ID_PLACE_ORDER_FIRST);
        UpdateOrderMenu(document, update);
        at = FindOrderPopup(file);
        if (at < 0) return;
    } else if (at < 0 || file->FindItemByPosition(static_cast<size_t>(at))->GetSubMenu() != opened) {
        return;
    }
    // The popup's items: one per order target.
    COrderMenuWx popup(file->FindItemByPosition(static_cast<size_t>(at))->GetSubMenu());
    COrderCommandUpdate update(&popup, nullptr, 0, ID_PLACE_ORDER_FIRST);
    UpdateOrderMenu(document, update);
}

void CEstimateMDIChild::OnOrderCommand(wxCommandEvent& event)
{
    // The event carries the toolkit's id, which OrderMenuCommand turns back into the command the
    // document expects.
    if (m_view) m_view->GetEstimate().OnPlaceOrder(OrderMenuCommand(event.GetId()));
}

void CEstimateMDIChild::OnUpdateOrderCommand(wxUpdateUIEvent& event)
{
    if (!m_view) return;
    const COrderTargetList& targets = m_view->GetEstimate().GetOrderTargets();
    // The third order id gives index 2 and so the third target. With no targets the "(None)" item
    // gives index 0, which is not below a count of 0, and it is greyed.
    const size_t index = OrderMenuCommand(event.GetId()) - ID_PLACE_ORDER_FIRST;
    event.Enable(index < targets.GetCount() && targets.GetAt(index).enabled);
}
