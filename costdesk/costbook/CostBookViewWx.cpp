/*
 * Joins a cost book view object to a wxWidgets window. The window owns the view in m_view and
 * turns paint, scroll, mouse, key, focus and menu events into calls on it; the view calls back
 * through the window for scrolling, caret, cursor, tips, drag and frame work. Painting goes
 * through an off-screen bitmap, or shows a frozen snapshot while the view has one. Dialogs,
 * clipboard checks and the picture popup reach the view as callbacks set by InstallServices, which
 * needs m_view to exist. Some of these use function-local statics that are shared by the windows
 * and may be left unset.
 */
#include "costdesk/costbook/CostBookViewWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphClipboardWx.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/costbook/CostBookDialogsWx.h"
#include "costdesk/costbook/CostBookPrintWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/ui/PictureWndWx.h"
#include "platform/registry/registry.h"
#include "libs/commonutil/ProcessUtil.h"

#include <wx/caret.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/stattext.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace {

// The function is built on first use, so a caller may set it at any point of startup. One copy
// serves all windows; while it is empty, LookupCraft asks the document instead.
std::function<bool(const std::string&, LaborRecord&)>& CraftLookup()
{
    static std::function<bool(const std::string&, LaborRecord&)> lookup;
    return lookup;
}

// A COLORREF holds red in its lowest byte, so 0x000000FF becomes wxColour(255, 0, 0). The channels
// are passed singly because the two types need not agree on the order.
wxColour ToWx(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The Windows key code of a toolkit key, for the keys the view handles.
int VirtualKeyOf(int code)
{
    switch (code) {
    case WXK_TAB: return VK_TAB;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_PAGEUP: return VK_PRIOR;
    case WXK_PAGEDOWN: return VK_NEXT;
    case WXK_END: return VK_END;
    case WXK_HOME: return VK_HOME;
    case WXK_LEFT: return VK_LEFT;
    case WXK_UP: return VK_UP;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_DOWN: return VK_DOWN;
    case WXK_INSERT: return VK_INSERT;
    case WXK_DELETE: return VK_DELETE;
    case WXK_F8: return VK_F8;
    default: return 0;
    }
}

// The view's drawing context: the whole window is drawn into a picture first, so the lines'
// own flicker-free copies through a second picture are not needed and are not made.
class CViewPictureDC : public CWxDC {
public:
    using CWxDC::CWxDC;
    bool CanBitBlt() const override { return false; }
};

} // namespace

// Replaces the lookup for all windows at once. An empty function brings back the document's own
// lookup.
void CCostBookViewWx::SetCraftLookup(std::function<bool(const std::string&, LaborRecord&)> lookup)
{
    CraftLookup() = std::move(lookup);
}

CCostBookViewWx::CCostBookViewWx(wxWindow* parent, CCostBookDoc& document, CCostBookMDIChild* frame)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxVSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
      m_frame(frame), m_tips(this)
{
    // With this style wxWidgets does not erase the background before a paint event, so OnPaint
    // must cover the whole area itself. Render does so by clearing first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_IBEAM));
    // The window takes ownership of the caret. The 1 by 1 size is a placeholder until
    // PlaceCaretBar gives it the height of a line.
    SetCaret(new wxCaret(this, 1, 1));
    m_openLink = [](const std::string& link) { return SurfThisLink(link); };
    // The handlers bound below use m_view without a null check, so it is made before them and must
    // stay set for as long as events can arrive.
    m_view = std::make_unique<CCostBookView>(document, *this);
    m_view->m_enterPage = [this](uint32_t current, uint32_t lowest, uint32_t highest) {
        return RunEnterPageDialog(this, current, lowest, highest);
    };
    Bind(wxEVT_PAINT, &CCostBookViewWx::OnPaint, this);
    // A new size repaints everything: the lines below the old bottom, and the page loaded for them.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Refresh(false);
    });
    Bind(wxEVT_SCROLLWIN_TOP, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CCostBookViewWx::OnScroll, this);
    Bind(wxEVT_MOUSEWHEEL, &CCostBookViewWx::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &CCostBookViewWx::OnKey, this);
    Bind(wxEVT_LEFT_DOWN, &CCostBookViewWx::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CCostBookViewWx::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CCostBookViewWx::OnLeftDouble, this);
    Bind(wxEVT_MOTION, &CCostBookViewWx::OnMotion, this);
    Bind(wxEVT_CONTEXT_MENU, &CCostBookViewWx::OnContextMenu, this);
    Bind(wxEVT_SET_FOCUS, &CCostBookViewWx::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CCostBookViewWx::OnKillFocus, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CCostBookViewWx::OnCaptureLost, this);
    Bind(wxEVT_CHAR, &CCostBookViewWx::OnChar, this);
    // Commands in the window layer's ids (CommandIds.h); the frame hands them here first.
    Bind(wxEVT_MENU, &CCostBookViewWx::OnMenuCommand, this);
    Bind(wxEVT_UPDATE_UI, &CCostBookViewWx::OnUpdateCommand, this);
    // Comes last because it writes into the services of m_view.
    InstallServices();
}

// wxWidgets requires that a window does not die holding the mouse capture, so a drag still under
// way is ended here.
CCostBookViewWx::~CCostBookViewWx()
{
    DestroyPageTip();
    if (HasCapture()) wxWindow::ReleaseMouse();
}

// ---- painting ----

void CCostBookViewWx::OnPaint(wxPaintEvent&)
{
    // Drawn into a picture of the window, then shown in one copy: on GTK a copy between
    // contexts inside the painting (the buffered text of publisher notes) loses what this
    // scrolled window draws after it.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    // The test comes after the paint context is made, since wxWidgets wants a wxPaintDC in a paint
    // handler even when nothing is drawn. A bitmap of zero width or height cannot be made.
    if (size.x <= 0 || size.y <= 0) return;
    // Both conditions count: the view says a snapshot is in force, and the bitmap must really hold
    // one. If either fails, the lines are drawn afresh.
    if (m_view->HasSnapshot() && m_snapshot.IsOk()) {
        dc.DrawBitmap(m_snapshot, 0, 0);
        return;
    }
    // The buffer is kept between paints and made again when the client size differs.
    if (!m_buffer.IsOk() || m_buffer.GetSize() != size) m_buffer = wxBitmap(size);
    {
        // The inner block ends the memory context before the bitmap is drawn below; a bitmap
        // should not be used as a source while it is still selected into a context.
        wxMemoryDC memory(m_buffer);
        Render(memory, GetUpdateClientRect());
    }
    dc.DrawBitmap(m_buffer, 0, 0);
}

// Draws what OnPaint would show, but into a context of the caller's and for the whole client area,
// without m_buffer.
void CCostBookViewWx::PaintClient(wxDC& dc)
{
    if (m_view->HasSnapshot() && m_snapshot.IsOk()) dc.DrawBitmap(m_snapshot, 0, 0);
    else Render(dc, wxRect(GetClientSize()));
}

// Draws the present state into m_snapshot and returns false if the window has no area or the
// bitmap cannot be made. The snapshot is shown once the view's HasSnapshot is also true;
// ReleasePicture drops it.
bool CCostBookViewWx::FreezePicture()
{
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return false;
    m_snapshot = wxBitmap(size);
    if (!m_snapshot.IsOk()) return false;
    wxMemoryDC memory(m_snapshot);
    Render(memory, wxRect(size));
    return true;
}

void CCostBookViewWx::ReleasePicture() { m_snapshot = wxNullBitmap; }

// Draws in two passes: the view draws its lines in logical units and collects the selected
// rectangles, then these are inverted in pixels on top. The order matters, as inversion works on
// what is already there.
void CCostBookViewWx::Render(wxDC& dc, const wxRect& update)
{
    dc.SetBackground(wxBrush(ToWx(ModelServices().GetColor(0))));
    dc.Clear();
    std::vector<CRect> highlights;
    {
        CViewPictureDC twips(dc);
        const int ppiX = std::max(1, GetDevicePixelsPerInchX()), ppiY = std::max(1, GetDevicePixelsPerInchY());
        // Converts pixels to logical units: at 96 pixels per inch, pixel 96 becomes exactly
        // LOGICAL_UNITS_PER_INCH. wxRect's right and bottom are the last pixels inside, so 1 is
        // added to get an outer edge: x 0 with width 100 has GetRight() 99 and gives 100.
        const CRect area{MulDiv(update.x, LOGICAL_UNITS_PER_INCH, ppiX), MulDiv(update.y, LOGICAL_UNITS_PER_INCH, ppiY),
                         MulDiv(update.GetRight() + 1, LOGICAL_UNITS_PER_INCH, ppiX),
                         MulDiv(update.GetBottom() + 1, LOGICAL_UNITS_PER_INCH, ppiY)};
        m_view->Draw(twips, area, &highlights);
    }
    // The highlights below are converted to pixels by hand, so a scale left on the context would
    // apply twice.
    dc.SetUserScale(1.0, 1.0);
    if (!highlights.empty()) {
        // Inverting the same pixel twice restores it, so highlights that overlapped would show an
        // unselected strip.
        dc.SetLogicalFunction(wxINVERT);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        const int ppiX = std::max(1, GetDevicePixelsPerInchX()), ppiY = std::max(1, GetDevicePixelsPerInchY());
        for (const CRect& r : highlights) {
            const int left = MulDiv(r.left, ppiX, LOGICAL_UNITS_PER_INCH);
            const int top = MulDiv(r.top, ppiY, LOGICAL_UNITS_PER_INCH);
            // Width and height are differences of converted edges, not converted lengths. Two
            // rectangles that share a logical edge therefore share the pixel edge too, with no gap
            // or overlap from rounding.
            dc.DrawRectangle(left, top, MulDiv(r.right, ppiX, LOGICAL_UNITS_PER_INCH) - left,
                             MulDiv(r.bottom, ppiY, LOGICAL_UNITS_PER_INCH) - top);
        }
        dc.SetLogicalFunction(wxCOPY);
    }
}

// ---- CCostBookViewWindow ----

CSize CCostBookViewWx::GetClientPixels() const
{
    const wxSize size = GetClientSize();
    return CSize{size.x, size.y};
}

void CCostBookViewWx::Invalidate(bool erase) { Refresh(erase); }

void CCostBookViewWx::InvalidatePixels(const CRect& rect, bool erase)
{
    RefreshRect(wxRect(rect.left, rect.top, rect.Width(), rect.Height()), erase);
}

void CCostBookViewWx::UpdateWindow() { Update(); }

// The view repaints from its own origin; the whole window is drawn again.
void CCostBookViewWx::ScrollPixels(int32_t) { Refresh(false); }

void CCostBookViewWx::SetScrollRange(int32_t minimum, int32_t maximum)
{
    // An unchanged range returns early, which spares the scroll bar a needless update.
    if (minimum == m_scrollMin && maximum == m_scrollMax) return;
    m_scrollMin = minimum;
    m_scrollMax = std::max(minimum, maximum);
    // wxWidgets counts scroll positions from 0, so the minimum is subtracted here and added back
    // in OnScroll. A range of 1 to 5 gives a bar of 5 units with positions 0 to 4, and position 4
    // comes back as 5.
    SetScrollbar(wxVERTICAL, m_scrollPos - m_scrollMin, 1, m_scrollMax - m_scrollMin + 1);
}

void CCostBookViewWx::SetScrollThumb(int32_t position)
{
    m_scrollPos = position;
    // A position below the minimum is shown at the top of the bar, though m_scrollPos keeps the
    // value as given.
    SetScrollbar(wxVERTICAL, std::max(0, position - m_scrollMin), 1, m_scrollMax - m_scrollMin + 1);
}

void CCostBookViewWx::PostViewMessage(unsigned message, intptr_t wParam)
{
    // The message is handled later from the event loop, so the caller finishes its own work first.
    // Calls still pending when the window is destroyed are dropped with it.
    CallAfter([this, message, wParam] { m_view->OnViewMessage(message, wParam); });
}

void CCostBookViewWx::Beep() { wxBell(); }

void CCostBookViewWx::PlaceCaretBar(int32_t x, int32_t y, int32_t height)
{
    wxCaret* caret = GetCaret();
    if (!caret) return;
    if (caret->GetSize().y != height) caret->SetSize(1, std::max(1, height));
    caret->Move(x, y);
    // wxCaret counts its Show and Hide calls, so a caret hidden twice must be shown twice. Testing
    // IsVisible here and in HideCaretBar keeps the calls in pairs, however often the view repeats
    // a request.
    if (!caret->IsVisible()) caret->Show();
}

void CCostBookViewWx::HideCaretBar()
{
    if (wxCaret* caret = GetCaret(); caret && caret->IsVisible()) caret->Hide();
}

bool CCostBookViewWx::HasFocus() const { return wxWindow::HasFocus(); }

void CCostBookViewWx::SetCursorKind(CostBookCursor cursor)
{
    // The link cursor is the hand.
    SetCursor(wxCursor(cursor == CostBookCursor::link    ? wxCURSOR_HAND
                       : cursor == CostBookCursor::arrow ? wxCURSOR_ARROW
                                                         : wxCURSOR_IBEAM));
}

void CCostBookViewWx::CaptureMouse()
{
    // wxWidgets expects captures and releases to match, so a repeated request is ignored here and
    // a release without a capture is ignored in ReleaseMouse.
    if (!HasCapture()) wxWindow::CaptureMouse();
}

void CCostBookViewWx::ReleaseMouse()
{
    if (HasCapture()) wxWindow::ReleaseMouse();
}

void CCostBookViewWx::SetCraftTip(const CRect& rect, const std::string& text)
{
    TipTool tool;
    // RemoveCraftTip deletes the tool by this same id, so the two must be changed together.
    tool.id = 1;
    tool.rect = rect;
    tool.text = text.c_str();
    m_tips.AddTool(tool);
    m_tips.Activate(true);
    SetToolTip(AnsiToWx(text));
}

void CCostBookViewWx::RemoveCraftTip() { m_tips.DelTool(1); }

void CCostBookViewWx::ShowPageTip(const std::string& text)
{
    // The popup is made on first use and then reused with a new label until DestroyPageTip. The
    // label must stay its first child, as it is fetched that way below.
    if (!m_pageTip) {
        m_pageTip = new wxPopupWindow(this, wxBORDER_SIMPLE);
        auto* label = new wxStaticText(m_pageTip, wxID_ANY, wxString());
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(label, 0, wxALL, 2);
        m_pageTip->SetSizer(sizer);
    }
    auto* label = static_cast<wxStaticText*>(m_pageTip->GetChildren().GetFirst()->GetData());
    label->SetLabel(AnsiToWx(text));
    m_pageTip->Layout();
    m_pageTip->Fit();
    const wxSize tip = m_pageTip->GetSize();
    const wxSize client = GetClientSize();
    // Placed one character width in from the right edge and centred in height. With a client area
    // of 800 by 600, a tip of 60 by 20 and a character width of 8, it lands at 732, 290 before the
    // change to screen coordinates.
    const wxPoint at = ClientToScreen(wxPoint(client.x - tip.x - GetCharWidth(), (client.y - tip.y) / 2));
    m_pageTip->Position(at, wxSize(0, 0));
    m_pageTip->Show();
}

void CCostBookViewWx::DestroyPageTip()
{
    if (m_pageTip) m_pageTip->Destroy();
    // The pointer is cleared so that the next ShowPageTip makes a new popup and a second call here
    // does nothing.
    m_pageTip = nullptr;
}

CCostBookViewWindow::DragResult CCostBookViewWx::DragSelection(const CSelectionRange& selection, uint32_t layoutFlags)
{
    COleDataSource source;
    if (m_view->GetDocument().CopyToDataSource(&source, selection, layoutFlags) != S_OK) return DragResult::failed;
    CParagraphDataObjectWx data(source);
    wxDropSource drag(data, this);
    // Runs until the drag is over, so the local data source lives long enough. Moving is not
    // offered; a result other than a copy, such as a cancelled drag, is reported as notStarted.
    const wxDragResult result = drag.DoDragDrop(wxDrag_CopyOnly);
    return result == wxDragCopy ? DragResult::dropped : DragResult::notStarted;
}

bool CCostBookViewWx::OpenLink(const std::string& link) { return m_openLink && m_openLink(link); }

// Builds a temporary copy of a menu from the main frame's bar and shows it at a point in client
// coordinates. Nothing is shown without a frame, a menu bar or a matching menu.
void CCostBookViewWx::PopupFrameMenu(bool edit, const wxPoint& point)
{
    wxFrame* main = m_frame ? wxDynamicCast(m_frame->GetMDIParentFrame(), wxFrame) : nullptr;
    wxMenuBar* bar = main ? main->GetMenuBar() : nullptr;
    if (!bar) return;
    wxMenu* source = nullptr;
    if (edit) {
        // The Edit menu is the second, or the third when the second is something else.
        if (bar->GetMenuCount() > 1 && bar->GetMenuLabel(1).Lower() == "&edit")
            source = bar->GetMenu(1);
        else if (bar->GetMenuCount() > 2)
            source = bar->GetMenu(2);
    } else {
        for (size_t i = 0; i < bar->GetMenuCount() && !source; ++i)
            if (bar->GetMenuLabel(i).Lower().Contains("&v")) source = bar->GetMenu(i);
    }
    if (!source) return;
    wxMenu popup;
    for (wxMenuItem* item : source->GetMenuItems()) {
        if (item->IsSeparator())
            popup.AppendSeparator();
        else if (!item->IsSubMenu())
            popup.Append(item->GetId(), item->GetItemLabel())->Enable(item->IsEnabled());
    }
    // The copied items belong to the popup, so a choice is sent to the main frame as a fresh
    // command with the same id and takes the route of a choice from the bar.
    popup.Bind(wxEVT_MENU, [main](wxCommandEvent& event) {
        wxCommandEvent forwarded(wxEVT_MENU, event.GetId());
        main->GetEventHandler()->ProcessEvent(forwarded);
    });
    PopupMenu(&popup, point);
}

void CCostBookViewWx::PopupEditMenu(int32_t x, int32_t y) { PopupFrameMenu(true, wxPoint(x, y)); }

void CCostBookViewWx::OpenViewMenu() { PopupFrameMenu(false, wxPoint(0, 0)); }

void CCostBookViewWx::ActivateNextChild()
{
    if (m_frame && m_frame->GetMDIParentFrame()) m_frame->GetMDIParentFrame()->ActivateNext();
}

void CCostBookViewWx::ActivateFrame()
{
    if (m_frame) m_frame->Activate();
}

void CCostBookViewWx::PostFrameCommand(unsigned command)
{
    if (!m_frame) return;
    constexpr unsigned kFileClose = 57602;
    if (command == kFileClose) {
        // Closed from the event loop: the caller may still be running on this window's view.
        wxWindow* frame = m_frame;
        // Queued on the frame rather than on this window, so the call belongs to the object it
        // closes.
        frame->CallAfter([frame] { frame->Close(); });
        return;
    }
    // wxQueueEvent takes ownership of the event and returns at once; the command runs later from
    // the event loop.
    wxQueueEvent(m_frame, new wxCommandEvent(wxEVT_MENU, ToWxId(command)));
}

void CCostBookViewWx::ShowStatusText(const std::string& text) { DocumentServices().SetStatusText(text); }

void CCostBookViewWx::SetTitleBarText(const std::string& text, int pane)
{
    if (m_frame) m_frame->SetTitleBarText(text, pane);
}

void CCostBookViewWx::SetTitleBarStyle(const CStyle* style, int pane)
{
    if (m_frame) m_frame->SetTitleBarStyle(style, pane);
}

void CCostBookViewWx::SetBookPage(uint32_t page)
{
    if (!m_frame) return;
    CCostBookTextBar* bar = m_frame->GetTitleBar(1);
    // The page must be set before UpdateText, which makes the bar's text anew, and the repaint
    // comes last.
    bar->SetPage(static_cast<int32_t>(page));
    bar->UpdateText();
    bar->Refresh();
}

void CCostBookViewWx::SetTitleOrigin(int32_t x)
{
    if (!m_frame) return;
    for (int pane : {1, 2}) {
        m_frame->GetTitleBar(pane)->SetWindowOrigin(x);
        m_frame->GetTitleBar(pane)->Refresh();
    }
}

void CCostBookViewWx::SetPageInfo(uint32_t page, uint32_t count)
{
    if (m_frame) m_frame->SetPageInfo(page, count);
}

bool CCostBookViewWx::LookupCraft(const std::string& code, LaborRecord& out)
{
    // Once a lookup is set, its answer is final: a false result does not fall back to the
    // document.
    if (CraftLookup()) return CraftLookup()(code, out);
    return m_view->GetDocument().LookupCraft(code, true, out);
}

// ---- events ----

void CCostBookViewWx::OnScroll(wxScrollWinEvent& event)
{
    if (event.GetOrientation() != wxVERTICAL) return;
    const wxEventType type = event.GetEventType();
    // The event carries the bar's position counted from 0. The value matters for the two thumb
    // cases alone; the other cases pass 0.
    const int32_t position = event.GetPosition() + m_scrollMin;
    if (type == wxEVT_SCROLLWIN_LINEUP) m_view->OnVScroll(SB_LINEUP, 0);
    else if (type == wxEVT_SCROLLWIN_LINEDOWN) m_view->OnVScroll(SB_LINEDOWN, 0);
    else if (type == wxEVT_SCROLLWIN_PAGEUP) m_view->OnVScroll(SB_PAGEUP, 0);
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) m_view->OnVScroll(SB_PAGEDOWN, 0);
    else if (type == wxEVT_SCROLLWIN_TOP) m_view->OnVScroll(SB_TOP, 0);
    else if (type == wxEVT_SCROLLWIN_BOTTOM) m_view->OnVScroll(SB_BOTTOM, 0);
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK) m_view->OnVScroll(SB_THUMBTRACK, position);
    else if (type == wxEVT_SCROLLWIN_THUMBRELEASE) {
        // Releasing the thumb gives two calls, the final position and then the end of scrolling,
        // in the order Windows sends them.
        m_view->OnVScroll(SB_THUMBPOSITION, position);
        m_view->OnVScroll(SB_ENDSCROLL, 0);
    }
}

void CCostBookViewWx::OnWheel(wxMouseEvent& event)
{
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
    // Scales the rotation to 120 per notch: a device with a delta of 30 that turns by 30 gives
    // 120. Multiplying first keeps part notches, and the lower bound of 1 prevents a division by
    // zero.
    m_view->OnMouseWheel(event.GetWheelRotation() * 120 / std::max(1, event.GetWheelDelta()));
}

void CCostBookViewWx::OnKey(wxKeyEvent& event)
{
    const int key = VirtualKeyOf(event.GetKeyCode());
    // With Alt and without Ctrl, Delete and Insert are a menu's or the window manager's: they
    // edit nothing.
    const bool altOnly = event.AltDown() && !event.ControlDown();
    // Skipped keys go on to the toolkit's normal handling. Tab reaches the view's key handler with
    // Ctrl held and is passed on without it.
    if (key == 0 || (key == VK_TAB && !event.ControlDown()) || (altOnly && (key == VK_DELETE || key == VK_INSERT))) {
        event.Skip();
        return;
    }
    m_view->OnKeyDown(key, event.ShiftDown(), event.ControlDown());
}

void CCostBookViewWx::OnLeftDown(wxMouseEvent& event)
{
    // The event is not skipped, so the default handling that could give the window the focus does
    // not run. The focus is taken before the view sees the click.
    SetFocus();
    m_view->OnLButtonDown(event.GetX(), event.GetY());
}

void CCostBookViewWx::OnLeftUp(wxMouseEvent& event) { m_view->OnLButtonUp(event.GetX(), event.GetY()); }

void CCostBookViewWx::OnLeftDouble(wxMouseEvent& event) { m_view->OnLButtonDblClk(event.GetX(), event.GetY()); }

void CCostBookViewWx::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    m_view->OnMouseMove(event.GetX(), event.GetY());
}

void CCostBookViewWx::OnContextMenu(wxContextMenuEvent& event)
{
    const wxPoint at = event.GetPosition();
    // A menu asked for from the keyboard has no mouse position. The view is told so by -1, -1,
    // which must not go through ScreenToClient.
    if (at == wxDefaultPosition) {
        m_view->OnContextMenu(-1, -1);
        return;
    }
    const wxPoint client = ScreenToClient(at);
    m_view->OnContextMenu(client.x, client.y);
}

void CCostBookViewWx::OnFocus(wxFocusEvent& event)
{
    // Skipped because wxWidgets does focus work of its own, for the caret among others, which must
    // still run.
    event.Skip();
    m_view->OnSetFocus();
}

void CCostBookViewWx::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    m_view->OnKillFocus();
}

// wxWidgets demands a handler for this event in a window that captures the mouse. The capture is
// already gone when it arrives, so there is nothing to release.
void CCostBookViewWx::OnCaptureLost(wxMouseCaptureLostEvent&) {}

// ---- commands ----

namespace {

// Like CraftLookup, this and the two functions after it hold one shared callback each. They may
// stay empty, so the services test them before a call.
std::function<void()>& PasteAtEstimateEndSeam()
{
    static std::function<void()> paste;
    return paste;
}

std::function<bool(wxWindow*, std::string&)>& TextLineDialogSeam()
{
    static std::function<bool(wxWindow*, std::string&)> dialog;
    return dialog;
}

std::function<std::optional<int>(wxWindow*)>& CostKindDialogSeam()
{
    static std::function<std::optional<int>(wxWindow*)> dialog;
    return dialog;
}

// The picture popup over a CPictureWnd; the window tells the view when the user closes it.
class PicturePopupWx : public CCostBookPicturePopup, public IPictureWindowOwner {
public:
    PicturePopupWx(CCostBookView& view, CCostBookDoc& doc, const std::string& title, int width, int height)
        : m_view(view), m_doc(doc)
    {
        m_window = new CPictureWnd(doc.GetPictureBookPath(), this, width, height);
        CRect rect;
        CPictureWnd::GetDefaultRect(rect);
        if (!m_window->Create(title, rect)) {
            delete m_window;
            // The null pointer marks the failure: IsMade turns false and createPicturePopup hands
            // the view no popup at all.
            m_window = nullptr;
            return;
        }
        m_window->Refresh();
    }
    // The view destroys its popup: the window is told not to call the view back about it (the
    // view is in the middle of forgetting it), so only a close by the user turns Show Pictures off.
    ~PicturePopupWx() override
    {
        // Must be set before Destroy, because the window may report its closing through
        // PictureWindowClosed.
        m_destroying = true;
        if (m_window) m_window->Destroy();
    }
    bool IsMade() const { return m_window != nullptr; }
    CSize GetPopupSize() const override
    {
        return m_window ? CSize{m_window->GetScaleX(), m_window->GetScaleY()} : CSize{100, 100};
    }
    bool ShowPicture(uint32_t number, const CParagraphAttributes*) override
    {
        if (!m_window) return false;
        CParagraphDoc::PictureBookPtr book = m_doc.GetPictureBook(number);
        // A missing picture book gives false and leaves the window as it was.
        return book && SUCCEEDED(m_window->ShowPicture(book.Get(), static_cast<uint16_t>(number), m_doc.GetTitle()));
    }
    void SetVisible(bool visible) override
    {
        if (!m_window) return;
        if (visible)
            m_window->ShowWithoutActivating();
        else
            m_window->Hide();
    }
    void PictureWindowClosed() override
    {
        // Cleared before the view is called, since that call leads to this object's destructor,
        // which would otherwise destroy the window a second time.
        m_window = nullptr; // the window destroys itself
        if (!m_destroying) m_view.OnPicturesClosed(); // the last use of this object: the view deletes it
    }

private:
    CCostBookView& m_view;
    CCostBookDoc& m_doc;
    CPictureWnd* m_window = nullptr;
    bool m_destroying = false;
};

} // namespace

void CCostBookViewWx::SetPasteAtEstimateEnd(std::function<void()> paste) { PasteAtEstimateEndSeam() = std::move(paste); }
void CCostBookViewWx::SetTextLineDialog(std::function<bool(wxWindow*, std::string&)> dialog)
{
    TextLineDialogSeam() = std::move(dialog);
}
void CCostBookViewWx::SetCostKindDialog(std::function<std::optional<int>(wxWindow*)> dialog)
{
    CostKindDialogSeam() = std::move(dialog);
}

void CCostBookViewWx::InstallServices()
{
    // The callbacks live in m_view, which this window owns, so they may capture this.
    CCostBookViewServices& services = m_view->m_services;
    // With no dialog set the result is false, the same as a cancelled edit, and the text stays
    // unchanged.
    services.editTextLine = [this](std::string& text) { return TextLineDialogSeam() && TextLineDialogSeam()(this, text); };
    services.chooseCostKind = [this]() -> std::optional<int> {
        if (!CostKindDialogSeam()) return std::nullopt;
        return CostKindDialogSeam()(this);
    };
    services.editFeatures = [this](std::unique_ptr<CParagraphAttributes>& features) {
        CParagraphFeaturesDlgWx dialog(this);
        dialog.SetAttributes(features.get());
        if (dialog.DoModal() != 1) return false;
        CParagraphAttributes* result = dialog.GetAttributes();
        // The attributes are copied because the dialog ends with this call. An accepted dialog
        // without attributes sets features to null and still returns true, so true does not
        // promise an object.
        features = result ? std::make_unique<CParagraphAttributes>(*result) : nullptr;
        return true;
    };
    services.editSection = [this](CNewSectionInfo& section, bool edit, const CParagraph* subheading) {
        CNewCostbookSectionDlg dialog(this, platform::registry::AppProfile::Current());
        PrefillSectionRules(dialog.rules, section, edit, subheading);
        // The section is written after OK alone; a cancelled dialog leaves it untouched.
        if (dialog.DoModal() != kIdOk) return false;
        SectionFromRules(dialog.rules, section);
        return true;
    };
    services.setClipboard = [](const COleDataSource& source) { return SetClipboardDataWx(source); };
    services.clipboardHasLines = [] {
        // A clipboard that cannot be opened counts as having no lines. Once opened it must be
        // closed again before the return, or other programs could not use it.
        if (!wxTheClipboard->Open()) return false;
        const bool has =
            wxTheClipboard->IsSupported(ParagraphClipboardFormatWx(ModelServices().GetEstimateClipboardFormat(1)));
        wxTheClipboard->Close();
        return has;
    };
    services.pasteAtEstimateEnd = [] {
        if (PasteAtEstimateEndSeam()) PasteAtEstimateEndSeam()();
    };
    services.createPicturePopup = [this](const std::string& title, int width,
                                         int height) -> std::unique_ptr<CCostBookPicturePopup> {
        auto popup = std::make_unique<PicturePopupWx>(*m_view, m_view->GetDocument(), title, width, height);
        if (!popup->IsMade()) return nullptr;
        return popup;
    };
    services.addBookSections = [] {
        // Read anew on each call, with 0, meaning off, when the entry is absent.
        return DocumentServices().GetMachineProfileInt("Settings", "AddBookSections", 0) != 0;
    };
}

void CCostBookViewWx::OnChar(wxKeyEvent& event)
{
    // Alt with a key opens the menu of that mnemonic (or is an accelerator): it is never typed.
    if (event.AltDown() && !event.ControlDown()) {
        // Alt together with Ctrl is let through, because Windows reports AltGr that way and many
        // keyboards type characters such as @ with it.
        event.Skip();
        return;
    }
    const int code = event.GetKeyCode();
    if (code == WXK_BACK || code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        // Backspace goes on as 8 and both Enter keys as a carriage return. They are handled before
        // the filter below, which drops control characters.
        m_view->OnChar(code == WXK_BACK ? 8 : '\r', event.ControlDown());
        return;
    }
    const wxChar character = event.GetUnicodeKey();
    if (character == WXK_NONE || character < 0x20 || character == 0x7F) {
        event.Skip();
        return;
    }
    const std::string ansi = WxToAnsi(wxString(character));
    // The view takes one byte per character. A character that does not convert to exactly one byte
    // is refused with a beep.
    if (ansi.size() != 1) {
        Beep();
        return;
    }
    // The cast keeps bytes above 127 positive: where char is signed, 0xE9 would otherwise go on as
    // -23 instead of 233.
    m_view->OnChar(static_cast<unsigned char>(ansi[0]), event.ControlDown());
}

void CCostBookViewWx::OnMenuCommand(wxCommandEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    if (!IsCostBookViewCommand(id)) {
        event.Skip();
        return;
    }
    // Printing and preview are handled here because they need a window as parent; the remaining
    // commands go to the view.
    if (id == CostBookCommand::kPrint || id == CostBookCommand::kPrintCostBook) {
        PrintCostBook(this, *m_view);
        return;
    }
    if (id == CostBookCommand::kPrintPreview) {
        PreviewCostBook(wxGetTopLevelParent(this), *m_view);
        return;
    }
    // A command the view declines is skipped, so that handlers further up can still take it.
    if (!m_view->OnCommand(id)) event.Skip();
}

void CCostBookViewWx::OnUpdateCommand(wxUpdateUIEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    if (IsCostBookViewCommand(id)) {
        const CostBookItemState state = m_view->GetItemState(id);
        event.Enable(state.enabled);
        // An empty text means that the item keeps its present label.
        if (!state.text.empty()) event.SetText(AnsiToWx(state.text));
        // The check state is set for this item alone, because wxWidgets allows it for checkable
        // items and not for plain ones.
        if (id == CostBookCommand::kShowPictures) event.Check(state.checked);
        return;
    }
    event.Skip();
}
