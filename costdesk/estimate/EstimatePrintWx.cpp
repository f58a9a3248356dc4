#include "costdesk/estimate/EstimatePrintWx.h"

#include "costdesk/estimate/EstimateView.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/paragraphs/PrintJobWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/base/base.h"

#include <wx/printdlg.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <utility>

CEstimatePrintout::CEstimatePrintout(CParagraphView& view, int fromPage, int toPage)
    : wxPrintout("Estimate"), m_job(view, fromPage, toPage)
{
}

void CEstimatePrintout::OnPreparePrinting() { m_job.Prepare(PageRectOfPrintout(*this)); }

// The printout's pages are the range's sheets, so the toolkit prints all of them whatever range
// it would apply itself.
void CEstimatePrintout::GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage)
{
    *minPage = *fromPage = 1;
    *maxPage = *toPage = m_job.GetSheetCount();
}

bool CEstimatePrintout::HasPage(int page) { return m_job.HasSheet(page); }

bool CEstimatePrintout::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc) return false;
    CWxDC printer(*dc, true, CParagraphView::kPrintUnitsPerInch, PrintoutPixelsPerInch(*this));
    return m_job.PrintSheet(printer, page, IsPreview());
}

std::string ProposedPrintFile(const CParagraphDoc& document)
{
    std::filesystem::path file;
    if (!document.GetPathName().empty()) {
        file = platform::NativePath(document.GetPathName());
    } else {
        file = platform::NativePath(ModelServices().GetEstimateFolder());
        file /= document.GetTitle().empty() ? std::string("Estimate") : document.GetTitle();
    }
    file.replace_extension(".pdf");
    // The folder as the file system spells it, so that the file lands beside the estimate.
    if (file.has_parent_path()) file = platform::ResolvePathNoCase(file.parent_path().string()) / file.filename();
    return file.string();
}

PrintJobResult PrintEstimatePages(wxWindow* parent, CParagraphView& view, int fromPage, int toPage,
                                  const std::string& printer)
{
    CEstimatePrintout printout(view, fromPage, toPage);
    return RunPrintJob(parent, printout, ViewPrintData(), printer, ProposedPrintFile(view.GetDocument()));
}

PrintJobResult PrintEstimatePages(wxWindow* parent, CParagraphView& view, int fromPage, int toPage)
{
    return PrintEstimatePages(parent, view, fromPage, toPage, PrintDestinationOf(ViewPrintData()).printer);
}

int PrintEstimate(wxWindow* parent, CEstimateView& view, CParagraphViewWx& window)
{
    view.PreparePrintPages(window.GetPrinterPageRect());
    // The printer is looked up once: the dialog shows it and the job goes there, whatever becomes
    // the default meanwhile.
    const platform::printers::Destination destination = PrintDestinationOf(ViewPrintData());
    // The dialog only chooses the range: the job runs once it has closed, so nothing of the
    // dialog is left to answer while the printer works or fails.
    std::optional<std::pair<int, int>> range;
    const int code = RunEstimatePrintDialog(
        view.GetEstimate(), view.GetPageCount(), [&range](int from, int to) { range.emplace(from, to); },
        destination.printer, destination.anyPrinter);
    if (range)
        ReportPrintFailure(PrintEstimatePages(parent, view, range->first, range->second, destination.printer),
                           "The estimate");
    return code;
}

wxFrame* PreviewEstimate(wxWindow* parent, CParagraphView& view, std::function<void(bool)> previewing)
{
    // Each printout paginates for its printer: the range is every page there is.
    auto* shown = new CEstimatePrintout(view, 1, INT_MAX);
    auto* printed = new CEstimatePrintout(view, 1, INT_MAX);
    wxPrintDialogData data(ViewPrintData());
    auto* preview = new wxPrintPreview(shown, printed, &data);
    if (!preview->IsOk()) {
        delete preview;
        return nullptr;
    }
    auto* frame = new wxPreviewFrame(preview, parent, "Print Preview", wxDefaultPosition, wxSize(800, 700));
    frame->Initialize();
    if (previewing) {
        frame->Bind(wxEVT_DESTROY, [frame, previewing](wxWindowDestroyEvent& event) {
            event.Skip();
            if (event.GetWindow() == frame) previewing(false);
        });
        previewing(true);
    }
    frame->Show();
    return frame;
}
