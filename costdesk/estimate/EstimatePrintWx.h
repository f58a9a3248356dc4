// The estimate's print and print preview through wxPrintout: the sheets of EstimatePrint.h drawn
// at 1250 logical units to the inch. Print runs the estimate print dialog (Format list and page
// range); the preview covers every page.
#pragma once

#include "costdesk/estimate/EstimatePrint.h"
#include "costdesk/paragraphs/PrintJobWx.h"

#include <wx/print.h>

#include <functional>

class CEstimateView;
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

// Prints pages fromPage..toPage on the printer of the print setup (the default printer when it
// names none), without a further dialog; how the job ended and why it failed.
PrintJobResult PrintEstimatePages(wxWindow* parent, CParagraphView& view, int fromPage, int toPage);
// The print command: paginates for the default printer and runs the estimate print dialog;
// "Estimate Only" prints the chosen range once the dialog has closed, and a failed job is
// reported with its reason. The dialog's code (see RunEstimatePrintDialog).
int PrintEstimate(wxWindow* parent, CEstimateView& view, CParagraphViewWx& window);
// The preview command: a preview frame over every page; previewing hears true when it opens and
// false when it goes. Null when no preview could be made.
wxFrame* PreviewEstimate(wxWindow* parent, CParagraphView& view, std::function<void(bool)> previewing = {});
