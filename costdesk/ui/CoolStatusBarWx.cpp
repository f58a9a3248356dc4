/*
 * Puts the status bar rules on a wxStatusBar: bound mouse events go to the rule methods, which
 * call back through Surface for pane geometry, repainting and capture. m_ids, m_styles and
 * m_widths run in parallel with one entry per pane, and SetIndicators must fill them before a pane
 * can be addressed. Texts and requested widths pass through ApplyWidths to become field widths,
 * and OnPaint then draws the panes from their records, style bits, texts and interaction states.
 */
#include "costdesk/ui/CoolStatusBarWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/WxColourText.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// Space between a pane's text and its border lines.
constexpr int kTextMargin = 3;

COLORREF ToColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

// DrawLine leaves out its end point, so the bottom line runs one pixel further to fill the right
// corner.
void Draw3dRect(wxDC& dc, const wxRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    dc.SetPen(wxPen(ColorRefToWx(topLeft)));
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight(), r.GetTop());
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetLeft(), r.GetBottom());
    dc.SetPen(wxPen(ColorRefToWx(bottomRight)));
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight() + 1, r.GetBottom());
    dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom());
}

} // namespace

// The rules part is constructed before the Surface part, so it may keep the reference but must not
// call through it until construction is over.
CCoolStatusBar::CCoolStatusBar(wxWindow* parent, wxWindowID id)
    : wxStatusBar(parent, id, wxSTB_DEFAULT_STYLE), CCoolStatusBarState(static_cast<CCoolStatusBarState::Surface&>(*this))
{
    Bind(wxEVT_PAINT, &CCoolStatusBar::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (!ButtonDown(e.GetX(), e.GetY())) e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        ButtonUp(e.GetX(), e.GetY());
        e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        MouseMove(e.GetX(), e.GetY());
        e.Skip();
    });
    // A double click arrives in place of the second press, so no pane is pressed and ButtonUp
    // ignores the release that follows.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { DoubleClick(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { CaptureLost(); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        // A point outside the panes ends a hover and gives a held press its outside look.
        MouseMove(-1, -1);
        e.Skip();
    });
}

void CCoolStatusBar::SetIndicators(const std::vector<UINT>& ids, const std::vector<std::string>& sizingTexts)
{
    m_ids = ids;
    m_styles.assign(ids.size(), 0);
    m_widths.assign(ids.size(), -1);
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& text = i < sizingTexts.size() ? sizingTexts[i] : std::string();
        if (!text.empty()) m_widths[i] = GetTextExtent(AnsiToWx(text)).GetWidth();
    }
    // Forgetting the last widths makes ApplyWidths hand them over again for the new field count,
    // which has to be set first.
    m_applied.clear();
    SetFieldsCount(static_cast<int>(ids.size()));
    ApplyWidths();
}

int CCoolStatusBar::FieldInset() const
{
    // The bar's border on both sides, the 3-D frame drawn just outside the field's rectangle and
    // the text's margins.
    return 2 * GetBorderX() + 2 + 2 * kTextMargin;
}

// Turns text room into field widths. m_widths keeps the requested room, so a fixed pane of 40
// grows to 55 for a longer text and returns to 40 when the text shrinks. With a horizontal border
// of 2, room 55 becomes 55 + 4 + 2 + 6 = 67; room 0 becomes a field of 0 without the inset, so an
// empty auto-sized pane takes no space.
void CCoolStatusBar::ApplyWidths()
{
    if (m_widths.empty()) return;
    std::vector<int> fields(m_widths.size());
    for (size_t i = 0; i < m_widths.size(); ++i) {
        if (m_widths[i] < 0) {
            fields[i] = -1;
            continue;
        }
        const wxString text = GetStatusText(static_cast<int>(i));
        const int needed = text.empty() ? 0 : GetTextExtent(text).GetWidth();
        const int room = std::max(m_widths[i], needed);
        fields[i] = room > 0 ? room + FieldInset() : 0;
    }
    // A new text often changes no width, and setting them again would repaint the whole bar.
    if (fields == m_applied) return;
    m_applied = fields;
    SetStatusWidths(static_cast<int>(fields.size()), fields.data());
    Refresh();
}

void CCoolStatusBar::SetPaneWidth(int index, int width)
{
    if (index < 0 || index >= GetPaneCount()) return;
    m_widths[static_cast<size_t>(index)] = width;
    ApplyWidths();
}

int CCoolStatusBar::CommandToIndex(UINT id) const
{
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == id) return static_cast<int>(i);
    return -1;
}

UINT CCoolStatusBar::GetPaneId(int index) const
{
    return index >= 0 && index < static_cast<int>(m_ids.size()) ? m_ids[static_cast<size_t>(index)] : 0;
}

CRect CCoolStatusBar::GetPaneRect(int index) const
{
    wxRect r;
    if (!GetFieldRect(index, r)) return {};
    // wxRect's right and bottom are the last pixels within, while Inside expects the first ones
    // beyond: left 10 and width 20 give 29, passed on as 30.
    return CRect{r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
}

void CCoolStatusBar::InvalidatePane(int index)
{
    if (index < 0) {
        Refresh(true);
        return;
    }
    wxRect r;
    // The frame is drawn one pixel outside the field, so that pixel is repainted too.
    if (GetFieldRect(index, r)) RefreshRect(r.Inflate(1), true);
}

void CCoolStatusBar::DoUpdateStatusText(int field) { InvalidatePane(field); }

void CCoolStatusBar::SetPaneText(int index, const std::string& text)
{
    if (index < 0 || index >= GetPaneCount()) return;
    if (GetPaneText(index) == text) return;
    SetStatusText(AnsiToWx(text), index);
    // Both branches measure the stored text, so SetStatusText has to come first.
    if (GetPaneState(GetPaneId(index)).autoSize)
        AutoSizePane(index);
    else
        ApplyWidths();
    InvalidatePane(index);
}

std::string CCoolStatusBar::GetPaneText(int index) const { return WxToAnsi(GetStatusText(index)); }

UINT CCoolStatusBar::GetPaneStyle(int index) const
{
    return index >= 0 && index < GetPaneCount() ? m_styles[static_cast<size_t>(index)] : 0;
}

void CCoolStatusBar::SetPaneStyle(int index, UINT style)
{
    if (index < 0 || index >= GetPaneCount()) return;
    m_styles[static_cast<size_t>(index)] = style;
    InvalidatePane(index);
}

int CCoolStatusBar::GetPaneWidth(int index) const
{
    return index >= 0 && index < GetPaneCount() ? m_widths[static_cast<size_t>(index)] : 0;
}

void CCoolStatusBar::AutoSizePane(int index)
{
    if (index < 0 || index >= GetPaneCount()) return;
    wxString text = GetStatusText(index);
    int width = text.empty() ? 0 : GetTextExtent(text).GetWidth();
    auto i = static_cast<size_t>(index);
    m_styles[i] = AutoSizeStyle(m_styles[i], width);
    if (m_widths[i] != width) {
        m_widths[i] = width;
        ApplyWidths();
    }
}

void CCoolStatusBar::UpdatePanes()
{
    for (const auto& [id, state] : PaneStates()) {
        int index = CommandToIndex(id);
        if (index < 0) continue;
        // Comes before the style update because AutoSizeStyle drops SBT_OWNERDRAW.
        if (state.autoSize) AutoSizePane(index);
        UINT& style = m_styles[static_cast<size_t>(index)];
        style = IsOwnerDrawn(state) ? (style | SBT_OWNERDRAW) : (style & ~SBT_OWNERDRAW);
    }
}

void CCoolStatusBar::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetFont(GetFont());
    for (int i = 0; i < GetPaneCount(); ++i) DrawPane(dc, i);
}

void CCoolStatusBar::DrawPane(wxDC& dc, int index)
{
    wxRect item;
    if (!GetFieldRect(index, item)) return;
    const PaneState& state = GetPaneState(GetPaneId(index));
    UINT style = GetPaneStyle(index);
    wxString text = GetStatusText(index);
    int interaction = GetInteractionState(index);

    COLORREF face = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    COLORREF textColour = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT));
    COLORREF shadow = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    COLORREF highlight = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    COLORREF grey = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // SBPS_DISABLED greys the text, whereas a record with enabled off blanks the whole pane
    // further down.
    if (style & SBPS_DISABLED) textColour = grey;
    if (state.coloursSet) {
        face = state.faceColour;
        textColour = (style & SBPS_DISABLED) ? grey : state.textColour;
        // Own colours need matching frame shades. They are derived before hovering lightens the
        // face, so the frame keeps its colours while hot.
        MakeShadeColors(face, highlight, shadow);
    }

    wxRect outer = item;
    outer.Inflate(1);
    if (!state.enabled) {
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(outer);
        return;
    }

    int dx = 0, dy = 0;
    if (state.button) {
        if (interaction == kHot) face = MakeLightColor(face);
        COLORREF topLeft = (style & SBPS_POPOUT) ? highlight : shadow;
        COLORREF bottomRight = (style & SBPS_POPOUT) ? shadow : highlight;
        // Pressing swaps the light and dark sides of the frame and moves the text by one pixel;
        // with the pointer dragged outside, the pane looks as at rest.
        if (interaction == kPressedInside) {
            std::swap(topLeft, bottomRight);
            dx = dy = 1;
        }
        if (!(style & SBPS_NOBORDERS)) Draw3dRect(dc, outer, topLeft, bottomRight);
        dc.SetBrush(wxBrush(ColorRefToWx(face)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(item);
    } else if (state.coloursSet) {
        dc.SetBrush(wxBrush(ColorRefToWx(face)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(item);
    }

    wxSize extent = dc.GetTextExtent(text);
    wxRect room = item;
    room.Deflate(kTextMargin, 0);
    // A field at 100 with width 86 leaves room from 103, 80 wide, so a text of 30 starts at 103,
    // 128 or 153 for left, centred or right.
    int x = TextLeft(state.alignment, room.GetLeft(), room.GetWidth(), extent.GetWidth()) + dx;
    int y = item.GetTop() + (item.GetHeight() - extent.GetHeight()) / 2 + dy;
    dc.SetTextForeground(ColorRefToWx(textColour));
    dc.SetTextBackground(ColorRefToWx(face));
    dc.SetClippingRegion(item);
    dc.DrawText(text, x, y);
    // Otherwise the next pane, drawn on the same context, would be clipped to this one.
    dc.DestroyClippingRegion();
}

void CCoolStatusBar::OnPaneClick(UINT id) { CCoolStatusBarState::OnPaneClick(id); }
void CCoolStatusBar::OnPaneDoubleClick(UINT id) { CCoolStatusBarState::OnPaneDoubleClick(id); }
void CCoolStatusBar::Beep() { wxBell(); }
