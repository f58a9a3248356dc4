/*
 * Turns a page range into numbered sheets and sets up the print dialog. Prepare has to run before
 * PrintSheet, because until then the range is empty and each sheet is refused.
 */
#include "costdesk/estimate/EstimatePrint.h"

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/paragraphs/ParagraphView.h"

#include <algorithm>

CEstimatePrintJob::CEstimatePrintJob(CParagraphView& view, int fromPage, int toPage)
    : m_view(view), m_from(fromPage), m_to(toPage)
{
}

void CEstimatePrintJob::Prepare(const CRect& pageRect)
{
    m_pageRect = pageRect;
    m_view.PreparePrintPages(pageRect);
    // The printer may paginate differently from the one the range was chosen for.
    m_first = std::max(m_from, 1);
    // With pages 3..9 asked for and 5 there, three sheets remain; with 8..9, m_last is 5, below
    // m_first, so the sheet count is 0.
    m_last = std::min(m_to, m_view.GetPageCount());
}

bool CEstimatePrintJob::PrintSheet(CDC& dc, int sheet, bool preview)
{
    if (!HasSheet(sheet)) return false;
    CParagraphView::PrintInfo info{m_first + sheet - 1, preview, m_pageRect};
    m_view.PrintPage(dc, info);
    return true;
}

int RunEstimatePrintDialog(CEstimateDoc& document, int pageCount, CEstimatePrintDialog::PrintEstimate print,
                           const std::string& printer, bool printersInstalled)
{
    std::unique_ptr<CEstimatePrintDialog> dialog = CreateEstimatePrintDialog(false, kEstimatePrintDialogFlags);
    if (!dialog) return -1;
    dialog->printer = printer;
    dialog->printersInstalled = printersInstalled;
    dialog->SetDocument(&document);
    // A page count of 0 still gives the dialog a usable range, 1..1.
    dialog->maxPage = std::max(pageCount, 1);
    dialog->fromPage = 1;
    dialog->toPage = dialog->maxPage;
    dialog->SetPrintEstimate(std::move(print));
    return dialog->DoModal();
}
