/*
 * Creates and paints the title bar windows above the document views. SetUp builds the style, from
 * which both the layout height and the painting follow; a text or style change only stores the new
 * value and asks for a repaint. The costbook bar keeps its title and page apart and joins them
 * into the display text.
 */
#include "costdesk/paragraphs/FrameTextBarsWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

bool CFrameTextBar::CreateBar(wxWindow* parent, long style, wxWindowID id)
{
    // The style must exist before the layout below, which would otherwise give a 1 x 1 minimum
    // size.
    SetUp();
    // The Windows bar style bits mean nothing to the toolkit; the window takes its defaults.
    (void)style;
    if (!Create(parent, wxCLIP_SIBLINGS, id)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CFrameTextBar::OnSysColourChanged, this);
    m_text.clear();
    SetMinSize(CalcFixedLayout());
    return true;
}

void CFrameTextBar::SetStyleFrom(const CStyle* style)
{
    if (!style) return;
    *m_style = *style;
    Refresh();
}

void CFrameTextBar::SetText(const std::string& text)
{
    m_text = text;
    Refresh();
}

wxSize CFrameTextBar::CalcFixedLayout() const
{
    if (!m_style) return wxSize(1, 1);
    std::unique_ptr<CDC> dc = ModelServices().CreateDisplayContext();
    return wxSize(32767, FrameTextBarHeight(m_style.get(), *dc, GetDevicePixelsPerInchY()));
}

void CFrameTextBar::DrawText(CDC& dc, int32_t x, int32_t y)
{
    if (m_style) m_style->TextOut(&dc, x, y, m_text.c_str(), static_cast<int>(m_text.size()));
}

void CFrameTextBar::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    Render(dc);
}

void CFrameTextBar::Render(wxDC& dc)
{
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(wxColour(m_style ? m_style->GetBackColor() : 0xFFFFFF)));
    dc.Clear();
    {
        CWxDC twips(dc);
        // One device pixel in twips: at 96 pixels per inch, 1440 / 96 = 15. It puts the text just
        // below the white top line.
        const int32_t oneUnit = MulDiv(1, LOGICAL_UNITS_PER_INCH, std::max(1, dc.GetPPI().y));
        DrawText(twips, m_viewportX - m_windowX, oneUnit);
    }
    // Back to pixels, so that the border lines fall on the first and last pixel rows.
    dc.SetUserScale(1.0, 1.0);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawLine(0, 0, size.x, 0);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
}

void CFrameTextBar::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    event.Skip();
    // Replaces the style object, so a pointer taken earlier from GetStyle is no longer valid.
    SetUp();
    Refresh();
}

void CCostBookTextBar::SetText(const std::string& text)
{
    // SetPage only stores its number; call UpdateText and repaint after it to show the new page.
    m_title = text;
    UpdateText();
    Refresh();
}

void CCostBookTextBar::SetStyles(const CStyle* style)
{
    if (!style || !m_style) return;
    *m_style = *style;
    // Must follow the copy, which has just overwritten the bar's own background too.
    m_style->SetBackColor(ModelServices().GetColor(9));
    Refresh();
}

void CCostBookTextBar::DrawText(CDC& dc, int32_t x, int32_t y)
{
    if (!m_style) return;
    CSize out;
    if (dc.IsPrinting())
        DrawTabbedText(out, &dc, x, y, m_style.get(), m_text.c_str(), static_cast<int>(m_text.size()));
    else
        DrawTabbedTextBox(out, &dc, x, y, m_style.get(), m_text.c_str(), static_cast<int>(m_text.size()));
}
