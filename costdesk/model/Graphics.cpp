/*
 * Works out text sizes by arithmetic on the selected font's height and appends each drawing call
 * to a list instead of painting it. Font, colours and offset are shared state: output is stored
 * with the values in force at that moment, so they must be set before the text is written. The
 * offset is zero except while DrawBuffered runs its callback.
 */
#include "costdesk/model/Graphics.h"

LogFont CFont::StockVariableFont()
{
    LogFont lf;
    lf.faceName = "Sans";
    lf.height = -200;
    lf.weight = 400;
    lf.pitchAndFamily = 34;
    return lf;
}

int32_t CFixedMetricDC::FontHeight() const
{
    if (!m_font || m_font->GetLogFont().height == 0) return 200;
    int32_t h = m_font->GetLogFont().height;
    return h < 0 ? -h : h;
}

const CFont* CFixedMetricDC::SelectFont(const CFont* font)
{
    const CFont* previous = m_font;
    m_font = font;
    return previous;
}

CSize CFixedMetricDC::GetTextExtent(std::string_view text)
{
    int32_t h = FontHeight();
    // At height 200 a character is 100 wide, or 110 from weight 700 on, so bold "abc" measures 330
    // by 220.
    int32_t charWidth = h / 2 + ((m_font && m_font->GetLogFont().weight >= 700) ? h / 20 : 0);
    return CSize{static_cast<int32_t>(text.size()) * charWidth, h + h / 10};
}

bool CFixedMetricDC::GetTextMetrics(TextMetrics& metrics)
{
    int32_t h = FontHeight();
    metrics.height = h + h / 10;
    metrics.ascent = h - h / 10;
    // Taken as the remainder so that ascent and descent add up to the height after rounding: 200
    // gives 220, 180 and 40.
    metrics.descent = metrics.height - metrics.ascent;
    metrics.externalLeading = h / 10;
    metrics.aveCharWidth = h / 2;
    return true;
}

COLORREF CFixedMetricDC::SetTextColor(COLORREF colour)
{
    COLORREF previous = m_textColour;
    m_textColour = colour;
    return previous;
}

COLORREF CFixedMetricDC::SetBkColor(COLORREF colour)
{
    COLORREF previous = m_backColour;
    m_backColour = colour;
    return previous;
}

void CFixedMetricDC::TextOut(int32_t x, int32_t y, std::string_view text)
{
    // With no font selected an empty record of height 0 is stored, although such text is measured
    // as 200 high.
    outputs.push_back(Output{x + m_offsetX, y + m_offsetY, std::string(text), m_textColour, m_backColour,
                             m_font ? m_font->GetLogFont() : LogFont{}});
}

void CFixedMetricDC::FillSolidRect(const CRect& rect, COLORREF colour)
{
    fills.push_back(Fill{CRect{rect.left + m_offsetX, rect.top + m_offsetY, rect.right + m_offsetX,
                               rect.bottom + m_offsetY},
                         colour});
}

void CFixedMetricDC::Rectangle(const CRect& rect, COLORREF pen, COLORREF brush)
{
    frames.push_back(Frame{CRect{rect.left + m_offsetX, rect.top + m_offsetY, rect.right + m_offsetX,
                                 rect.bottom + m_offsetY},
                           pen, brush});
}

void CFixedMetricDC::DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth)
{
    lines.push_back(Line{x1 + m_offsetX, y1 + m_offsetY, x2 + m_offsetX, y2 + m_offsetY, colour, penWidth});
}

bool CFixedMetricDC::DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back,
                                  const std::function<void(CDC&)>& draw)
{
    ++bufferedDraws;
    // The buffer is this context shifted to (x, y); output lands where the copy would put it.
    int32_t ox = m_offsetX, oy = m_offsetY;
    FillSolidRect(CRect{x, y, x + size.cx, y + size.cy}, back);
    // Shifted only after the fill, whose corner is in the caller's coordinates. Nested calls add
    // up: (10, 20) inside (100, 50) puts the origin at (110, 70).
    m_offsetX += x;
    m_offsetY += y;
    try {
        draw(*this);
    } catch (...) {
        // Without this, output after a throwing callback would stay shifted.
        m_offsetX = ox;
        m_offsetY = oy;
        throw;
    }
    m_offsetX = ox;
    m_offsetY = oy;
    return true;
}
