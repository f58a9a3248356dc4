/*
 * Builds the frame and small windows out of plain wx parts. The splitter frame keeps a vertical
 * sizer with the bars on top and a two-row splitter below; m_rowHeight holds the height asked for
 * row 0, and each relayout puts it back on the sash and then hides rows too short to show. The
 * text bar sends its paint events to a virtual method that subclasses replace. The tip list
 * listens to its owner's mouse motion and swaps the owner's wx tooltip as the pointer crosses
 * tools.
 */
#include "costdesk/ui/SmallWindowsWx.h"

#include "costdesk/ui/GraphicsWx.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

// ---- splitter frame ----

namespace {

// A row shorter than this is hidden: GTK refuses (and complains about) scroll bars laid out
// shorter than their own minimum, as a frame's rows are while the frame is still taking its size.
constexpr int kShortestShownRow = 64;

// Judges by the panes' current sizes, so it has to run after the splitter has sized them: 63
// pixels hides a row, 64 shows it. A hidden pane stays in the splitter, so a later call can bring
// it back.
void ShowRowsThatFit(wxSplitterWindow* splitter)
{
    for (wxWindow* pane : {splitter->GetWindow1(), splitter->GetWindow2()})
        if (pane) pane->Show(pane->GetSize().y >= kShortestShownRow);
}

} // namespace

CSplitterFrame::CSplitterFrame(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title)
{
    Create(parent, id, title);
}

bool CSplitterFrame::Create(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title)
{
    if (!wxAuiMDIChildFrame::Create(parent, id, title)) return false;
    SetSizer(new wxBoxSizer(wxVERTICAL));
    return true;
}

// The count is the insert position, so bars keep their call order and land before the splitter
// even if it is already there: with two bars in place the third goes in at index 2.
void CSplitterFrame::AddAboveRows(wxWindow* window)
{
    if (!GetSizer()) SetSizer(new wxBoxSizer(wxVERTICAL));
    GetSizer()->Insert(static_cast<size_t>(m_aboveCount++), window, 0, wxEXPAND);
}

bool CSplitterFrame::OnCreateClient(const PaneFactory& view, const PaneFactory& row1, const wxSize& size)
{
    if (!GetSizer()) SetSizer(new wxBoxSizer(wxVERTICAL));
    m_splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, size, wxSP_3D | wxSP_LIVE_UPDATE);
    // A minimum of 0 lets a row shrink to nothing; the gravity of 0.0 below gives any change of
    // the frame's height to row 1, so row 0 keeps its own.
    m_splitter->SetMinimumPaneSize(0);
    m_splitter->SetSashGravity(0.0);
    wxWindow* top = view ? view(m_splitter) : nullptr;
    wxWindow* bottom = top && row1 ? row1(m_splitter) : nullptr;
    // Row 1 is not attempted without row 0. Setting m_splitter back to null makes GetPane and
    // ApplyRowHeight do nothing after a failure.
    if (!top || !bottom) {
        if (top) top->Destroy();
        m_splitter->Destroy();
        m_splitter = nullptr;
        return false;
    }
    bottom->SetSize(0, 0);
    m_rowHeight = std::max(0, size.y);
    // wx takes a sash position of 0 as a split in the middle, so a height of 0 starts at 1 and
    // RecalcLayout below corrects it.
    m_splitter->SplitHorizontally(top, bottom, m_rowHeight > 0 ? m_rowHeight : 1);
    ShowRowsThatFit(m_splitter);
    GetSizer()->Add(m_splitter, 1, wxEXPAND);
    RecalcLayout();
    SetActivePane(top);
    return true;
}

wxWindow* CSplitterFrame::GetPane(int row) const
{
    if (!m_splitter) return nullptr;
    return row == 0 ? m_splitter->GetWindow1() : row == 1 ? m_splitter->GetWindow2() : nullptr;
}

void CSplitterFrame::SetRowHeight(int height)
{
    m_rowHeight = std::max(0, height);
    ApplyRowHeight();
}

void CSplitterFrame::ApplyRowHeight()
{
    if (!m_splitter) return;
    // The splitter reads a position of 0 as "the middle"; counted from the far end it is 0.
    const int size = m_splitter->GetClientSize().y;
    // With a client height of 400, a row height of 0 gives -400, counted from the bottom edge and
    // so the very top. A splitter that has no size yet gets 1.
    m_splitter->SetSashPosition(m_rowHeight > 0 ? m_rowHeight : (size > 0 ? -size : 1), true);
    m_splitter->SizeWindows();
    // GTK keeps a window sized to nothing where it was: a row with no height (or too little for
    // its scroll bars) is hidden instead.
    ShowRowsThatFit(m_splitter);
}

// Gives the pane's real size, which can differ from the height last asked for; a missing pane
// counts as 0.
int CSplitterFrame::GetRowHeight(int row) const
{
    wxWindow* pane = GetPane(row);
    return pane ? pane->GetSize().y : 0;
}

// The order matters: Layout gives the splitter its new size, UpdateSize makes it take that in now
// and not at idle time, and then the sash can be placed against the right height.
void CSplitterFrame::RecalcLayout()
{
    Layout();
    if (m_splitter) {
        m_splitter->UpdateSize();
        ApplyRowHeight();
    }
}

void CSplitterFrame::SetActivePane(wxWindow* pane) { m_activePane = pane; }

// ---- text bar ----

bool CTextBar::Create(wxWindow* parent, long style, wxWindowID id)
{
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE)) return false;
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetCursor(wxCursor(wxCURSOR_ARROW));
    Bind(wxEVT_PAINT, &CTextBar::PaintEvent, this);
    SetLabel("HelloWorld!");
    Refresh();
    return true;
}

void CTextBar::OnPaint(wxPaintEvent&)
{
    // wx needs a wxPaintDC made in each paint handler, even one that draws nothing, so an override
    // of OnPaint has to make its own.
    wxPaintDC dc(this);
    dc.DrawText(GetLabel(), 0, 0);
}

// ---- white window ----

bool CWhiteWnd::Create(wxWindow* parent, long style, long extendedStyle, int left, int top, int right, int bottom,
                       wxWindowID id)
{
    if (!wxWindow::Create(parent, id, wxPoint(left, top), wxSize(right - left, bottom - top), style)) return false;
    if (extendedStyle) SetExtraStyle(extendedStyle);
    SetBackgroundColour(*wxWHITE);
    SetCursor(wxCursor(wxCURSOR_ARROW));
    return true;
}

// ---- tooltip list ----

CTipList::CTipList(wxWindow* owner) : m_owner(owner)
{
    // The handler is bound to this object and unbound in the destructor, so the owner must outlive
    // the list.
    m_owner->Bind(wxEVT_MOTION, &CTipList::OnMotion, this);
}

CTipList::~CTipList()
{
    m_owner->Unbind(wxEVT_MOTION, &CTipList::OnMotion, this);
}

void CTipList::AddTool(const TipTool& tool)
{
    m_tools.AddTool(tool);
}

void CTipList::DelTool(uint32_t id)
{
    // The tip is cleared whichever tool goes; if another tool is under the pointer, the next
    // motion shows its text again.
    m_tools.DelTool(id);
    Show(wxString());
}

void CTipList::Activate(bool active)
{
    m_active = active;
    if (!active) Show(wxString());
}

wxString CTipList::TextAt(const wxPoint& point) const
{
    const TipTool* tool = m_tools.ToolAt(point.x, point.y);
    // LPSTR_TEXTCALLBACK is a marker and not a readable string, so it is compared as a pointer
    // before the text is converted.
    if (!tool || !tool->text || tool->text == LPSTR_TEXTCALLBACK) return {};
    return AnsiToWx(tool->text);
}

void CTipList::Show(const wxString& text)
{
    // Motion events come in quick succession; setting the same tip again for each would disturb
    // the one on screen.
    if (text == m_shown) return;
    m_shown = text;
    if (text.empty())
        m_owner->UnsetToolTip();
    else
        m_owner->SetToolTip(text);
}

void CTipList::OnMotion(wxMouseEvent& event)
{
    // Skipped so that the owner's other motion handlers still get the event.
    event.Skip();
    if (m_active) Show(TextAt(event.GetPosition()));
}
