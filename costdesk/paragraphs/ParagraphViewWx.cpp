/*
 * Connects a CParagraphView to a wxWidgets window in both directions. Toolkit events come in
 * through the bound handlers, are translated into the view's own scroll, key and character codes,
 * and are passed on to the view. The view in turn calls back for repainting, scroll bars, the
 * caret, the page tip and the enclosing frame. The constructor registers the window with the view
 * and the destructor withdraws it, so the view must outlive the window. The page rectangle comes
 * either from a running printout or from the shared print setup, and both go through
 * CParagraphView::PrintPageRect.
 */
#include "costdesk/paragraphs/ParagraphViewWx.h"

#include "costdesk/paragraphs/ParagraphMDIChildWx.h"
#include "costdesk/paragraphs/PrintJobWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"

#include <wx/aui/tabmdi.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/cmndata.h>
#include <wx/paper.h>
#include <wx/popupwin.h>
#include <wx/print.h>
#include <wx/printdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

namespace {

COLORREF FromWx(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

} // namespace

// Hands out a reference to the one instance shared by the whole process. Changes made through it
// are seen the next time DefaultPrinterPageRect measures the page.
wxPrintData& ViewPrintData()
{
    // Letter paper until the user picks another: the estimate's columns are laid out for its
    // width within the margins.
    static wxPrintData data = [] {
        wxPrintData letter;
        letter.SetPaperId(wxPAPER_LETTER);
        return letter;
    }();
    return data;
}

// Measures the page of a running print job, in printer pixels. PrintSetupPageRect answers the same
// question when there is no job.
CRect PageRectOfPrintout(wxPrintout& printout)
{
    int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
    printout.GetPPIPrinter(&ppiX, &ppiY);
    printout.GetPageSizePixels(&pageW, &pageH);
    const wxRect paper = printout.GetPaperRectPixels();
    // The paper rectangle is given relative to the printable area's origin.
    const CRect printable{-paper.x, -paper.y, -paper.x + pageW, -paper.y + pageH};
    return CParagraphView::PrintPageRect(CSize{paper.width, paper.height}, printable, CSize{ppiX, ppiY});
}

int PrintSetupResolution(const wxPrintData& data)
{
    // The toolkit's printer and preview turn the print quality into dots per inch this way.
    const int quality = data.GetQuality();
    if (quality > 1) return quality;
    // The named qualities are negative, and each step up doubles the resolution: draft (-4) gives
    // 150, low (-3) 300, medium (-2) 600 and high (-1) 1200. Values above 1 were already taken as
    // dots per inch; whatever is left gets 600.
    if (quality < 0 && quality >= wxPRINT_QUALITY_DRAFT) return (1 << (quality + 4)) * 150;
    return 600;
}

CRect PrintSetupPageRect(const wxPrintData& data)
{
    // The paper of the print setup as the toolkit's printer and preview take it: the named paper,
    // else the custom size, else A4; the whole sheet is the printable area. No printer context is
    // made: outside a print job the toolkit has none to give.
    wxSize tenthsMM;
    if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId()))
        tenthsMM = paper->GetSize();
    else if (data.GetPaperSize().x > 0 && data.GetPaperSize().y > 0)
        tenthsMM = data.GetPaperSize() * 10;
    else if (const wxPrintPaperType* a4 = wxThePrintPaperDatabase->FindPaperType(wxPAPER_A4))
        tenthsMM = a4->GetSize();
    // Reached with a zero size when not even A4 is in the database. The caller then gets an empty
    // rectangle.
    if (tenthsMM.x <= 0 || tenthsMM.y <= 0) return CRect{};
    // Paper sizes are held in portrait form, so the sides are exchanged before the conversion to
    // pixels.
    if (data.GetOrientation() == wxLANDSCAPE) std::swap(tenthsMM.x, tenthsMM.y);
    const int dpi = PrintSetupResolution(data);
    // An inch is 254 tenths of a millimetre. A width of 2159 at 600 dpi becomes 2159 * 600 / 254 =
    // 5100 pixels. Dividing by a floating-point value lets lround round to the nearest pixel
    // instead of cutting off.
    const CSize paper{static_cast<int32_t>(std::lround(tenthsMM.x * dpi / 254.0)),
                      static_cast<int32_t>(std::lround(tenthsMM.y * dpi / 254.0))};
    return CParagraphView::PrintPageRect(paper, CRect{0, 0, paper.cx, paper.cy}, CSize{dpi, dpi});
}

namespace {

CRect DefaultPrinterPageRect() { return PrintSetupPageRect(ViewPrintData()); }

// Holds the replaceable function that supplies the page rectangle, one for all views. Returning a
// reference lets SetPrinterPageRectSource assign through it, and the local static is set up on
// first use, whatever the order of static initialisation elsewhere.
CParagraphViewWx::PrinterPageRectSource& PrinterSource()
{
    static CParagraphViewWx::PrinterPageRectSource source = &DefaultPrinterPageRect;
    return source;
}

// Translates a toolkit scroll event into the view's scroll code, or -1 for an event it does not
// know. The event types are run-time values and cannot be case labels, hence the chain of tests. A
// binding added in the constructor needs a line here too, or OnScroll drops the event.
int ScrollCode(wxEventType type)
{
    if (type == wxEVT_SCROLLWIN_LINEUP) return CParagraphView::SB_LINEUP;
    if (type == wxEVT_SCROLLWIN_LINEDOWN) return CParagraphView::SB_LINEDOWN;
    if (type == wxEVT_SCROLLWIN_PAGEUP) return CParagraphView::SB_PAGEUP;
    if (type == wxEVT_SCROLLWIN_PAGEDOWN) return CParagraphView::SB_PAGEDOWN;
    if (type == wxEVT_SCROLLWIN_THUMBTRACK) return CParagraphView::SB_THUMBTRACK;
    if (type == wxEVT_SCROLLWIN_THUMBRELEASE) return CParagraphView::SB_THUMBPOSITION;
    if (type == wxEVT_SCROLLWIN_TOP) return CParagraphView::SB_TOP;
    if (type == wxEVT_SCROLLWIN_BOTTOM) return CParagraphView::SB_BOTTOM;
    return -1;
}

// Gives the view's key code, or 0 for a key the view does not handle as a key press. OnKeyDown
// lets those go on, so that they can arrive in OnChar as characters.
unsigned VirtualKey(int code)
{
    switch (code) {
    case WXK_TAB: return CParagraphView::VK_TAB;
    case WXK_ESCAPE: return CParagraphView::VK_ESCAPE;
    case WXK_PAGEUP: return CParagraphView::VK_PRIOR;
    case WXK_PAGEDOWN: return CParagraphView::VK_NEXT;
    case WXK_END: return CParagraphView::VK_END;
    case WXK_HOME: return CParagraphView::VK_HOME;
    case WXK_LEFT: return CParagraphView::VK_LEFT;
    case WXK_UP: return CParagraphView::VK_UP;
    case WXK_RIGHT: return CParagraphView::VK_RIGHT;
    case WXK_DOWN: return CParagraphView::VK_DOWN;
    case WXK_INSERT: return CParagraphView::VK_INSERT;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE: return CParagraphView::VK_DELETE;
    default: return 0;
    }
}

} // namespace

// wxWANTS_CHARS brings Tab and Enter to this window instead of leaving them to dialog navigation.
CParagraphViewWx::CParagraphViewWx(wxWindow* parent, CParagraphView& view, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      m_view(view)
{
    // wxAutoBufferedPaintDC in OnPaint requires this style. It also stops the system from erasing
    // the background before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_IBEAM));
    SetScrollbar(wxVERTICAL, 0, 1, 2);
    SetScrollbar(wxHORIZONTAL, 0, 0, 0);
    Bind(wxEVT_PAINT, &CParagraphViewWx::OnPaint, this);
    Bind(wxEVT_SIZE, &CParagraphViewWx::OnSize, this);
    Bind(wxEVT_KEY_DOWN, &CParagraphViewWx::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CParagraphViewWx::OnChar, this);
    Bind(wxEVT_SET_FOCUS, &CParagraphViewWx::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CParagraphViewWx::OnKillFocus, this);
    Bind(wxEVT_MOUSEWHEEL, &CParagraphViewWx::OnMouseWheel, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_TOP, &CParagraphViewWx::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &CParagraphViewWx::OnScroll, this);
    // SetOwner gives the timer its id, so it has to come before the Bind below that filters on
    // GetId.
    m_caretTimer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        m_caretBlinkOn = !m_caretBlinkOn;
        RefreshCaret();
    }, m_caretTimer.GetId());
    // Comes last, so that the bars, handlers and timer are in place before the view can call back.
    m_view.SetWindow(this);
}

CParagraphViewWx::~CParagraphViewWx()
{
    m_caretTimer.Stop();
    HidePageTip();
    // Withdraws only its own registration: if another window has since been attached to the view,
    // that one stays.
    if (m_view.GetWindow() == this) m_view.SetWindow(nullptr);
}

// ---- painting ----

void CParagraphViewWx::PaintTo(wxDC& dc)
{
    // Whatever no line covers shows the window colour.
    const COLORREF back = ModelServices().GetColor(0);
    dc.SetBackground(wxBrush(wxColour(GetRValue(back), GetGValue(back), GetBValue(back))));
    dc.Clear();
    {
        CWxDC context(dc);
        m_view.OnDraw(context);
    }
    // The caret is drawn after the text so that it lies on top. In the off half of a blink the
    // repaint simply leaves it out, which is what erases it.
    if (IsCaretVisible() && m_caretBlinkOn) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
        dc.DrawRectangle(m_caretRect);
    }
}

void CParagraphViewWx::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    PaintTo(dc);
}

void CParagraphViewWx::OnSize(wxSizeEvent& event)
{
    Refresh(false);
    event.Skip();
}

// ---- keys, focus, scrolling ----

void CParagraphViewWx::OnKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    const bool control = event.ControlDown();
    // The estimate window's accelerators for the first and last line and Select All.
    if (control && (code == WXK_HOME || code == WXK_END)) {
        m_view.OnViewCommand(code == WXK_HOME ? CParagraphView::ID_GO_FIRST_LINE : CParagraphView::ID_GO_LAST_LINE);
        return;
    }
    if (control && (code == 'A' || code == 'a')) {
        m_view.OnViewCommand(CParagraphView::ID_EDIT_SELECT_ALL);
        return;
    }
    if (const unsigned key = VirtualKey(code)) {
        // With Alt and without Ctrl a key is a menu's or the window manager's: it edits nothing
        // (Delete would take out a character, Insert switch the typing mode).
        if (event.AltDown() && !control && (key == CParagraphView::VK_DELETE || key == CParagraphView::VK_INSERT)) {
            event.Skip();
            return;
        }
        // Returning without Skip keeps the toolkit from producing a character event for a key
        // already handled here.
        m_view.OnKeyDown(key, event.ShiftDown(), control);
        // A plain Tab goes on to be typed, and Escape to the view's character handling; Ctrl+Tab
        // only switches windows.
        if ((key != CParagraphView::VK_TAB && key != CParagraphView::VK_ESCAPE) || control) return;
    }
    event.Skip();
}

void CParagraphViewWx::OnChar(wxKeyEvent& event)
{
    // Alt with a letter opens the menu of that mnemonic: it is never typed.
    if (event.AltDown() && !event.ControlDown()) {
        event.Skip();
        return;
    }
    const int code = event.GetKeyCode();
    unsigned character = 0;
    if (code == WXK_BACK || code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE || code == WXK_TAB) {
        character = code == WXK_NUMPAD_ENTER ? 13u : static_cast<unsigned>(code);
    } else if (event.GetUnicodeKey() != WXK_NONE && event.GetUnicodeKey() >= 32) {
        const std::string ansi = WxToAnsi(wxString(event.GetUnicodeKey()));
        // A character that does not convert to exactly one byte is not typed. The cast through
        // unsigned char keeps bytes above 127 positive, so 0xE9 arrives as 233.
        if (ansi.size() == 1) character = static_cast<unsigned char>(ansi[0]);
    } else if (event.ControlDown() && code > 0 && code < 32) {
        character = static_cast<unsigned>(code);
    }
    if (!character) {
        event.Skip();
        return;
    }
    m_view.OnChar(character, event.ControlDown());
}

void CParagraphViewWx::OnSetFocus(wxFocusEvent& event)
{
    m_view.OnSetFocus();
    event.Skip();
}

void CParagraphViewWx::OnKillFocus(wxFocusEvent& event)
{
    m_view.OnKillFocus();
    event.Skip();
}

void CParagraphViewWx::OnScroll(wxScrollWinEvent& event)
{
    const int code = ScrollCode(event.GetEventType());
    if (code < 0) return;
    if (event.GetOrientation() == wxVERTICAL) {
        m_view.OnVScroll(code, event.GetPosition());
        // The toolkit reports the release of the thumb as one event, while the view is told of the
        // final position and then of the end of scrolling.
        if (code == CParagraphView::SB_THUMBPOSITION) m_view.OnVScroll(CParagraphView::SB_ENDSCROLL, 0);
    } else if (code != CParagraphView::SB_THUMBTRACK) {
        m_view.OnHScroll(code, event.GetPosition());
    }
}

void CParagraphViewWx::OnMouseWheel(wxMouseEvent& event)
{
    // Three lines for every notch, down for a negative rotation.
    m_wheelDelta += event.GetWheelRotation();
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    while (std::abs(m_wheelDelta) >= delta) {
        const int code = m_wheelDelta < 0 ? CParagraphView::SB_LINEDOWN : CParagraphView::SB_LINEUP;
        for (int i = 0; i < 3; ++i) m_view.OnVScroll(code, 0);
        m_wheelDelta += m_wheelDelta < 0 ? delta : -delta;
    }
}

// ---- CParagraphViewWindow ----

CSize CParagraphViewWx::GetClientPixels() const
{
    const wxSize size = wxWindow::GetClientSize();
    return CSize{size.x, size.y};
}

void CParagraphViewWx::Invalidate(const CRect* rect, bool)
{
    // Painting clears what it repaints, so erasing is never needed separately.
    if (rect)
        RefreshRect(wxRect(rect->left, rect->top, rect->Width(), rect->Height()), false);
    else
        Refresh(false);
}

void CParagraphViewWx::UpdateNow() { wxWindow::Update(); }

void CParagraphViewWx::ScrollContents(int dx, int dy)
{
    wxWindow::ScrollWindow(dx, dy);
    // The caret's pixels moved with the rest: they are painted again where they went.
    if (IsCaretVisible()) {
        // m_caretRect itself stays as it is until the view calls SetCaretPos; only the copied
        // image is repainted. A caret at x 40 scrolled by -10 leaves its copy at 30. The extra
        // pixel on each side covers the edges.
        wxRect moved = wxRect(m_caretRect).Inflate(1, 1);
        moved.Offset(dx, dy);
        RefreshRect(moved, false);
    }
}

// The view sets its bars on every paint. The toolkit redraws the window for any bar it is
// handed, changed or not, which would bring the paint round again without end: unchanged bars
// are left alone.
void CParagraphViewWx::SetScrollbarIfChanged(int orientation, int position, int thumb, int range)
{
    if (GetScrollPos(orientation) == position && GetScrollThumb(orientation) == thumb &&
        GetScrollRange(orientation) == range)
        return;
    SetScrollbar(orientation, position, thumb, range);
}

void CParagraphViewWx::SetVerticalScroll(int range, int position)
{
    // With a thumb of 1 the last position is the range less 1, so one is added: a range of 10
    // gives positions 0 to 10. The minimum of 1 keeps the vertical bar present even when there is
    // nothing to scroll.
    SetScrollbarIfChanged(wxVERTICAL, position, 1, std::max(range, 1) + 1);
}

void CParagraphViewWx::SetHorizontalScroll(int range, int position)
{
    m_horizontalRange = std::max(range, 0);
    if (m_horizontalRange == 0)
        SetScrollbarIfChanged(wxHORIZONTAL, 0, 0, 0);
    else
        SetScrollbarIfChanged(wxHORIZONTAL, position, 1, m_horizontalRange + 1);
}

void CParagraphViewWx::RefreshCaret()
{
    // Tests for existence, not visibility, so that HideCaret can still have the caret's pixels
    // repainted after the count has gone up.
    if (m_hasCaret) RefreshRect(wxRect(m_caretRect).Inflate(1, 1), false);
}

void CParagraphViewWx::RestartCaretBlink()
{
    // Every restart begins with the caret on, so it stays solid while it is being moved by typing.
    m_caretBlinkOn = true;
    if (!IsCaretVisible()) {
        m_caretTimer.Stop();
        return;
    }
    const int period = wxSystemSettings::GetMetric(wxSYS_CARET_ON_MSEC, this);
    // The metric is not positive where the platform does not supply it; half a second is used
    // then.
    m_caretTimer.Start(period > 0 ? period : 500);
}

// A new caret is hidden until shown; hiding counts, and each hide takes a show to undo, as for
// a system caret.
void CParagraphViewWx::CreateCaret(int height)
{
    // Repaints the old caret's place while its size is still known. The new one starts hidden and
    // needs no repaint.
    RefreshCaret();
    m_hasCaret = true;
    m_caretHideCount = 1;
    m_caretRect.SetSize(wxSize(2, std::max(height, 1)));
    RestartCaretBlink();
}

void CParagraphViewWx::SetCaretPos(int x, int y)
{
    if (!m_hasCaret || m_caretRect.GetPosition() == wxPoint(x, y)) return;
    // Called once before and once after the move, to clear the old place and paint the new one.
    RefreshCaret();
    m_caretRect.SetPosition(wxPoint(x, y));
    RestartCaretBlink();
    RefreshCaret();
}

void CParagraphViewWx::ShowCaret()
{
    // Only the show that brings the count to 0 has an effect. After two hides the first show just
    // lowers the count from 2 to 1. Surplus shows are ignored and never make the count negative.
    if (!m_hasCaret || m_caretHideCount == 0 || --m_caretHideCount != 0) return;
    RestartCaretBlink();
    RefreshCaret();
}

void CParagraphViewWx::HideCaret()
{
    // Only the first hide changes the screen; later ones just raise the count.
    if (!m_hasCaret || m_caretHideCount++ != 0) return;
    RestartCaretBlink();
    RefreshCaret();
}

void CParagraphViewWx::DestroyCaret()
{
    // Must come before m_hasCaret is cleared, since RefreshCaret does nothing without a caret.
    RefreshCaret();
    m_hasCaret = false;
    m_caretHideCount = 0;
    m_caretTimer.Stop();
}

void CParagraphViewWx::Beep(unsigned) { wxBell(); }

namespace {

// Walks up the parents to the nearest enclosing frame. It gives null when the view sits in some
// other window, and the callers then do nothing.
CParagraphMDIChild* FrameOf(wxWindow* window)
{
    for (wxWindow* w = window ? window->GetParent() : nullptr; w; w = w->GetParent())
        if (auto* frame = dynamic_cast<CParagraphMDIChild*>(w)) return frame;
    return nullptr;
}

} // namespace

void CParagraphViewWx::SetFramePageInfo(int currentPage, int pageCount)
{
    if (CParagraphMDIChild* frame = FrameOf(this))
        frame->SetPageInfo(static_cast<uint32_t>(std::max(currentPage, 0)), static_cast<uint32_t>(std::max(pageCount, 0)));
}

void CParagraphViewWx::SetFrameHorizontalOffset(int x)
{
    if (CParagraphMDIChild* frame = FrameOf(this)) frame->SetTitleScrollOrigin(x, 0);
}

void CParagraphViewWx::ActivateNextChild()
{
    if (CParagraphMDIChild* frame = FrameOf(this))
        if (wxAuiMDIParentFrame* parent = frame->GetMDIParentFrame()) parent->ActivateNext();
}

// Creates the popup on first use and reuses it until HidePageTip, so repeated calls only change
// its text, size and place.
void CParagraphViewWx::ShowPageTip(const std::string& text)
{
    if (!m_tip) {
        m_tip = new wxPopupWindow(this, wxBORDER_SIMPLE);
        m_tipText = new wxStaticText(m_tip, wxID_ANY, "test");
    }
    m_tipText->SetLabel(AnsiToWx(text));
    const wxSize textSize = m_tipText->GetBestSize();
    const int border = wxSystemSettings::GetMetric(wxSYS_BORDER_X, this);
    // Leaves two border widths at the left and right and one above and below. With a border of 1,
    // a text of 60 by 13 gets a popup of 64 by 15, with the text at (2, 1).
    const wxSize size(textSize.x + 4 * std::max(border, 1), textSize.y + 2 * std::max(border, 1));
    m_tipText->SetPosition(wxPoint(2 * std::max(border, 1), std::max(border, 1)));
    m_tip->SetSize(size);
    // Inside the view's right edge, left of the scroll bar, in the middle of its height.
    const wxSize client = wxWindow::GetClientSize();
    // The popup's corner goes to the given point, as the zero size leaves no area to step around.
    // In a client area of 800 by 600, a tip of 64 by 15 starts at (736, 292).
    m_tip->Position(ClientToScreen(wxPoint(client.x - size.x, (client.y - size.y) / 2)), wxSize(0, 0));
    if (!m_tip->IsShown()) m_tip->Show();
}

void CParagraphViewWx::HidePageTip()
{
    // The text is a child of the popup and goes with it, so both pointers are cleared and the next
    // ShowPageTip builds a new pair.
    if (m_tip) m_tip->Destroy();
    m_tip = nullptr;
    m_tipText = nullptr;
}

void CParagraphViewWx::SetCursorShape(int shape)
{
    SetCursor(wxCursor(shape == CParagraphView::CURSOR_ARROW ? wxCURSOR_ARROW : wxCURSOR_IBEAM));
}

COLORREF CParagraphViewWx::GetSelectionBackColor() const
{
    return FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
}

COLORREF CParagraphViewWx::GetSelectionTextColor() const
{
    return FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
}

// An empty source is allowed and gives an empty rectangle.
CRect CParagraphViewWx::GetPrinterPageRect() { return PrinterSource() ? PrinterSource()() : CRect{}; }

// Replaces the source for all views at once and returns the former one, so that a caller can put
// it back afterwards.
CParagraphViewWx::PrinterPageRectSource CParagraphViewWx::SetPrinterPageRectSource(PrinterPageRectSource source)
{
    PrinterPageRectSource previous = PrinterSource();
    PrinterSource() = std::move(source);
    return previous;
}

// ---- printing ----

