// Printing costbook pages: a book page prints on one or more sheets ("parts") when its
// paragraphs do not fit between the header and the bottom margin. Sheets are paginated lazily,
// a book page at a time, into a print list of the page's own paragraphs (independent of the
// screen's page cache), laid out at the book's page width and height. Everything here draws on
// a CDC in twips, so the printed sheet is the same on the printer, in the preview and on the
// model's recording context in tests; CostBookPrintWx.h runs it through wxPrintout.
#pragma once

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/model/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the print loop hands over and gets back for one sheet. Sheets count from 1.
struct CostBookPrintInfo {
    int32_t sheet = 1; // the sheet asked for
    bool preview = false;
    bool continuePrinting = true; // cleared when the run ends
};

// Margins in device pixels: 937/1250 inch at the left and bottom and 625/1250 inch at the top and
// right, measured from the paper's edge, so less the unprintable border there and never below 0.
CRect CostBookPrintMargins(CSize pixelsPerInch, const CRect& unprintable);

class CCostBookPrint {
public:
    CCostBookPrint(CCostBookDoc& doc, uint32_t layoutFlags);
    virtual ~CCostBookPrint();
    CCostBookPrint(const CCostBookPrint&) = delete;
    CCostBookPrint& operator=(const CCostBookPrint&) = delete;

    // The book pages of the run (all pages: 1 .. the last page).
    void SetRange(uint32_t firstPage, uint32_t lastPage);
    uint32_t GetFirstPage() const { return m_first; }
    uint32_t GetLastPage() const { return m_last; }
    // The drawing rectangle of a sheet in twips, the margins already taken off.
    void SetDrawingArea(const CRect& area) { m_drawing = area; }
    const CRect& GetDrawingArea() const { return m_drawing; }
    // Starts a run: an empty print list and sheet table.
    void Begin();
    // The sheet's book page and part, paginating up to it; false beyond the last book page.
    bool FindSheet(int32_t sheet, uint32_t& page, int32_t& part);
    // Paginates every page of the range; the number of sheets.
    int32_t PaginateAll();
    // Prints a sheet; false (and continuePrinting cleared) beyond the last sheet.
    bool PrintSheet(CDC& dc, CostBookPrintInfo& info);
    // Prints "title<TAB>page text" with the header style and the rule under it at (x, y); the
    // body's top, 720 twips below y.
    int32_t PrintPageHeader(CDC& dc, int32_t x, int32_t y, uint32_t page, int32_t part);
    // The page text of a sheet: "12", "12 (part 2)", ...
    static std::string PageText(uint32_t page, int32_t part);

protected:
    // Loads a book page into the print list (kept while the same page is asked again); false
    // when the page holds nothing.
    virtual bool LoadPage(uint32_t page);
    CParagraphList& PageList() { return m_list; }

private:
    // The paragraph that starts a part of the loaded page; null when the page has no such part.
    POSITION FindPartStart(int32_t part, uint32_t page, const CRect& drawing, int32_t y0);
    // Walks the paragraphs that print from a position; each is laid out and reported with its
    // top. Stops at another page's marker, or after the paragraph that crosses the bottom (the
    // position after it is returned; null at the end of the list).
    template <class Each>
    POSITION WalkSheet(POSITION from, uint32_t page, int32_t y0, int32_t bottom, bool& ended, Each each);

    CCostBookDoc& m_doc;
    uint32_t m_layoutFlags;
    std::unique_ptr<CDC> m_infoDC;
    CParagraphList m_list; // one book page at a time
    uint32_t m_loadedPage = 0;
    bool m_loaded = false;
    uint32_t m_first = 1, m_last = 1;
    struct Sheet {
        uint32_t page;
        int32_t part;
    };
    std::vector<Sheet> m_sheets; // index 0 is sheet 1
    uint32_t m_paginatedThrough = 0;
    bool m_paginatedAll = false;
    CRect m_drawing{0, 0, 9000, 14400};
};
