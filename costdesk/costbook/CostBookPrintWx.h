// The costbook's print and preview through wxPrintout: the sheets of CostBookPrint.h drawn at
// 1440 logical units to the inch. Printing asks the print dialog for all pages or a page range
// (the current page by default); the preview covers every page of the book and opens at the
// current page's first sheet.
#pragma once

#include "costdesk/costbook/CostBookPrint.h"

#include <wx/print.h>

class CCostBookView;
class wxWindow;

class CCostBookPrintout : public wxPrintout {
public:
    // Sheets of the book pages first..last; all pages when allPages (the loop ends after the
    // last sheet of the book).
    CCostBookPrintout(CCostBookDoc& doc, uint32_t layoutFlags, uint32_t first, uint32_t last, bool allPages);

    void OnPreparePrinting() override;
    void GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage) override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    // The sheet of a book page's first part (1 when the page has none), counted from the range's
    // first page; prepares the printout when the print loop has not yet.
    int SheetOfPage(uint32_t page);

    CCostBookPrint& Print() { return m_print; }

private:
    CCostBookPrint m_print;
    bool m_allPages;
    int m_sheets = 0;
    bool m_prepared = false;
};

// The print command: the print dialog, then the run. False when cancelled or nothing printed.
bool PrintCostBook(wxWindow* parent, CCostBookView& view);
// The preview command: a preview frame over every page of the book.
bool PreviewCostBook(wxWindow* parent, CCostBookView& view);
// Turns an open preview to a sheet as its page box would, so the box, the sheet and the status bar
// agree.
void ShowPreviewSheet(wxPreviewFrame& frame, int sheet);
