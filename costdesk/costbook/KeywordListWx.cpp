/*
 * Shows a scrolling list of tab-separated lines and turns keys, clicks, the wheel and the
 * scrollbar into calls on m_model, which holds the selection, the view position and the lines to
 * draw. Handlers first change the model and then call Changed(), which copies the model's position
 * into the scrollbar and asks for a repaint; OnPaint draws purely from the model. The line height
 * measured from the font links the two sides: it sets how many rows the model is given, where each
 * line is drawn and which line a click hits.
 */
#include "costdesk/costbook/KeywordListWx.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>

CKeywordList::CKeywordList(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size, wxBORDER_SUNKEN | wxVSCROLL | wxWANTS_CHARS | wxTAB_TRAVERSAL),
      m_model(id)
{
    // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the system from erasing
    // the background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    Bind(wxEVT_PAINT, &CKeywordList::OnPaint, this);
    Bind(wxEVT_SIZE, &CKeywordList::OnSize, this);
    Bind(wxEVT_KEY_DOWN, &CKeywordList::OnKeyDown, this);
    for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                      wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                      wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &CKeywordList::OnScroll, this);
    Bind(wxEVT_LEFT_DOWN, &CKeywordList::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CKeywordList::OnMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &CKeywordList::OnWheel, this);
    Bind(wxEVT_SET_FOCUS, &CKeywordList::OnFocus, this);
    // The dotted focus frame is drawn only while the window has the focus, so losing it needs a
    // repaint.
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        Refresh(false);
        event.Skip();
    });
    ListFontChanged();
}

bool CKeywordList::SetTabStops(const std::vector<int>& stops)
{
    // An empty list is refused before anything is stored, so the earlier stops and their pixel
    // positions stay in force.
    if (stops.empty()) return false;
    m_stops = stops;
    ListFontChanged();
    return true;
}

void CKeywordList::ListFontChanged()
{
    // Dialog units of the list's own font: a quarter of its average character width.
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // The lower bounds guard against a font that reports zero sizes: m_lineHeight is a divisor
    // here and in ResetList, OnSize and OnMouse.
    const int charWidth = std::max(dc.GetCharWidth(), 1);
    m_lineHeight = std::max(dc.GetCharHeight() + 2, 4);
    m_stopPixels.clear();
    // Multiplying before dividing keeps the precision: stop 10 with a 7 pixel character gives 70 /
    // 4 = 17, while 7 / 4 first would give 10.
    for (int stop : m_stops) m_stopPixels.push_back(stop * charWidth / 4);
    m_model.SetRows(GetClientSize().GetHeight() / m_lineHeight);
    Changed();
}

void CKeywordList::Changed()
{
    // A negative count from the model makes the scrollbar range one longer than the model's own,
    // for example 21 instead of 20.
    SetScrollbar(wxVERTICAL, m_model.GetScrollPosition(), m_model.GetScrollThumb(),
                 m_model.GetScrollRange() + (m_model.GetCount() < 0 ? 1 : 0));
    Refresh(false);
}

void CKeywordList::ResetList()
{
    // The row count is set before Reset(), so the model resets with the window's present height.
    m_model.SetRows(GetClientSize().GetHeight() / m_lineHeight);
    m_model.Reset();
    Changed();
}

void CKeywordList::SelectLine(int code, int index)
{
    m_model.Select(code, index);
    Changed();
}

void CKeywordList::SetTopLine(int index)
{
    m_model.SetTopLine(index);
    Changed();
}

std::vector<int> CKeywordList::FieldPositions(const wxString& text, wxDC& dc) const
{
    // Positions are worked out from left to right. With a stop at 70 pixels, a first field 30 wide
    // ends at 32 and the next starts at 72; a first field 90 wide ends at 92, past the stop, so
    // the next starts at 92 and never overlaps it.
    std::vector<int> xs;
    int x = 2;
    size_t field = 0;
    // wxTOKEN_RET_EMPTY_ALL keeps empty fields, so two TABs in a row still use up two stops.
    for (const wxString& piece : wxStringTokenize(text, "\t", wxTOKEN_RET_EMPTY_ALL)) {
        if (field > 0) {
            // A field past the stops follows the previous one.
            x = field - 1 < m_stopPixels.size() ? std::max(m_stopPixels[field - 1] + 2, x) : x;
        }
        xs.push_back(x);
        x += dc.GetTextExtent(piece).GetWidth();
        ++field;
    }
    return xs;
}

void CKeywordList::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    const int width = GetClientSize().GetWidth();
    int y = 0;
    for (const CKeywordListModel::Line& line : m_model.GetLines()) {
        const bool selected = line.index == m_model.GetSelection();
        if (selected) {
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, y, width, m_lineHeight);
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
        }
        // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so such a line is
        // drawn without text.
        const wxString text = wxString::FromUTF8(line.text.c_str());
        const std::vector<int> xs = FieldPositions(text, dc);
        size_t field = 0;
        // This split must stay the same as the one in FieldPositions; otherwise xs[field++] could
        // run past the end of xs.
        for (const wxString& piece : wxStringTokenize(text, "\t", wxTOKEN_RET_EMPTY_ALL))
            dc.DrawText(piece, xs[field++], y + 1);
        if (selected && HasFocus()) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_DOT));
            dc.DrawRectangle(0, y, width, m_lineHeight);
        }
        y += m_lineHeight;
    }
}

void CKeywordList::OnSize(wxSizeEvent& event)
{
    m_model.SetRows(GetClientSize().GetHeight() / m_lineHeight);
    Changed();
    event.Skip();
}

void CKeywordList::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_DOWN: m_model.MoveSelection(1); break;
    case WXK_UP: m_model.MoveSelection(-1); break;
    case WXK_PAGEDOWN:
        m_model.PageDown();
        // Paging moves the view first and then selects the line that has come to the top, so the
        // selection stays in sight.
        m_model.Select(0, m_model.GetTopLine());
        break;
    case WXK_PAGEUP:
        m_model.PageUp();
        m_model.Select(0, m_model.GetTopLine());
        break;
    case WXK_HOME:
        m_model.Home();
        m_model.Select(0, m_model.GetTopLine());
        break;
    case WXK_END:
        m_model.End();
        // The last line the model now holds is selected; the check is needed because back() on an
        // empty vector is undefined.
        if (!m_model.GetLines().empty()) m_model.Select(0, m_model.GetLines().back().index);
        break;
    // Other keys go on to default handling, and nothing is redrawn for them.
    default: event.Skip(); return;
    }
    Changed();
}

void CKeywordList::OnScroll(wxScrollWinEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLLWIN_LINEDOWN) m_model.LineDown();
    else if (type == wxEVT_SCROLLWIN_LINEUP) m_model.LineUp();
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) m_model.PageDown();
    else if (type == wxEVT_SCROLLWIN_PAGEUP) m_model.PageUp();
    else if (type == wxEVT_SCROLLWIN_TOP) m_model.Home();
    else if (type == wxEVT_SCROLLWIN_BOTTOM) m_model.End();
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE) m_model.ScrollTo(event.GetPosition());
    Changed();
}

void CKeywordList::OnMouse(wxMouseEvent& event)
{
    SetFocus();
    // With a line height of 16, a click at y = 35 gives row 2, the third line shown. A click below
    // the last line takes the focus but keeps the selection.
    const int row = event.GetY() / m_lineHeight;
    const auto& lines = m_model.GetLines();
    if (row < 0 || row >= static_cast<int>(lines.size())) return;
    m_model.Select(0, lines[row].index);
    Changed();
    // The owner is told last, so it already finds the new selection when it asks for it.
    if (event.GetEventType() == wxEVT_LEFT_DCLICK && m_notify) m_notify(kListLineChosen);
}

void CKeywordList::OnWheel(wxMouseEvent& event)
{
    // One full wheel step is three lines: a rotation of 120 with a delta of 120 gives 3 lines up,
    // and -240 gives 6 lines down.
    const int lines = event.GetWheelRotation() / std::max(event.GetWheelDelta(), 1) * 3;
    for (int i = 0; i < std::abs(lines); ++i) lines > 0 ? m_model.LineUp() : m_model.LineDown();
    Changed();
}

void CKeywordList::OnFocus(wxFocusEvent& event)
{
    Refresh(false);
    if (m_notify) m_notify(kListGotFocus);
    event.Skip();
}
