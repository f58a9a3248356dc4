#include "costdesk/costbook/CostBookPrintWx.h"

#include "costdesk/costbook/CostBookView.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/paragraphs/PrintJobWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "platform/base/base.h"
#include "platform/printers/print_dialog_wx.h"

#include <wx/printdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <filesystem>

namespace {

constexpr int kAllPagesTo = 65535;

// The preview's page box: the one text field of its control bar.
wxTextCtrl* FindPageBox(wxWindow* bar)
{
    for (wxWindow* child : bar->GetChildren())
        if (auto* box = dynamic_cast<wxTextCtrl*>(child)) return box;
    return nullptr;
}

// One page set-up for costbooks and estimates (File Print Setup sets it).
wxPrintData& CostBookPrintData() { return ViewPrintData(); }

} // namespace

CCostBookPrintout::CCostBookPrintout(CCostBookDoc& doc, uint32_t layoutFlags, uint32_t first, uint32_t last,
                                     bool allPages)
    : wxPrintout("Costbook"), m_print(doc, layoutFlags), m_allPages(allPages)
{
    m_print.SetRange(first, last);
}

void CCostBookPrintout::OnPreparePrinting()
{
    int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
    GetPPIPrinter(&ppiX, &ppiY);
    GetPageSizePixels(&pageW, &pageH);
    ppiX = std::max(ppiX, 1);
    ppiY = std::max(ppiY, 1);
    // The paper rectangle is given relative to the printable area's origin.
    const wxRect paper = GetPaperRectPixels();
    // A preview may give no printable size of its own: the whole paper then.
    if (pageW <= 0 || pageH <= 0) {
        pageW = paper.width + paper.x;
        pageH = paper.height + paper.y;
    }
    const CRect unprintable{-paper.x, -paper.y, paper.width + paper.x - pageW, paper.height + paper.y - pageH};
    const CRect margins = CostBookPrintMargins(CSize{ppiX, ppiY}, unprintable);
    auto twipsX = [ppiX](int pixels) { return MulDiv(pixels, 1440, ppiX); };
    auto twipsY = [ppiY](int pixels) { return MulDiv(pixels, 1440, ppiY); };
    m_print.SetDrawingArea(CRect{twipsX(margins.left), twipsY(margins.top), twipsX(pageW - margins.right),
                                 twipsY(pageH - margins.bottom)});
    m_print.Begin();
    m_prepared = true;
    // A range or a preview is short: paginate it now so the loop knows its last sheet. All pages
    // paginate as the sheets are asked for.
    m_sheets = m_allPages ? 0 : m_print.PaginateAll();
}

void CCostBookPrintout::GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage)
{
    *minPage = *fromPage = 1;
    *maxPage = *toPage = m_allPages ? kAllPagesTo : std::max(m_sheets, 1);
}

bool CCostBookPrintout::HasPage(int page)
{
    uint32_t book = 0;
    int32_t part = 0;
    return m_print.FindSheet(page, book, part);
}

bool CCostBookPrintout::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc) return false;
    CWxDC printer(*dc, true, 1440, PrintoutPixelsPerInch(*this));
    CostBookPrintInfo info;
    info.sheet = page;
    info.preview = IsPreview();
    m_print.PrintSheet(printer, info);
    return true;
}

int CCostBookPrintout::SheetOfPage(uint32_t page)
{
    // Sheets count within the range on the paper's drawing area: never before the preparation.
    if (!m_prepared) OnPreparePrinting();
    uint32_t book = 0;
    int32_t part = 0;
    for (int sheet = 1; m_print.FindSheet(sheet, book, part); ++sheet)
        if (book == page && part == 0) return sheet;
    return 1;
}

bool PrintCostBook(wxWindow* parent, CCostBookView& view)
{
    CCostBookDoc& doc = view.GetDocument();
    const int lowest = static_cast<int>(std::max<uint32_t>(1, doc.GetFirstUsedPage()));
    const int highest = std::max(lowest, static_cast<int>(doc.GetLastPage()));
    const int current = std::clamp(static_cast<int>(view.GetCurrentPage()), lowest, highest);
    // The dialog offers the current book page; its ranges are book pages.
    // The dialog starts on the printer of Print Setup (else the default printer); Print to File
    // offers the book's name, in the estimates folder (the book's own folder is the installation's).
    std::filesystem::path proposed = platform::NativePath(ModelServices().GetEstimateFolder());
    const std::string book = std::filesystem::path(platform::NativePath(doc.GetPathName())).stem().string();
    proposed /= (book.empty() ? std::string("Costbook") : book) + ".pdf";
    platform::printers::PrintChoice choice = platform::printers::ChoosePrintDestination(
        parent, CostBookPrintData().GetPrinterName().utf8_string(), {{current, current}}, proposed.string());
    if (!choice.chosen) return false;
    // A page range prints every sheet of its book pages: from the first range's first page to its
    // last (one range a job, as the printout takes it).
    const bool all = choice.ranges.empty();
    const uint32_t first = all ? 1 : static_cast<uint32_t>(std::clamp(choice.ranges.front().first, lowest, highest));
    const uint32_t last = all ? UINT32_MAX
                              : static_cast<uint32_t>(std::clamp(choice.ranges.front().second, static_cast<int>(first), highest));
    CCostBookPrintout printout(doc, view.GetLayoutFlags(), first, last, all);
    choice.ranges.clear(); // the printout's sheets are the range's
    // The printer chosen is this job's alone: only Print Setup keeps one.
    const PrintJobResult result = RunChosenPrintJob(printout, CostBookPrintData(), choice);
    ReportPrintFailure(result, "The costbook");
    return result.outcome == PrintJobResult::printed;
}

void ShowPreviewSheet(wxPreviewFrame& frame, int sheet)
{
    wxPreviewControlBar* bar = frame.GetControlBar();
    if (!bar) return;
    wxPrintPreviewBase* preview = bar->GetPrintPreview();
    preview->SetCurrentPage(sheet);
    // The preview learns its page count when it first draws a sheet, and its page box then goes
    // back to the first page: the sheet is drawn now, and the box told through its own Enter
    // after, so that it, the sheet shown and the status bar's "Page n of m" say the same page.
    preview->UpdatePageRendering();
    wxTextCtrl* box = FindPageBox(bar);
    if (!box) return;
    box->ChangeValue(wxString::Format("%d", sheet));
    wxCommandEvent enter(wxEVT_TEXT_ENTER, box->GetId());
    enter.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(enter);
}

bool PreviewCostBook(wxWindow* parent, CCostBookView& view)
{
    CCostBookDoc& doc = view.GetDocument();
    // Every page of the book, not only those the window has loaded.
    const uint32_t first = std::max<uint32_t>(1, doc.GetFirstUsedPage());
    const uint32_t last = std::max(first, doc.GetLastPage());
    auto* shown = new CCostBookPrintout(doc, view.GetLayoutFlags(), first, last, false);
    auto* printed = new CCostBookPrintout(doc, view.GetLayoutFlags(), first, last, false);
    wxPrintDialogData data(CostBookPrintData());
    auto* preview = new wxPrintPreview(shown, printed, &data);
    if (!preview->IsOk()) {
        delete preview;
        return false;
    }
    auto* frame = new wxPreviewFrame(preview, parent, "Print Preview", wxDefaultPosition, wxSize(800, 700));
    frame->Initialize();
    ShowPreviewSheet(*frame, shown->SheetOfPage(view.GetCurrentPage()));
    frame->Show();
    return true;
}
