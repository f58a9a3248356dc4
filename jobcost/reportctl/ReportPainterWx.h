// Drawing the report's pages: one painter for the viewer, the printer, print preview and PDF files.
#pragma once

#include "jobcost/reportctl/ReportEngine.h"

#include <wx/dc.h>
#include <wx/print.h>

#include <string>
#include <vector>

namespace reportctl {

// Measures with the font the pages are drawn in (Liberation Sans), in twips.
class WxReportMetrics : public ReportMetrics {
public:
    int32_t TextWidth(std::string_view text, const ReportFont& font) override;
    int32_t LineHeight(const ReportFont& font) override;
};

// The font of a box at a scale of device units per twip.
wxFont ReportWxFont(const ReportFont& font, double unitsPerTwip);

// Draws a page with its paper's top left corner at origin, unitsPerTwip device units to the twip.
void PaintReportPage(wxDC& dc, const ReportPage& page, const PageSetup& setup, wxPoint origin, double unitsPerTwip);

// Writes the pages to a PDF file (one PDF page per report page, paper size from setup); on failure
// returns false with the reason in error.
bool RenderReportPdf(const std::vector<ReportPage>& pages, const PageSetup& setup, const std::string& path,
                     std::string& error);

// The pages for the printer and print preview, drawn on the paper as laid out.
class ReportPrintout : public wxPrintout {
public:
    ReportPrintout(std::vector<ReportPage> pages, PageSetup setup, const wxString& title = "Report");
    bool HasPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
    bool OnPrintPage(int page) override;

private:
    std::vector<ReportPage> m_pages;
    PageSetup m_setup;
};

} // namespace reportctl
