/*
 * Draws and measures on a wxDC in logical units by giving it a user scale of device pixels per
 * unit, so coordinates pass through unchanged and only pen widths, font sizes and bitmap sizes are
 * converted here. Text is turned from code page 1252 into wxString on the way. The context keeps
 * the selected font and text colour itself, because DrawBuffered hands them to a second context
 * over a bitmap. The display's measuring context is the same class over a tiny bitmap it owns.
 */
#include "costdesk/model/GraphicsWx.h"

#include "platform/base/base.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/dcprint.h>
#include <wx/gdicmn.h>
#include <wx/print.h>
#include <wx/string.h>

#include <algorithm>
#include <cmath>

wxString AnsiToWx(std::string_view text) { return wxString::FromUTF8(platform::Cp1252ToUtf8(text)); }

std::string WxToAnsi(const wxString& text)
{
    // The view below points into this buffer, so it must stay alive during the conversion; passing
    // its length keeps embedded NULs.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return platform::Utf8ToCp1252(std::string_view(utf8.data(), utf8.length()));
}

namespace {

wxString ToWx(std::string_view text) { return AnsiToWx(text); }

wxColour ToWx(COLORREF c) { return wxColour(static_cast<unsigned char>(GetRValue(c)), static_cast<unsigned char>(GetGValue(c)), static_cast<unsigned char>(GetBValue(c))); }

wxFontFamily FamilyOf(uint8_t pitchAndFamily)
{
    // Only the high four bits choose the family: 34 is 0x22, which gives 0x20 and so Swiss.
    switch (pitchAndFamily & 0xF0) {
    case 0x10: return wxFONTFAMILY_ROMAN;
    case 0x20: return wxFONTFAMILY_SWISS;
    case 0x30: return wxFONTFAMILY_MODERN;
    case 0x40: return wxFONTFAMILY_SCRIPT;
    case 0x50: return wxFONTFAMILY_DECORATIVE;
    default: return wxFONTFAMILY_DEFAULT;
    }
}

} // namespace

CWxDC::CWxDC(wxDC& dc, bool printing, int unitsPerInch) : CWxDC(dc, printing, unitsPerInch, dc.GetPPI()) {}

CWxDC::CWxDC(wxDC& dc, bool printing, int unitsPerInch, wxSize devicePixelsPerInch)
    : m_dc(dc), m_printing(printing)
{
    // A printer context of the toolkit sizes fonts as the display would, whatever its resolution.
    const wxSize own = dc.IsKindOf(wxCLASSINFO(wxPrinterDC)) ? wxGetDisplayPPI() : dc.GetPPI();
    // The resolution at which the toolkit turns points into pixels, kept apart from the drawing
    // scale because the two can differ on a printer.
    m_fontPpi = own.y > 0 ? own.y : 96;
    m_units = unitsPerInch > 0 ? unitsPerInch : 1440.0;
    // At 96 pixels and 1440 units per inch the scale is 1/15, so 15 units make a pixel.
    m_scaleX = (devicePixelsPerInch.x > 0 ? devicePixelsPerInch.x : 96) / m_units;
    m_scaleY = (devicePixelsPerInch.y > 0 ? devicePixelsPerInch.y : 96) / m_units;
    m_dc.SetUserScale(m_scaleX, m_scaleY);
    // Printed text goes on the paper without a box behind it; the toolkit's printer context would
    // also lose the text's position when it fills one.
    m_dc.SetBackgroundMode(printing ? wxBRUSHSTYLE_TRANSPARENT : wxBRUSHSTYLE_SOLID);
}

wxSize PrintoutPixelsPerInch(wxPrintout& printout)
{
    int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
    printout.GetPPIPrinter(&ppiX, &ppiY);
    printout.GetPageSizePixels(&pageW, &pageH);
    wxDC* dc = printout.GetDC();
    if (!dc || pageW <= 0 || pageH <= 0) return wxSize(ppiX, ppiY);
    // The DC shows the printable area of pageW x pageH printer pixels at its own size.
    const wxSize shown = dc->GetSize();
    // At 600 pixels per inch, a page 5100 pixels wide shown 850 wide gives 600 * 850 / 5100 = 100.
    // The minimum of 1 matters because the CWxDC constructor replaces zero by 96.
    return wxSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(ppiX) * shown.x / pageW))),
                  std::max(1, static_cast<int>(std::lround(static_cast<double>(ppiY) * shown.y / pageH))));
}

CWxDC::~CWxDC() = default;

wxFont CWxDC::MakeFont(const LogFont& lf, double scale)
{
    int32_t h = lf.height < 0 ? -lf.height : lf.height;
    // wx scales fonts with the DC's user scale: a font meant for twips is given in logical points.
    double points = (h > 0 ? h / 20.0 : 10.0) / (scale > 0 ? scale : 1.0);
    wxFontInfo info(points);
    info.Family(FamilyOf(lf.pitchAndFamily));
    if (!lf.faceName.empty()) info.FaceName(wxString::FromUTF8(lf.faceName.c_str()));
    info.Weight(lf.weight > 0 ? lf.weight : wxFONTWEIGHT_NORMAL);
    info.Italic(lf.italic).Underlined(lf.underline).Strikethrough(lf.strikeOut);
    return wxFont(info);
}

const wxFont& CWxDC::Realise(const CFont* font)
{
    // Fonts are cached by address and built once, so a CFont must keep its record while this
    // context uses it. At 96 pixels per inch height 200 becomes 150 points, which is 200 pixels
    // before the user scale and hence 200 logical units on any mapping.
    auto& slot = m_fonts[font];
    // MakeFont reads heights as twips; a font on another mapping keeps its logical height.
    if (!slot)
        slot = std::make_unique<wxFont>(
            MakeFont(font ? font->GetLogFont() : CFont::StockVariableFont(), m_fontPpi / 1440.0));
    return *slot;
}

const CFont* CWxDC::SelectFont(const CFont* font)
{
    const CFont* previous = m_font;
    m_font = font;
    m_dc.SetFont(Realise(font));
    return previous;
}

CSize CWxDC::GetTextExtent(std::string_view text)
{
    wxCoord w = 0, h = 0;
    m_dc.GetTextExtent(ToWx(text), &w, &h);
    return CSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

bool CWxDC::GetTextMetrics(TextMetrics& metrics)
{
    wxFontMetrics fm = m_dc.GetFontMetrics();
    metrics.height = fm.height;
    metrics.ascent = fm.ascent;
    metrics.descent = fm.descent;
    metrics.externalLeading = fm.externalLeading;
    metrics.aveCharWidth = fm.averageWidth;
    return fm.height > 0;
}

COLORREF CWxDC::SetTextColor(COLORREF colour)
{
    COLORREF previous = m_textColour;
    // Remembered for the return value and for DrawBuffered, which starts its buffer with it.
    m_textColour = colour;
    m_dc.SetTextForeground(ToWx(colour));
    return previous;
}

COLORREF CWxDC::SetBkColor(COLORREF colour)
{
    COLORREF previous = m_backColour;
    m_backColour = colour;
    m_dc.SetTextBackground(ToWx(colour));
    return previous;
}

void CWxDC::TextOut(int32_t x, int32_t y, std::string_view text) { m_dc.DrawText(ToWx(text), x, y); }

void CWxDC::FillSolidRect(const CRect& rect, COLORREF colour)
{
    wxDCBrushChanger brush(m_dc, wxBrush(ToWx(colour)));
    // No outline, so the fill colour alone covers the rectangle; both changers restore the old
    // settings on return.
    wxDCPenChanger pen(m_dc, *wxTRANSPARENT_PEN);
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

// Converts device pixels to logical units, as the user scale also applies to pens: 1 pixel at
// scale 1/15 is 15 units. The smaller scale is used so that the line is not too thin along either
// axis.
int CWxDC::PenWidth(int pixels) const
{
    double scale = std::min(m_scaleX, m_scaleY);
    long width = std::lround((pixels > 0 ? pixels : 1) / (scale > 0 ? scale : 1.0));
    return static_cast<int>(std::max(1L, width));
}

void CWxDC::Rectangle(const CRect& rect, COLORREF pen, COLORREF brush)
{
    wxDCBrushChanger brushChanger(m_dc, wxBrush(ToWx(brush)));
    wxDCPenChanger penChanger(m_dc, wxPen(ToWx(pen), PenWidth(1)));
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void CWxDC::DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth)
{
    wxDCPenChanger penChanger(m_dc, wxPen(ToWx(colour), PenWidth(penWidth)));
    m_dc.DrawLine(x1, y1, x2, y2);
}

CRect CWxDC::GetClipBox()
{
    wxCoord x = 0, y = 0, w = 0, h = 0;
    m_dc.GetClippingBox(&x, &y, &w, &h);
    // An empty box is answered with the whole device area, converted back to logical units.
    if (w == 0 || h == 0) {
        wxSize size = m_dc.GetSize();
        return CRect{0, 0, static_cast<int32_t>(size.x / m_scaleX), static_cast<int32_t>(size.y / m_scaleY)};
    }
    return CRect{x, y, x + w, y + h};
}

CSize CWxDC::LPtoDP(CSize size)
{
    // Adding a half before the cut rounds sizes to the nearest pixel: at 1/15, 22 units give 1 and
    // 23 give 2.
    return CSize{static_cast<int32_t>(size.cx * m_scaleX + 0.5), static_cast<int32_t>(size.cy * m_scaleY + 0.5)};
}

bool CWxDC::DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back, const std::function<void(CDC&)>& draw)
{
    CSize device = LPtoDP(size);
    // A size that rounds to no pixels, such as 7 units at 1/15, cannot be buffered; the caller
    // gets false with nothing drawn.
    if (device.cx <= 0 || device.cy <= 0) return false;
    wxBitmap bitmap(device.cx, device.cy);
    if (!bitmap.IsOk()) return false;
    wxMemoryDC memory(bitmap);
    if (!memory.IsOk()) return false;
    {
        CWxDC buffer(memory, false);
        buffer.FillSolidRect(CRect{0, 0, size.cx, size.cy}, back);
        // The callback starts with this context's font and text colour, but with the buffer's own
        // background.
        buffer.SetBkColor(back);
        buffer.SetTextColor(m_textColour);
        if (m_font) buffer.SelectFont(m_font);
        draw(buffer);
    }
    m_dc.Blit(x, y, size.cx, size.cy, &memory, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return true;
}

// ---- the display's measuring context ----

struct CWxDisplayContext::Holder {
    // Declared before the memory context, which is built on it and must be destroyed first.
    wxBitmap bitmap{1, 1};
    wxMemoryDC memory{bitmap};
};

CWxDisplayContext::CWxDisplayContext() : CWxDisplayContext(std::make_unique<Holder>()) {}

// The base class is built before m_holder and needs the memory context, so the holder is made
// beforehand and passed in. Moving the pointer leaves the Holder where it is, so the base's
// reference stays valid.
CWxDisplayContext::CWxDisplayContext(std::unique_ptr<Holder> holder)
    : CWxDC(holder->memory, false), m_holder(std::move(holder))
{
}

CWxDisplayContext::~CWxDisplayContext()
{
    if (m_holder) m_holder->memory.SelectObject(wxNullBitmap);
}
