#include "jobcost/reportctl/ReportPainterWx.h"

#include "platform/base/base.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace reportctl {

namespace {

// Texts are Windows-1252 bytes; the toolkit wants Unicode. Every byte that stands for a character
// is drawn as that character; the five the code page leaves unassigned stand for none and are left
// out. (The toolkit's own converter gives an empty text for a line holding one of them.)
wxString ToWx(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D) shown += c;
    }
    return wxString::FromUTF8(platform::Cp1252ToUtf8(shown));
}

// A little inside the box, so text does not touch its borders.
constexpr int32_t kTextInset = 30;

} // namespace

wxFont ReportWxFont(const ReportFont& font, double unitsPerTwip) {
    wxFont wx(wxFontInfo().FaceName("Liberation Sans").Bold(font.bold));
    int pixels = std::max(1, static_cast<int>(std::lround(font.points * 20 * unitsPerTwip)));
    wx.SetPixelSize(wxSize(0, pixels));
    return wx;
}

namespace {

// Selects the font of a box into dc. Toolkits differ in what a pixel size means on a DC over a
// graphics context, so the size is corrected until a line of Liberation Sans (1.149 em) is as high
// as the layout expects.
void SelectFont(wxDC& dc, const ReportFont& font, double unitsPerTwip) {
    wxFont wx = ReportWxFont(font, unitsPerTwip);
    dc.SetFont(wx);
    double wanted = font.points * 20 * unitsPerTwip * 1.149;
    int height = dc.GetCharHeight();
    if (height > 0 && std::fabs(height - wanted) > 1) {
        int pixels = std::max(1, static_cast<int>(std::lround(wx.GetPixelSize().GetHeight() * wanted / height)));
        wx.SetPixelSize(wxSize(0, pixels));
        dc.SetFont(wx);
    }
}

} // namespace

int32_t WxReportMetrics::TextWidth(std::string_view text, const ReportFont& font) {
    // Measured at one device unit a twip.
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    SelectFont(dc, font, 1.0);
    return dc.GetTextExtent(ToWx(std::string(text))).GetWidth();
}

int32_t WxReportMetrics::LineHeight(const ReportFont& font) { return 24 * font.points; }

void PaintReportPage(wxDC& dc, const ReportPage& page, const PageSetup& setup, wxPoint origin, double s) {
    auto X = [&](int32_t twips) { return origin.x + static_cast<int>(std::lround(twips * s)); };
    auto Y = [&](int32_t twips) { return origin.y + static_cast<int>(std::lround(twips * s)); };
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(X(0), Y(0), X(setup.paperWidth) - X(0), Y(setup.paperHeight) - Y(0));
    wxPen rule(*wxBLACK, std::max(1, static_cast<int>(std::lround(15 * s))));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    for (const auto& box : page.boxes) {
        int left = X(box.left), top = Y(box.top), right = X(box.left + box.width), bottom = Y(box.top + box.height);
        if (box.fill) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxColour(box.fill->r, box.fill->g, box.fill->b)));
            dc.DrawRectangle(left, top, right - left, bottom - top);
        }
        dc.SetPen(rule);
        if (box.borders & BorderLeft)
            dc.DrawLine(left, top, left, bottom);
        if (box.borders & BorderTop)
            dc.DrawLine(left, top, right, top);
        if (box.borders & BorderRight)
            dc.DrawLine(right, top, right, bottom);
        if (box.borders & BorderBottom)
            dc.DrawLine(left, bottom, right, bottom);
        if (box.lines.empty())
            continue;
        SelectFont(dc, box.font, s);
        int lineHeight = static_cast<int>(std::lround(24 * box.font.points * s));
        int textTop = top;
        // Single lines sit in the middle of their box; wrapped text starts at its top.
        if (box.lines.size() == 1)
            textTop = top + std::max(0, (bottom - top - dc.GetCharHeight()) / 2);
        // A DC over a bare graphics context knows no size, and ending a clip there would clip all.
        bool clip = dc.GetSize().GetWidth() > 0;
        if (clip)
            dc.SetClippingRegion(left, top, right - left + 1, bottom - top + 1);
        for (const auto& line : box.lines) {
            wxString text = ToWx(line);
            int width = dc.GetTextExtent(text).GetWidth();
            int inset = static_cast<int>(std::lround(kTextInset * s));
            int x = box.align == Align::Left    ? left + inset
                    : box.align == Align::Right ? right - inset - width
                                                : left + (right - left - width) / 2;
            dc.DrawText(text, x, textTop);
            textTop += lineHeight;
        }
        if (clip)
            dc.DestroyClippingRegion();
    }
}

bool RenderReportPdf(const std::vector<ReportPage>& pages, const PageSetup& setup, const std::string& path,
                     std::string& error) {
    // One point is 20 twips.
    constexpr double kPointsPerTwip = 1.0 / 20;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), setup.paperWidth * kPointsPerTwip,
                                                        setup.paperHeight * kPointsPerTwip);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    for (const auto& page : pages) {
        {
            wxGraphicsContext* gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr);
            wxGCDC dc(gc);
            PaintReportPage(dc, page, setup, wxPoint(0, 0), kPointsPerTwip);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

ReportPrintout::ReportPrintout(std::vector<ReportPage> pages, PageSetup setup, const wxString& title)
    : wxPrintout(title), m_pages(std::move(pages)), m_setup(setup) {}

bool ReportPrintout::HasPage(int page) { return page >= 1 && page <= static_cast<int>(m_pages.size()); }

void ReportPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = *pageFrom = 1;
    *maxPage = *pageTo = static_cast<int>(m_pages.size());
}

bool ReportPrintout::OnPrintPage(int page) {
    wxDC* dc = GetDC();
    if (!dc || !HasPage(page))
        return false;
    // The paper's rectangle in device units, relative to the printable area's origin.
    wxRect paper = GetPaperRectPixels();
    double s = static_cast<double>(paper.width) / m_setup.paperWidth;
    PaintReportPage(*dc, m_pages[page - 1], m_setup, paper.GetTopLeft(), s);
    return true;
}

} // namespace reportctl
