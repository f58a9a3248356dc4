/*
 * Turns a sheet number into a book page and part, then draws that sheet's header and body lines.
 * SetRange must come before Begin, which starts the page counter at the first page of the range.
 * FindSheet extends the sheet table by loading pages into the same single-page print list that
 * PrintSheet draws from, so PrintSheet loads its own page again after the lookup. Part starts and
 * drawn lines both come from WalkSheet, so a part begins right after the paragraph that closed the
 * part before it.
 */
#include "costdesk/costbook/CostBookPrint.h"

#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"

#include <algorithm>

namespace {

constexpr int32_t kBodyOffset = 720; // the body starts this far below the header's top
constexpr int32_t kRuleGap = 60;

const LogFont& HeaderFont(bool bold)
{
    static const LogFont regular{"Arial", 200, 400, false, false, false, 0, 4, 2, 2, 0x22};
    static const LogFont heavy{"Arial", 200, 700, false, false, false, 0, 4, 2, 2, 0x22};
    return bold ? heavy : regular;
}

} // namespace

CRect CostBookPrintMargins(CSize pixelsPerInch, const CRect& unprintable)
{
    // At 600 pixels per inch the left margin is 937 * 600 / 1250, rounded to 450; with 100
    // unprintable pixels on that side, 350 remain.
    return CRect{std::max(0, MulDiv(937, pixelsPerInch.cx, 1250) - unprintable.left),
                 std::max(0, MulDiv(625, pixelsPerInch.cy, 1250) - unprintable.top),
                 std::max(0, MulDiv(625, pixelsPerInch.cx, 1250) - unprintable.right),
                 std::max(0, MulDiv(937, pixelsPerInch.cy, 1250) - unprintable.bottom)};
}

CCostBookPrint::CCostBookPrint(CCostBookDoc& doc, uint32_t layoutFlags)
    : m_doc(doc), m_layoutFlags(layoutFlags)
{
    m_last = std::max<uint32_t>(1, doc.GetLastPage());
}

CCostBookPrint::~CCostBookPrint()
{
    if (m_loaded) m_doc.FreePageParagraphs(m_list);
}

std::string CCostBookPrint::PageText(uint32_t page, int32_t part)
{
    if (part <= 0) return std::to_string(page);
    return std::to_string(page) + " (part " + std::to_string(part + 1) + ")";
}

void CCostBookPrint::SetRange(uint32_t firstPage, uint32_t lastPage)
{
    m_first = std::max<uint32_t>(1, firstPage);
    // An oversized last page is cut to the book's end: in a book of 50 pages, 10..UINT32_MAX
    // becomes 10..50. A first page past the end keeps a range of one page, so 60..70 becomes
    // 60..60.
    m_last = std::min(std::max(lastPage, m_first), std::max<uint32_t>(m_first, m_doc.GetLastPage()));
}

void CCostBookPrint::Begin()
{
    if (m_loaded) m_doc.FreePageParagraphs(m_list);
    m_loaded = false;
    m_sheets.clear();
    // FindSheet loads the page after this one, so the run starts at m_first. SetRange keeps
    // m_first at 1 or more, so the unsigned value cannot wrap.
    m_paginatedThrough = m_first - 1;
    m_paginatedAll = false;
    if (!m_infoDC) m_infoDC = ModelServices().CreateDisplayContext();
}

bool CCostBookPrint::LoadPage(uint32_t page)
{
    // An empty page counts as loaded too, so asking for it again returns false without another
    // load.
    if (m_loaded && m_loadedPage == page) return !m_list.IsEmpty();
    if (m_loaded) m_doc.FreePageParagraphs(m_list);
    m_doc.LoadPage(page, m_list, true);
    m_loaded = true;
    m_loadedPage = page;
    return !m_list.IsEmpty();
}

template <class Each>
POSITION CCostBookPrint::WalkSheet(POSITION from, uint32_t page, int32_t y0, int32_t bottom, bool& ended, Each each)
{
    // A null result has two meanings, told apart by ended: true when the page ran out, false when
    // the paragraph that crossed the bottom was the last in the list. Both mean there is no
    // further part. GetNext has already moved on when the walk returns, so each part takes at
    // least one paragraph and the part count stays finite.
    int32_t y = y0;
    ended = false;
    for (POSITION pos = from; pos;) {
        CParagraph* paragraph = m_list.GetNext(pos);
        const int type = paragraph->GetType();
        if (type == 2 || type == 3 || paragraph->IsHidden()) continue;
        if (type == 1) {
            auto* marker = dynamic_cast<CParagraphPT_PAGE*>(paragraph);
            if (marker && static_cast<uint32_t>(marker->GetPageNumber()) != page) {
                ended = true;
                return nullptr;
            }
            continue;
        }
        // Measured on the display context made by Begin, not on the device being printed.
        paragraph->Layout(m_infoDC.get(), m_doc.GetPageWidth(), m_doc.GetPageHeight());
        const int lines = paragraph->GetLineCount(m_layoutFlags);
        for (int line = 0; line < lines; ++line) {
            each(*paragraph, line, y);
            y += paragraph->GetLineHeight(line, m_layoutFlags);
        }
        // The paragraph that crosses the bottom prints whole; the next part starts after it.
        if (y > bottom) return pos;
    }
    ended = true;
    return nullptr;
}

POSITION CCostBookPrint::FindPartStart(int32_t part, uint32_t page, const CRect& drawing, int32_t y0)
{
    // Positions of parts are not stored: part 2 is reached by walking parts 0 and 1 again from the
    // head of the list. The y0 passed in must equal the body top used for drawing, or the breaks
    // would move.
    if (part <= 0) return m_list.GetHeadPosition();
    POSITION pos = m_list.GetHeadPosition();
    for (int32_t pass = 0; pass < part && pos; ++pass) {
        bool ended = false;
        pos = WalkSheet(pos, page, y0, drawing.bottom, ended, [](CParagraph&, int, int32_t) {});
        if (ended) return nullptr;
    }
    return pos;
}

bool CCostBookPrint::FindSheet(int32_t sheet, uint32_t& page, int32_t& part)
{
    if (sheet < 1) return false;
    // Sheets of each book page, in order, as far as asked for; a page that cannot be loaded
    // gets none.
    const CRect& drawing = m_drawing;
    while (static_cast<int32_t>(m_sheets.size()) < sheet && !m_paginatedAll) {
        const uint32_t next = m_paginatedThrough + 1;
        if (next > m_last) {
            m_paginatedAll = true;
            break;
        }
        // Advanced before the load, so a page that holds nothing is passed once and not tried
        // again.
        m_paginatedThrough = next;
        if (!LoadPage(next)) continue;
        m_sheets.push_back({next, 0});
        for (int32_t p = 1; FindPartStart(p, next, drawing, drawing.top + kBodyOffset); ++p)
            m_sheets.push_back({next, p});
    }
    if (sheet > static_cast<int32_t>(m_sheets.size())) return false;
    page = m_sheets[static_cast<size_t>(sheet - 1)].page;
    part = m_sheets[static_cast<size_t>(sheet - 1)].part;
    return true;
}

int32_t CCostBookPrint::PaginateAll()
{
    uint32_t page = 0;
    int32_t part = 0;
    FindSheet(INT32_MAX, page, part);
    return static_cast<int32_t>(m_sheets.size());
}

int32_t CCostBookPrint::PrintPageHeader(CDC& dc, int32_t x, int32_t y, uint32_t page, int32_t part)
{
    // One tab stop at the drawing width, the page text ending there.
    const int32_t positions[1] = {m_drawing.Width()};
    const int32_t alignments[1] = {TAB_RIGHT};
    StyleDescriptor descriptor;
    descriptor.font = &HeaderFont(false);
    descriptor.boldFont = &HeaderFont(true);
    descriptor.textColour = ModelServices().GetColor(1);
    descriptor.backColour = ModelServices().GetColor(0);
    descriptor.tabCount = 1;
    descriptor.tabPositions = positions;
    descriptor.tabAlignments = alignments;
    CStyle style(descriptor);
    const std::string text = m_doc.GetLongTitle() + "\t" + PageText(page, part);
    CSize extent;
    DrawTabbedText(extent, &dc, x, y, &style, text.c_str(), static_cast<int>(text.size()));
    // One and a half text heights plus the gap: for text 240 twips high the rule lies 420 below y,
    // clear of the body at 720.
    const int32_t ruleY = y + kRuleGap + extent.cy * 3 / 2;
    dc.DrawSolidLine(x, ruleY, x + m_drawing.Width(), ruleY, RGB(0, 0, 0), 1);
    return y + kBodyOffset;
}

bool CCostBookPrint::PrintSheet(CDC& dc, CostBookPrintInfo& info)
{
    uint32_t page = 0;
    int32_t part = 0;
    if (!FindSheet(info.sheet, page, part)) {
        info.continuePrinting = false;
        return false;
    }
    // The last sheet of the run still prints; the loop asks for no more.
    if (!info.preview && m_paginatedAll && info.sheet == static_cast<int32_t>(m_sheets.size()))
        info.continuePrinting = false;
    if (!LoadPage(page)) return false;
    const int32_t bodyTop = PrintPageHeader(dc, m_drawing.left, m_drawing.top, page, part);
    POSITION start = part == 0 ? m_list.GetHeadPosition() : FindPartStart(part, page, m_drawing, bodyTop);
    if (!start) return true;
    // A clip box that ends higher stops the drawing sooner; the start of each part still comes
    // from the full drawing area.
    const int32_t clipBottom = dc.GetClipBox().bottom;
    bool ended = false;
    WalkSheet(start, page, bodyTop, std::min(m_drawing.bottom, clipBottom), ended,
              [&](CParagraph& paragraph, int line, int32_t y) {
                  paragraph.DrawLine(&dc, m_drawing.left, y, m_layoutFlags, line);
              });
    return true;
}
