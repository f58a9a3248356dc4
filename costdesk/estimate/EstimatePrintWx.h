// The estimate's print and print preview through wxPrintout: the sheets of EstimatePrint.h drawn
// at 1250 logical units to the inch. Print runs the estimate print dialog (Format list and page
// range); the preview covers every page.
#pragma once

#include "costdesk/estimate/EstimatePrint.h"
#include "costdesk/paragraphs/PrintJobWx.h"

#include <wx/print.h>

#include <functional>

class CEstimateView;
class CParagraphDoc;
class CParagraphViewWx;

class CEstimatePrintout : public wxPrintout {
public:
    CEstimatePrintout(CParagraphView& view, int fromPage, int toPage);

    void OnPreparePrinting() override;
    void GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage) override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;

    CEstimatePrintJob& Job() { return m_job; }

private:
    CEstimatePrintJob m_job;
};

// Prints pages fromPage..toPage on printer without a further dialog; with no printer the
// desktop's print dialog chooses a queue or a file (proposing ProposedPrintFile) for this job.
// How the job ended and why it failed.
PrintJobResult PrintEstimatePages(wxWindow* parent, CParagraphView& view, int fromPage, int toPage,
                                  const std::string& printer);
// The same on the printer the print setup goes to now (PrintDestinationOf).
PrintJobResult PrintEstimatePages(wxWindow* parent, CParagraphView& view, int fromPage, int toPage);
// The file Print to File proposes for a document: its own folder and name with ".pdf"; for an
// untitled one its title in the estimates folder.
std::string ProposedPrintFile(const CParagraphDoc& document);
// The print command: paginates for the default printer and runs the estimate print dialog;
// "Estimate Only" prints the chosen range once the dialog has closed, and a failed job is
// reported with its reason. The dialog's code (see RunEstimatePrintDialog).
int PrintEstimate(wxWindow* parent, CEstimateView& view, CParagraphViewWx& window);
// The preview command: a preview frame over every page; previewing hears true when it opens and
// false when it goes. Null when no preview could be made.
wxFrame* PreviewEstimate(wxWindow* parent, CParagraphView& view, std::function<void(bool)> previewing = {});
