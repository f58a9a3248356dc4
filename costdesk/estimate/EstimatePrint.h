// Printing an estimate: a page range of the view's pagination printed as consecutive sheets
// (sheet 1 is the range's first page, which keeps its own page number in the header), and the
// print command's dialog step. EstimatePrintWx.h runs the sheets through wxPrintout.
#pragma once

#include "costdesk/estimate/EstimatePrintDialog.h"
#include "costdesk/model/Graphics.h"

class CEstimateDoc;
class CParagraphView;

class CEstimatePrintJob {
public:
    // Pages fromPage..toPage (1-based) of the view.
    CEstimatePrintJob(CParagraphView& view, int fromPage, int toPage);

    // Paginates for the page rectangle (logical units of 1250 an inch) and keeps the range
    // within the pages there are; a range beyond the last page prints nothing.
    void Prepare(const CRect& pageRect);
    int GetFirstPage() const { return m_first; }
    int GetLastPage() const { return m_last; }
    int GetSheetCount() const { return m_last >= m_first ? m_last - m_first + 1 : 0; }
    bool HasSheet(int sheet) const { return sheet >= 1 && sheet <= GetSheetCount(); }
    // Prints the page of a sheet; false beyond the range.
    bool PrintSheet(CDC& dc, int sheet, bool preview);

private:
    CParagraphView& m_view;
    int m_from, m_to;
    int m_first = 1, m_last = 0;
    CRect m_pageRect;
};

// The print dialog flags of the estimate's print command.
inline constexpr uint32_t kEstimatePrintDialogFlags = CEstimatePrintDialog::PD_NOSELECTION |
                                                      CEstimatePrintDialog::PD_USEDEVMODECOPIES |
                                                      CEstimatePrintDialog::PD_HIDEPRINTTOFILE;

// The print command up to the printing itself: the installed print dialog (which lists the
// estimate's formats afresh from the add-in cache) runs over pages 1..pageCount, and "Estimate
// Only" hands its range to print. Returns the dialog's code (IDOK after the estimate printed, 0 after
// an add-in format or Cancel), or -1 when no print dialog is installed. The dialog shows printer
// as the one the job goes to (empty: none, with printersInstalled telling whether the user may
// still pick one or only a file).
int RunEstimatePrintDialog(CEstimateDoc& document, int pageCount, CEstimatePrintDialog::PrintEstimate print,
                           const std::string& printer = {}, bool printersInstalled = true);
