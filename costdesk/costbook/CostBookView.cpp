/*
 * Shows the loaded pages of a costbook as a table of lines and handles drawing, scrolling, page
 * turns, caret, selection, links and keys on it. The paragraphs are laid out first, then
 * RebuildLines makes the line table, then BuildPageStarts maps pages to lines. Caret, selection
 * and top line are indexes into that table, so when the document loads or drops pages
 * OnDocumentUpdate rebuilds it and moves them by the same shift. Page turns are split: GoToPage
 * checks the number and posts a message, and OnShowPage does the work when it arrives. Lines are
 * measured in twips and converted to pixels for the window's rectangles.
 */
#include "costdesk/costbook/CostBookView.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/FrameTextBars.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/Links.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

namespace ui = platform::ui;

namespace {

constexpr const char* kCraftWordChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-";
// Twips that EnsureVisible keeps free at the left and right of the caret, and below it.
constexpr int32_t kVisibleMarginX = 75;
constexpr int32_t kVisibleMarginBottom = 240;

// Types 1 to 3 are the page marker, the heading and the subheading. They get no entry in the line
// table; TrackHeadings reads them for the bars and the current page.
bool IsTitleKind(int type) { return type >= 1 && type <= 3; }

void RegisterViewStrings()
{
    // Strings already in the table are kept, and a second view does not add them again.
    if (!ui::Strings().Contains(IDS_PAGE_OUT_OF_RANGE))
        ui::Strings().Add(IDS_PAGE_OUT_OF_RANGE, "Page number must be between %d and %d.");
    if (!ui::Strings().Contains(IDS_TURNING_TO_PAGE))
        ui::Strings().Add(IDS_TURNING_TO_PAGE, "Turning to the top of Page %1");
}

LogFont HeadingFont(int weight)
{
    return LogFont{"Arial", -200, weight, false, false, false, 0, 4, 2, 2, 0x22};
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // An empty prefix matches every text. The casts matter because tolower is undefined for
    // negative char values.
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A key that stops the key handler from running again while a key is handled.
bool g_keyBusy = false;

} // namespace

uint32_t CostBookLayoutFlags(bool doubleSpace, bool showAdjust, bool showUnits)
{
    // Double spacing with units gives 4 + 1 = 5. Line counts, heights and columns all depend on
    // these flags, so the same value has to go to each measuring and drawing call.
    return (doubleSpace ? 4u : 0u) | (showAdjust ? 2u : 0u) | (showUnits ? 1u : 0u);
}

std::optional<std::string> ResolveCostBookLink(const std::string& link, const std::string& bookPath)
{
    static const std::string kPrivate = "x-bookfile:";
    if (link.compare(0, kPrivate.size(), kPrivate) != 0) {
        if (IsPrivateProtocol(link)) return std::nullopt; // the protocol written differently
        return link;
    }
    std::string rest = link.substr(kPrivate.size());
    if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);
    // The rest names a file under the book's HTML folder, never one outside it.
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) return std::nullopt;
    // A second character of ':' means a drive letter, which would name a path of its own.
    if (rest.size() >= 2 && rest[1] == ':') return std::nullopt;
    size_t from = 0;
    while (from <= rest.size()) {
        size_t to = rest.find_first_of("/\\", from);
        if (to == std::string::npos) to = rest.size();
        // Whole path components are compared, so "maps/../a.htm" is refused while "a..b.htm"
        // passes. The loop runs with from equal to the size as well, so what follows a final
        // separator is looked at too.
        if (rest.compare(from, to - from, "..") == 0 && to - from == 2) return std::nullopt;
        from = to + 1;
    }
    const size_t lastSeparator = bookPath.find_last_of("/\\");
    const char separator = lastSeparator != std::string::npos ? bookPath[lastSeparator] : '\\';
    std::string noExtension = bookPath;
    const size_t dot = bookPath.find_last_of('.');
    // A dot counts as the start of the extension only after the last separator; in C:\v1.2\book
    // the folder's dot must not cut the path.
    if (dot != std::string::npos && (lastSeparator == std::string::npos || dot > lastSeparator))
        noExtension.erase(dot);
    return "file://" + noExtension + separator + "HTML" + separator + rest;
}

CCostBookView::CCostBookView(CCostBookDoc& document, CCostBookViewWindow& window)
    : m_doc(document), m_window(window)
{
    RegisterViewStrings();
    CDocumentServices& services = DocumentServices();
    m_layoutFlags = CostBookLayoutFlags(services.GetProfileInt("Estimate Options", "DblSpace", 0) != 0,
                                        services.GetProfileInt("Estimate Options", "ShowAdjust", 0) != 0,
                                        services.GetProfileInt("Estimate Options", "ShowUnits", 0) != 0);
    CModelServices& model = ModelServices();
    // Both styles start out the same; the user heading's text colour changes just below when
    // GetColorUBKLines is 0.
    for (CStyle* style : {&m_headingStyle, &m_userHeadingStyle}) {
        style->SetFont(model.GetCachedFont(HeadingFont(400)));
        style->SetBoldFont(model.GetCachedFont(HeadingFont(700)));
        style->SetBackColor(model.GetColor(9));
        style->SetTextColor(model.GetColor(8));
    }
    if (model.GetColorUBKLines() == 0) m_userHeadingStyle.SetTextColor(model.GetColor(5));
    m_doc.AddObserver(this);
}

CCostBookView::~CCostBookView()
{
    // The callback is moved out first, so it runs at most once, and it runs while the view's
    // members are all still alive.
    if (auto closing = std::move(m_onClosing)) closing();
    // The popup's size is kept for the next one; the popup goes before the rest of the view.
    if (m_picture) {
        StorePictureSize();
        m_picture.reset();
    }
    // The document holds a plain pointer to this view as observer, so it has to be taken off
    // before the view is gone.
    m_doc.RemoveObserver(this);
}

CDC& CCostBookView::InfoDC() const
{
    // Made on first use and kept. Measuring goes through this context, so it needs no paint in
    // progress.
    if (!m_infoDC) m_infoDC = ModelServices().CreateDisplayContext();
    return *m_infoDC;
}

void CCostBookView::LayoutAll()
{
    m_doc.LayoutParagraphs(&InfoDC(), m_doc.GetPageWidth(), m_doc.GetPageHeight(), FALSE);
}

// ---- coordinates ----

int32_t CCostBookView::TwipsToPixelsY(int32_t twips) const
{
    // At 96 pixels per inch, 1440 twips make 96 pixels, or 15 twips to the pixel.
    return MulDiv(twips, GetDevicePixelsPerInchY(), LOGICAL_UNITS_PER_INCH);
}
int32_t CCostBookView::TwipsToPixelsX(int32_t twips) const
{
    return MulDiv(twips, GetDevicePixelsPerInchX(), LOGICAL_UNITS_PER_INCH);
}
int32_t CCostBookView::PixelsToTwipsY(int32_t pixels) const
{
    // The lower limit of 1 keeps the divisor from being zero when the window reports no
    // resolution.
    return MulDiv(pixels, LOGICAL_UNITS_PER_INCH, std::max(1, GetDevicePixelsPerInchY()));
}
int32_t CCostBookView::PixelsToTwipsX(int32_t pixels) const
{
    return MulDiv(pixels, LOGICAL_UNITS_PER_INCH, std::max(1, GetDevicePixelsPerInchX()));
}
int32_t CCostBookView::ClientHeightTwips() const { return PixelsToTwipsY(m_window.GetClientPixels().cy); }
int32_t CCostBookView::ClientWidthTwips() const { return PixelsToTwipsX(m_window.GetClientPixels().cx); }

// ---- line table ----

const CostBookLine* CCostBookView::GetLine(int32_t line) const
{
    // An index outside the table gives null, and callers use that as their range check, so they
    // may pass -1 or one past the end.
    return line >= 0 && line < GetLineCount() ? &m_lines[static_cast<size_t>(line)] : nullptr;
}

CParagraph* CCostBookView::GetLineParagraph(int32_t line) const
{
    const CostBookLine* record = GetLine(line);
    return record && record->position ? m_doc.GetAt(record->position) : nullptr;
}

int32_t CCostBookView::LineBottom(int32_t line) const
{
    const CostBookLine* record = GetLine(line);
    return record ? record->top + record->height : 0;
}

int32_t CCostBookView::LineLength(int32_t line) const
{
    const CostBookLine* record = GetLine(line);
    return record ? m_doc.GetLineLengthAt(record->position, record->lineInParagraph, m_layoutFlags) : 0;
}

void CCostBookView::RebuildLines(bool clearSelection)
{
    // Reads line counts and heights from the paragraphs, so they must have been laid out before.
    // Each top is the sum of the heights above it: heights 240, 240 and 480 give tops 0, 240 and
    // 480. The searches by position that stop at the first larger top depend on this rising order.
    CWaitCursor wait;
    m_lines.clear();
    int32_t top = 0;
    for (POSITION pos = m_doc.GetHeadPosition(); pos;) {
        // GetNext moves pos on, so the paragraph's own position is saved for its lines.
        POSITION here = pos;
        CParagraph* paragraph = m_doc.GetNext(pos);
        if (!paragraph || IsTitleKind(paragraph->GetType())) continue;
        const int count = paragraph->GetLineCount(m_layoutFlags);
        for (int i = 0; i < count; ++i) {
            const int32_t height = paragraph->GetLineHeight(i, m_layoutFlags);
            m_lines.push_back(CostBookLine{top, height, here, i});
            top += height;
        }
    }
    // A selection holds line numbers, which mean nothing once the table holds other text. Callers
    // that pass false keep the selection and, where needed, shift it afterwards.
    if (clearSelection && m_selection.Exists()) ClearSelection();
}

void CCostBookView::BuildPageStarts()
{
    // Finds the first table line of each loaded page, working from the last page to the first so
    // that a page without text can borrow the start of the page after it. Trailing pages without
    // text are left at 0, and the forward pass gives them the last start before them. Found starts
    // of 0, none, 12, none become 0, 12, 12, 0 and finally 0, 12, 12, 12.
    const std::vector<POSITION>& starts = m_doc.GetPageStarts();
    m_firstCachedPage = m_doc.GetFirstLoadedPageNumber();
    m_firstCachedPageSet = true;
    // Maps a paragraph to its first line, which spares a scan of the whole table for each page.
    std::unordered_map<POSITION, int32_t> firstLine;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].lineInParagraph == 0) firstLine.emplace(m_lines[i].position, static_cast<int32_t>(i));

    m_pageStarts.assign(starts.size(), 0);
    int32_t after = 0;
    POSITION nextStart = nullptr;
    for (size_t i = starts.size(); i-- > 0;) {
        std::optional<int32_t> found;
        // Stops at the next page's start, so a page holding only title paragraphs does not claim
        // its neighbour's text.
        for (POSITION pos = starts[i]; pos && pos != nextStart;) {
            POSITION here = pos;
            CParagraph* paragraph = m_doc.GetNext(pos);
            if (!paragraph || IsTitleKind(paragraph->GetType())) continue;
            if (auto it = firstLine.find(here); it != firstLine.end()) found = it->second;
            break;
        }
        m_pageStarts[i] = found ? *found : after;
        after = m_pageStarts[i];
        // A page with no start position leaves the boundary as it was, so the page before it still
        // stops at the next real start.
        if (starts[i]) nextStart = starts[i];
    }
    int32_t last = 0;
    for (int32_t& start : m_pageStarts) {
        if (start != 0)
            last = start;
        else
            start = last;
    }
}

uint32_t CCostBookView::PageOfLine(int32_t line) const
{
    uint32_t page = m_firstCachedPage;
    for (size_t i = 0; i < m_pageStarts.size(); ++i)
        if (m_pageStarts[i] <= line) page = m_firstCachedPage + static_cast<uint32_t>(i);
    return page;
}

void CCostBookView::ShiftLines(int32_t delta)
{
    // Runs after the table has been rebuilt, when pages came in or went out above the text. With
    // 30 new lines above, delta is 30 and caret, selection and top line all move down by 30 to
    // stay on the same text.
    const int32_t count = GetLineCount();
    int32_t caretLine = m_caretLine + delta, caretColumn = m_caretColumn;
    // The caret's text has been dropped from the table, so the caret goes to the very start.
    if (caretLine < 0 || caretLine >= count) caretLine = caretColumn = 0;
    if (HasSelection()) {
        CTextPosition anchor = m_selection.GetAnchor(), end = m_selection.GetEnd();
        anchor.m_line += delta;
        end.m_line += delta;
        m_selection.Clear();
        // Both ends must still be in the table; if either has gone, the selection stays cleared.
        if (anchor.m_line >= 0 && anchor.m_line < count && end.m_line >= 0 && end.m_line < count) {
            m_selection.Begin(anchor);
            m_selection.Finish(end);
            const CTextPosition& lower = m_selection.GetStart();
            m_selectionStart = {lower.m_line, lower.m_offset};
        }
    }
    PlaceCaret(caretLine, caretColumn);
    m_topLine += delta;
    if (m_topLine < 0 || m_topLine >= count) m_topLine = 0;
    const CostBookLine* top = GetLine(m_topLine);
    // Taken from the new top line, so the scroll offset stays equal to that line's top.
    m_scrollY = top ? top->top : 0;
}

// ---- drawing ----

CRect CCostBookView::HighlightRect(int32_t line, int32_t fromColumn, int32_t toColumn) const
{
    // Gives the selected part of a line in table twips, before scrolling is taken off. A toColumn
    // of -1 means up to the line's end. Paragraph types that keep together ignore the columns and
    // are marked over their full width.
    const CostBookLine* record = GetLine(line);
    CParagraph* paragraph = GetLineParagraph(line);
    if (!record || !paragraph) return {};
    int32_t width = paragraph->GetLineWidth(record->lineInParagraph, m_layoutFlags);
    if (paragraph->GetType() != 0) {
        CSize extent;
        width = paragraph->GetExtent(extent, m_layoutFlags).cx;
    }
    // A line without width is marked across the page, so that a selected empty line can be seen.
    if (width == 0) width = m_doc.GetPageWidth();
    CRect rect{0, record->top, width, record->top + record->height};
    if (!ParagraphTypeKeepTogether(paragraph->GetType())) {
        if (fromColumn > 0) rect.left = paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, fromColumn);
        if (toColumn >= 0) rect.right = paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, toColumn);
    }
    return rect;
}

void CCostBookView::Draw(CDC& dc, const CRect& update, std::vector<CRect>* highlights)
{
    // The window shows the frozen picture; the cache may be mid-search.
    if (m_snapshot && !m_drawingSnapshot) return;
    const int32_t clientHeight = ClientHeightTwips();
    // When the frozen picture itself is being drawn, the update rectangle does not matter: the
    // whole client area is drawn.
    const CRect updateTwips = m_drawingSnapshot ? CRect{0, 0, ClientWidthTwips(), clientHeight} : update;
    const CRect area{updateTwips.left + m_scrollX, updateTwips.top + m_scrollY, updateTwips.right + m_scrollX,
                     updateTwips.bottom + m_scrollY};
    const int32_t count = GetLineCount();
    // The table may have become shorter since the last scroll.
    if (m_topLine >= count) m_topLine = std::max(0, count - 1);
    const bool showSelection = m_highlight && HasSelection();
    const CTextPosition& first = m_selection.GetStart();
    const CTextPosition& last = m_selection.GetStop();

    m_lastDrawnLine = m_topLine;
    m_lastVisibleLine = m_topLine;
    int32_t textBottom = count == 0 ? 0 : LineBottom(m_topLine) - m_scrollY;
    for (int32_t line = m_topLine; line < count; ++line) {
        const CostBookLine& record = m_lines[static_cast<size_t>(line)];
        // Tops rise through the table, so no later line can touch the area either.
        if (record.top > area.bottom) break;
        m_lastDrawnLine = line;
        textBottom = record.top + record.height - m_scrollY;
        // The last line that fits completely, which page down makes the new top. The table's final
        // line counts even when it is cut off.
        if (textBottom <= clientHeight || line == count - 1) m_lastVisibleLine = line;
        CParagraph* paragraph = record.position ? m_doc.GetAt(record.position) : nullptr;
        if (!paragraph || IsTitleKind(paragraph->GetType()) || paragraph->IsHidden()) continue;
        // Skipped only after the counters above have been updated: they describe the window, not
        // the area being repainted.
        if (record.top + record.height < area.top) continue;
        paragraph->DrawLine(&dc, -m_scrollX, record.top - m_scrollY, m_layoutFlags, record.lineInParagraph);
        if (showSelection && highlights && line >= first.m_line && line <= last.m_line) {
            CRect rect = HighlightRect(line, line == first.m_line ? first.m_offset : 0,
                                       line == last.m_line ? last.m_offset : -1);
            highlights->push_back(CRect{rect.left - m_scrollX, rect.top - m_scrollY, rect.right - m_scrollX,
                                        rect.bottom - m_scrollY});
        }
    }

    // The text ends above the window's bottom. At the end of the book the rest is filled with the
    // background; otherwise one more page is loaded and the bare area is invalidated through a
    // posted message, so the new lines are drawn by a later paint and not by this one.
    if (textBottom < clientHeight) {
        if (m_doc.IsLastPageLoaded()) {
            dc.FillSolidRect(CRect{updateTwips.left, std::max(textBottom, updateTwips.top), updateTwips.right,
                                   std::max(clientHeight, updateTwips.bottom)},
                             ModelServices().GetColor(0));
        } else if (m_doc.LoadNextPage()) {
            const CSize client = m_window.GetClientPixels();
            const int32_t top = TwipsToPixelsY(std::max(textBottom, 0));
            // Four 16-bit fields in one value: left (0) in the lowest, then top, right and bottom.
            // OnViewMessage takes them apart in the same order, so both places must change
            // together.
            const intptr_t packed = static_cast<intptr_t>((static_cast<uint64_t>(top & 0xFFFF) << 16)) |
                                    (static_cast<intptr_t>(client.cx & 0xFFFF) << 32) |
                                    (static_cast<intptr_t>(client.cy & 0xFFFF) << 48);
            PostViewMessage(WM_COSTBOOK_INVALIDATE_AREA, packed);
        }
    }

    // The scroll bar counts book pages, not lines, and covers the whole book even when few pages
    // are loaded.
    m_window.SetScrollRange(static_cast<int32_t>(m_doc.GetFirstUsedPage()), static_cast<int32_t>(m_doc.GetLastPage()));
    TrackHeadings();
    const CostBookLine* firstDrawn = GetLine(m_topLine);
    const CostBookLine* lastVisible = GetLine(m_lastVisibleLine);
    if (firstDrawn && lastVisible) m_doc.SetVisibleRange(firstDrawn->position, lastVisible->position);
    UpdatePicture();
}

// ---- headings and the frame ----

void CCostBookView::TrackHeadings()
{
    // Searches backward from the top line for the nearest heading, subheading and page marker. The
    // bars and the page number are touched only when a different paragraph is found, which keeps
    // this cheap enough for each draw; clearing m_headingsTracked forces a refresh.
    const CostBookLine* top = GetLine(m_topLine);
    if (!top) return;
    CParagraph* heading = m_doc.FindParagraphOfTypeBackward(top->position, 2);
    CParagraph* subheading = m_doc.FindParagraphOfTypeBackward(top->position, 3);
    CParagraph* page = m_doc.FindParagraphOfTypeBackward(top->position, 1);
    if (!m_headingsTracked || heading != m_lastHeading || subheading != m_lastSubheading)
        RefreshHeadingBars(heading, subheading);
    if (!m_headingsTracked || page != m_lastPage) {
        m_lastPage = page;
        // With no page marker above the top line, the current page keeps its old value.
        if (auto* marker = dynamic_cast<CParagraphPT_PAGE*>(page)) {
            m_currentPage = static_cast<uint32_t>(std::max(0, marker->GetPageNumber()));
            m_doc.SetLastSeenPage(m_currentPage);
            m_window.SetBookPage(m_currentPage);
            m_window.SetScrollThumb(static_cast<int32_t>(m_currentPage));
            GiveFramePageFields();
        }
    }
    m_headingsTracked = true;
}

void CCostBookView::RefreshHeadingBars(CParagraph* heading, CParagraph* subheading)
{
    m_lastHeading = heading;
    m_lastSubheading = subheading;
    m_window.SetTitleBarText(heading ? heading->GetText() : std::string(), 1);
    m_window.SetTitleBarStyle(heading && heading->IsUserContent() ? &m_userHeadingStyle : &m_headingStyle, 1);
    m_window.SetTitleBarText(subheading ? subheading->GetText() : std::string(), 2);
    const CStyle* style = &m_headingStyle;
    // A subheading with a style type of 0 or more brings its own style, if it has one; otherwise
    // the plain heading style is used.
    if (auto* header = dynamic_cast<CHeaderParagraph*>(subheading); header && header->GetStyleType() >= 0)
        if (const CStyle* section = header->GetStyle()) style = section;
    m_window.SetTitleBarStyle(style, 2);
}

void CCostBookView::GiveFramePageFields() { m_window.SetPageInfo(m_currentPage, m_doc.GetLastPage()); }

// ---- updates ----

void CCostBookView::OnInitialUpdate()
{
    // Layout comes first, since the line table reads its results, and the page starts need the
    // finished table. Until this has run, document updates are ignored and page requests are put
    // aside.
    CWaitCursor wait;
    m_window.SetScrollRange(static_cast<int32_t>(m_doc.GetFirstUsedPage()), static_cast<int32_t>(m_doc.GetLastPage()));
    LayoutAll();
    RebuildLines(true);
    BuildPageStarts();
    m_topLine = 0;
    m_scrollY = 0;
    m_window.SetTitleOrigin(m_scrollX);
    SetCaret(0, 0, false);
    TrackHeadings();
    GiveFramePageFields();
    // Has to be set before the waiting page is shown, or OnShowPage would only put the request
    // aside again.
    m_ready = true;
    m_window.Invalidate(true);
    if (m_deferredShowPage) {
        const intptr_t page = *m_deferredShowPage;
        // Emptied before the call, so the same request is not served twice.
        m_deferredShowPage.reset();
        OnShowPage(static_cast<uint32_t>(page));
    }
}

void CCostBookView::OnDocumentUpdate(CDocumentObserver* sender, intptr_t, CObject* hintObject)
{
    // The view's own changes and anything before the first full build are passed over. After that
    // there are three cases: a paragraph hint refreshes as little as it can, a costbook hint
    // follows pages being loaded and dropped, and anything else rebuilds the whole view.
    if (sender == this || !m_ready) return;
    if (auto* hint = dynamic_cast<CParaViewHint*>(hintObject)) {
        bool full = false;
        if (hint->m_layout) {
            // A layout request without paragraphs means all of them. With a list, only those are
            // laid out, and the full rebuild follows only if one of them changed its number of
            // lines.
            if (hint->m_paragraphs.IsEmpty()) {
                full = true;
            } else {
                for (POSITION pos = hint->m_paragraphs.GetHeadPosition(); pos;) {
                    CParagraph* paragraph = hint->m_paragraphs.GetNext(pos);
                    const int before = paragraph->GetLineCount(m_layoutFlags);
                    paragraph->Layout(&InfoDC(), m_doc.GetPageWidth(), m_doc.GetPageHeight());
                    full = full || paragraph->GetLineCount(m_layoutFlags) != before;
                }
            }
            hint->m_layout = 0;
        }
        if (full) {
            const int32_t before = GetLineCount();
            LayoutAll();
            RebuildLines(true);
            BuildPageStarts();
            PlaceCaret(m_caretLine, m_caretColumn);
            // Erasing is asked for only when the table got shorter, because then old text could be
            // left below the last line.
            m_window.Invalidate(GetLineCount() < before);
            m_window.UpdateWindow();
            return;
        }
        if (hint->m_rebuild) {
            RebuildLines(false);
            BuildPageStarts();
        }
        if (hint->m_rebuild || hint->m_repaint) {
            m_window.Invalidate(false);
        } else {
            size_t index = 0;
            // The index goes up in the loop header so that it stays in step with the hint's line
            // arrays when a title paragraph is skipped with continue.
            for (POSITION pos = hint->m_paragraphs.GetHeadPosition(); pos; ++index) {
                CParagraph* paragraph = hint->m_paragraphs.GetNext(pos);
                if (IsTitleKind(paragraph->GetType())) {
                    m_headingsTracked = false;
                    TrackHeadings();
                    continue;
                }
                POSITION at = m_doc.FindParagraph(paragraph);
                int32_t firstLine = -1, lastLine = -1;
                for (int32_t line = 0; line < GetLineCount(); ++line) {
                    if (m_lines[static_cast<size_t>(line)].position != at) continue;
                    const int32_t inParagraph = m_lines[static_cast<size_t>(line)].lineInParagraph;
                    // The hint may narrow a paragraph to some of its lines: first 1 and last 2
                    // repaint just its second and third. A paragraph without entries in both
                    // arrays is repainted whole.
                    if (index < hint->m_firstLines.size() && index < hint->m_lastLines.size() &&
                        (inParagraph < hint->m_firstLines[index] || inParagraph > hint->m_lastLines[index]))
                        continue;
                    if (firstLine < 0) firstLine = line;
                    lastLine = line;
                }
                if (firstLine >= 0) InvalidateLines(firstLine, lastLine);
            }
        }
        PlaceCaret(m_caretLine, m_caretColumn);
        m_window.UpdateWindow();
        return;
    }
    if (auto* hint = dynamic_cast<CCostBookHint*>(hintObject)) {
        if (hint->m_layoutRequest) {
            LayoutAll();
            // Cleared in the hint itself, so the next receiver of the same hint does not lay
            // everything out again.
            hint->m_layoutRequest = 0;
        }
        if (hint->m_pagesChanged) {
            // Both values are copied before the rebuild, because BuildPageStarts overwrites them.
            const uint32_t oldFirst = m_firstCachedPage;
            const std::vector<int32_t> oldStarts = m_pageStarts;
            if (hint->m_fullReload) {
                RebuildLines(true);
                BuildPageStarts();
                m_window.Invalidate(hint->m_erase != 0);
            } else {
                RebuildLines(false);
                BuildPageStarts();
                // The shift is how far the text of the first page held both before and after moved.
                const uint32_t common = std::max(oldFirst, m_firstCachedPage);
                const size_t oldIndex = common - oldFirst, newIndex = common - m_firstCachedPage;
                if (oldIndex < oldStarts.size() && newIndex < m_pageStarts.size()) {
                    const int32_t delta = m_pageStarts[newIndex] - oldStarts[oldIndex];
                    if (delta != 0) ShiftLines(delta);
                }
            }
            // The remembered paragraphs may no longer be loaded, so they are dropped and the next
            // TrackHeadings fills the bars afresh.
            m_lastHeading = m_lastSubheading = m_lastPage = nullptr;
            m_headingsTracked = false;
        }
        return;
    }
    LayoutAll();
    RebuildLines(false);
    BuildPageStarts();
    PlaceCaret(m_caretLine, m_caretColumn);
    if (m_topLine >= GetLineCount()) m_topLine = std::max(0, GetLineCount() - 1);
    m_headingsTracked = false;
    TrackHeadings();
    m_window.Invalidate(true);
}

void CCostBookView::PostViewMessage(unsigned message, intptr_t wParam) { m_window.PostViewMessage(message, wParam); }

void CCostBookView::OnViewMessage(unsigned message, intptr_t wParam)
{
    switch (message) {
    case WM_COSTBOOK_SHOW_PAGE:
        OnShowPage(static_cast<uint32_t>(wParam));
        break;
    case WM_COSTBOOK_CLEAR_SELECTION:
        ClearSelection();
        break;
    case WM_COSTBOOK_RECALC_CARET:
        // Selects the whole item at the caret; OnShowPage posts this message after a search has
        // found its line.
        SelectCurrentItem();
        break;
    case WM_COSTBOOK_INVALIDATE_AREA: {
        // Unpacks the rectangle that Draw packed, 16 bits to each edge.
        const auto packed = static_cast<uint64_t>(wParam);
        m_window.InvalidatePixels(CRect{static_cast<int32_t>(packed & 0xFFFF), static_cast<int32_t>((packed >> 16) & 0xFFFF),
                                        static_cast<int32_t>((packed >> 32) & 0xFFFF),
                                        static_cast<int32_t>((packed >> 48) & 0xFFFF)},
                                  true);
        break;
    }
    case WM_COSTBOOK_VSCROLL:
        OnVScroll(static_cast<int>(wParam), 0);
        break;
    case WM_COSTBOOK_COMMAND:
        OnCommand(static_cast<unsigned>(wParam));
        break;
    default:
        break;
    }
}

// ---- scrolling and page turning ----

void CCostBookView::ScrollToLine(int32_t line)
{
    // Makes a line the top one; a line outside the table scrolls to the very top. The distance is
    // worked out from the old offset, so it must be used before m_scrollY is replaced. Moving down
    // the book gives a negative pixel scroll.
    const CostBookLine* record = GetLine(line);
    const int32_t target = record ? record->top : 0;
    const int32_t distance = target - m_scrollY;
    m_window.ScrollPixels(-TwipsToPixelsY(distance));
    m_topLine = record ? line : 0;
    m_scrollY = target;
    m_window.SetTitleOrigin(m_scrollX);
}

int32_t CCostBookView::PageUpTopLine() const
{
    // Goes up by the window height less the top line's height, so the old top line stays in view
    // at the bottom. With lines of 240, an offset of 4800 and a window of 3000, the target is
    // 2040; the line at 1920 starts too early, so the next one, at 2160, becomes the top.
    const int32_t topHeight = GetLine(m_topLine) ? GetLine(m_topLine)->height : 0;
    const int32_t target = std::max(0, m_scrollY - (ClientHeightTwips() - topHeight));
    int32_t found = 0;
    for (int32_t line = 0; line < GetLineCount(); ++line) {
        if (m_lines[static_cast<size_t>(line)].top > target) break;
        found = line;
    }
    if (const CostBookLine* record = GetLine(found); record && record->top != target && found + 1 < GetLineCount())
        ++found;
    return found;
}

void CCostBookView::OnVScroll(int request, int32_t position)
{
    CWaitCursor wait;
    int32_t top = m_topLine;
    switch (request) {
    case SB_LINEUP:
        top = m_topLine - 1;
        break;
    case SB_LINEDOWN:
        top = m_topLine + 1;
        break;
    case SB_PAGEUP:
        top = PageUpTopLine();
        break;
    case SB_PAGEDOWN:
        top = m_lastVisibleLine;
        break;
    // The thumb stands for a book page, and the page is shown later by a posted message. Setting
    // the thumb to the current page keeps it in line with the text on screen until then.
    case SB_THUMBPOSITION:
        GoToPage(static_cast<uint32_t>(std::max(0, position)), nullptr, 0);
        m_window.SetScrollThumb(static_cast<int32_t>(m_currentPage));
        return;
    case SB_TOP:
    case SB_BOTTOM:
        // The book's own ends, so that the request never names a page outside the book.
        GoToPage(request == SB_TOP ? m_doc.GetFirstUsedPage() : m_doc.GetLastPage(), nullptr, 0);
        m_window.SetScrollThumb(static_cast<int32_t>(m_currentPage));
        return;
    // Dragging the thumb shows a tip with the page's title but turns no page. The title is cut at
    // 400 characters so that the page number always fits in the buffer.
    case SB_THUMBTRACK: {
        const uint32_t page = static_cast<uint32_t>(std::max(0, position));
        const std::string title = m_doc.GetPageTitle(page);
        char text[512];
        if (title.empty())
            std::snprintf(text, sizeof text, "Page: %u", page);
        else
            std::snprintf(text, sizeof text, "%.400s - P. %u", title.c_str(), page);
        m_pageTipShown = true;
        m_window.ShowPageTip(text);
        return;
    }
    case SB_ENDSCROLL:
        if (m_pageTipShown) m_window.DestroyPageTip();
        m_pageTipShown = false;
        return;
    default:
        return;
    }
    top = std::clamp(top, 0, std::max(0, GetLineCount() - 1));
    // At either end of the loaded lines nothing moves, so no pages are rebuilt.
    if (top == m_topLine) return;
    const int direction = top < m_topLine ? CCostBookDoc::kBackward : CCostBookDoc::kForward;
    // Looked up before RebuildPages, which comes last because its update can renumber the lines
    // that top refers to.
    const uint32_t page = PageOfLine(top);
    m_window.SetScrollThumb(static_cast<int32_t>(page));
    ScrollToLine(top);
    TrackHeadings();
    m_doc.RebuildPages(page, direction, CCostBookDoc::kSendHint);
}

void CCostBookView::OnMouseWheel(int delta)
{
    // Three lines for a wheel step of 120: a delta of 240 posts six line scrolls, and 40 posts
    // one.
    const int steps = std::abs(delta) * 3 / 120;
    for (int i = 0; i < steps; ++i) PostViewMessage(WM_COSTBOOK_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP);
}

bool CCostBookView::GoToPage(uint32_t page, const std::string* search, int flags)
{
    // True means the page number is in the book and the turn has been posted, not that the page is
    // on screen yet. A number outside the book brings up a message with the valid range and
    // changes nothing.
    const uint32_t lowest = m_doc.GetFirstUsedPage(), highest = m_doc.GetLastPage();
    if (page < lowest || page > highest) {
        PrintFMessageBox(IDS_PAGE_OUT_OF_RANGE, ui::MB_OK, static_cast<int>(lowest), static_cast<int>(highest));
        return false;
    }
    m_window.ShowStatusText(ui::FormatStringId(IDS_TURNING_TO_PAGE, {std::to_string(page)}));
    if (search) {
        // The text is copied because the search runs only when the posted message arrives, after
        // the caller's string may have gone.
        m_searchText = *search;
        m_searchFlags = flags;
        m_hasSearch = true;
    }
    PostViewMessage(WM_COSTBOOK_SHOW_PAGE, static_cast<intptr_t>(page));
    return true;
}

bool CCostBookView::FindSearchMatch(int32_t& caretLine, int32_t& topLine) const
{
    // Looks from the top line to the end of the loaded lines and takes the first match, so the
    // caller must set m_topLine to the page's start beforehand. Only the first line of each
    // paragraph is tested. An exact search compares the whole SKU text; otherwise a keyword that
    // begins with the search text, in either case, is enough. Without a match both results are
    // left alone.
    const int32_t count = GetLineCount();
    int32_t match = -1;
    for (int32_t line = m_topLine; line < count && match < 0; ++line) {
        const CostBookLine& record = m_lines[static_cast<size_t>(line)];
        if (record.lineInParagraph != 0) continue;
        const CParagraph* paragraph = m_doc.GetAt(record.position);
        const CParagraphAttributes* attributes = paragraph ? paragraph->GetAttributes() : nullptr;
        if (!attributes) continue;
        if (m_searchFlags & kSearchExactSku) {
            if (attributes->GetSkuText() == m_searchText) match = line;
        } else {
            for (const std::string& key : attributes->GetKeywords())
                if (StartsWithNoCase(key, m_searchText)) {
                    match = line;
                    break;
                }
        }
    }
    if (match < 0) return false;

    // The caret takes in the Long text lines that lead into the matched line.
    caretLine = match;
    // Walks up while the paragraphs lead into the match. Each type 0 paragraph marked Long takes
    // the caret with it; a type 0 paragraph that is not Long, or another cost line, ends the walk.
    // Other types are stepped over.
    for (int32_t line = match - 1; line >= 0; --line) {
        const CostBookLine& record = m_lines[static_cast<size_t>(line)];
        if (record.lineInParagraph != 0) continue;
        const CParagraph* paragraph = m_doc.GetAt(record.position);
        if (!paragraph) break;
        const int type = paragraph->GetType();
        if (type == 0) {
            const CParagraphAttributes* attributes = paragraph->GetAttributes();
            if (!attributes || !attributes->IsLong()) break;
            caretLine = line;
        } else if (ParagraphTypeIsCost(type)) {
            break;
        }
    }
    // The top is the nearest block start above, unless a block end comes first.
    topLine = match;
    for (int32_t line = match; line >= 0; --line) {
        const CostBookLine& record = m_lines[static_cast<size_t>(line)];
        if (record.lineInParagraph != 0) continue;
        const CParagraph* paragraph = m_doc.GetAt(record.position);
        const CParagraphAttributes* attributes = paragraph ? paragraph->GetAttributes() : nullptr;
        if (!attributes) continue;
        if (attributes->HasBlockStart()) {
            topLine = line;
            break;
        }
        // A block that ends above the match does not contain it, so the match itself stays at the
        // top. The match may carry a block end of its own, which is why its line is left out of
        // the test.
        if (line != match && attributes->HasBlockEnd()) break;
    }
    return true;
}

void CCostBookView::OnShowPage(uint32_t page)
{
    // The line table does not exist yet, so the page waits for OnInitialUpdate; a later request
    // replaces an earlier one.
    if (!m_ready) {
        m_deferredShowPage = static_cast<intptr_t>(page);
        return;
    }
    CWaitCursor wait;
    m_doc.RebuildPages(page, CCostBookDoc::kJump, CCostBookDoc::kSendHint);
    // Covers the case where the rebuild left the view without any lines or page table.
    if (!m_firstCachedPageSet || m_lines.empty()) {
        LayoutAll();
        RebuildLines(true);
        BuildPageStarts();
    }
    int32_t top = 1;
    // The first test also protects the unsigned subtraction in the second from wrapping.
    if (page >= m_firstCachedPage && page - m_firstCachedPage < m_pageStarts.size())
        top = m_pageStarts[page - m_firstCachedPage];
    top = std::clamp(top, 0, std::max(0, GetLineCount() - 1));
    m_currentPage = page;
    int32_t caretLine = top;
    bool matched = false;
    if (m_hasSearch) {
        // FindSearchMatch starts at the top line, so the page's start is put there first.
        m_topLine = top;
        int32_t matchTop = top;
        matched = FindSearchMatch(caretLine, matchTop);
        if (matched) top = matchTop;
    }
    ScrollToLine(top);
    m_window.Invalidate(true);
    PlaceCaret(caretLine, 0);
    // Posted, so the item is selected after this page turn is complete.
    if (matched) PostViewMessage(WM_COSTBOOK_RECALC_CARET, 0);
    // A search serves one page turn, whether it matched or not; later turns must not repeat it.
    m_searchText.clear();
    m_hasSearch = false;
    m_searchFlags = 0;
    m_window.ShowStatusText(LoadDocumentString(IDS_IDLE_STATUS));
}

void CCostBookView::OnCostBookPage()
{
    // The callback asks for a page number; an empty answer means no page was chosen and nothing
    // happens.
    if (!m_enterPage) return;
    if (std::optional<uint32_t> page = m_enterPage(m_currentPage, m_doc.GetFirstUsedPage(), m_doc.GetLastPage()))
        GoToPage(*page, nullptr, 0);
}

// ---- caret ----

bool CCostBookView::SetCaret(int32_t line, int32_t column, bool scroll)
{
    // Returns false, leaving the caret where it was, when the line has no paragraph behind it.
    const CostBookLine* record = GetLine(line);
    CParagraph* paragraph = GetLineParagraph(line);
    if (!record || !paragraph) return false;
    // Inside the line: a line may come back shorter than it was where the caret was kept (the
    // costbook's line shown again for a user line that went).
    column = std::clamp(column, 0, LineLength(line));
    const CostBookLine* firstLine = GetLine(line - record->lineInParagraph);
    // In a type 0 paragraph the caret stands at its own line; in the others it stands at the top
    // of the paragraph, and UpdateCaret makes it as tall as the whole.
    const int32_t y = paragraph->GetType() == 0 || !firstLine ? record->top : firstLine->top;
    const int32_t x = paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, column);
    m_caretLine = line;
    m_caretColumn = column;
    // Scrolling must come before the pixel position is worked out, since it changes the offsets
    // used there.
    if (scroll) {
        EnsureVisible(line, column);
        m_window.UpdateWindow();
    }
    m_caretX = TwipsToPixelsX(x - m_scrollX);
    m_caretY = TwipsToPixelsY(y - m_scrollY);
    if (!HasSelection())
        UpdateCaret();
    else
        m_window.HideCaretBar();
    return true;
}

void CCostBookView::PlaceCaret(int32_t line, int32_t column)
{
    // Past the end the caret goes to the last line, with column 1 cut back by SetCaret if that
    // line is empty. In an empty table the line becomes -1 and nothing is placed.
    if (line >= GetLineCount()) {
        line = GetLineCount() - 1;
        column = 1;
    }
    if (line < 0) return;
    SetCaret(line, column, false);
}

void CCostBookView::UpdateCaret()
{
    if (!m_caretEnabled) return;
    CParagraph* paragraph = GetLineParagraph(m_caretLine);
    const CostBookLine* record = GetLine(m_caretLine);
    if (!paragraph || !record) return;
    int32_t height = record->height;
    if (paragraph->GetType() != 0) {
        CSize extent;
        height = paragraph->GetExtent(extent, m_layoutFlags).cy;
    }
    m_caretHeight = TwipsToPixelsY(height);
    m_window.PlaceCaretBar(m_caretX, m_caretY, m_caretHeight);
}

void CCostBookView::EnsureVisible(int32_t line, int32_t column)
{
    const CostBookLine* record = GetLine(line);
    CParagraph* paragraph = GetLineParagraph(line);
    if (!record || !paragraph) return;
    // Sideways the view moves by just the missing distance, but up and down it moves by whole
    // lines, so a line's top always meets the window's top.
    const int32_t x = paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, column);
    const int32_t y = record->top;
    const CRect visible{m_scrollX + kVisibleMarginX, m_scrollY, m_scrollX + ClientWidthTwips() - kVisibleMarginX,
                        m_scrollY + ClientHeightTwips() - kVisibleMarginBottom};
    int32_t dx = 0;
    if (x < visible.left)
        dx = x - visible.left;
    else if (x > visible.right)
        dx = x - visible.right;
    int32_t newTop = m_topLine;
    if (y < visible.top) {
        newTop = line;
    } else if (y > visible.bottom) {
        // Moves at least one line height. With the offset at 0, the lower limit at 2760 and a
        // caret line of height 240 at 2880, the target is max(120, 240) = 240, and the line
        // starting there becomes the top.
        const int32_t target = m_scrollY + std::max(y - visible.bottom, record->height);
        newTop = GetLineCount() - 1;
        for (int32_t i = m_topLine; i < GetLineCount(); ++i)
            if (m_lines[static_cast<size_t>(i)].top >= target) {
                newTop = i;
                break;
            }
    }
    if (dx != 0) {
        m_scrollX = std::max(0, m_scrollX + dx);
        m_window.Invalidate(true);
        m_window.SetTitleOrigin(m_scrollX);
    }
    if (newTop != m_topLine) ScrollToLine(newTop);
}

CostBookCell CCostBookView::PositionFromPoint(int32_t xTwips, int32_t yTwips) const
{
    int32_t found = 0;
    for (int32_t line = 0; line < GetLineCount(); ++line) {
        if (m_lines[static_cast<size_t>(line)].top > yTwips) break;
        found = line;
    }
    CostBookCell cell{found, 0};
    const CostBookLine* record = GetLine(found);
    if (CParagraph* paragraph = GetLineParagraph(found))
        cell.column = paragraph->CharFromX(&InfoDC(), record->lineInParagraph, m_layoutFlags, xTwips);
    return cell;
}

CostBookCell CCostBookView::CellFromClient(int32_t xPixels, int32_t yPixels) const
{
    return PositionFromPoint(PixelsToTwipsX(xPixels) + m_scrollX, PixelsToTwipsY(yPixels) + m_scrollY);
}

CTextPosition CCostBookView::MakeTextPosition(int32_t line, int32_t column) const
{
    // Holds both the document position and the table line; ShiftLines has to correct the line when
    // pages come and go.
    const CostBookLine* record = GetLine(line);
    return CTextPosition(&m_doc, record ? record->position : nullptr, record ? record->lineInParagraph : 0, line,
                         column, m_layoutFlags);
}

int CCostBookView::GetCurrentParagraphType() const
{
    const CParagraph* paragraph = GetCurrentParagraph();
    return paragraph ? paragraph->GetType() : -1;
}

void CCostBookView::SaveCaretHint(CCaretHint& hint)
{
    hint.line = m_caretLine;
    hint.column = m_caretColumn;
    hint.offset = 0;
    hint.view = this;
}

void CCostBookView::RestoreCaretHint(const CCaretHint& hint)
{
    // A hint saved by another view holds that view's line numbers, which do not apply here.
    if (hint.view != this) return;
    // The text may be shorter than when the hint was saved; PlaceCaret then finds the nearest
    // place without scrolling.
    if (hint.line < 0 || hint.line >= GetLineCount()) {
        PlaceCaret(hint.line, hint.column);
        return;
    }
    SetCaret(hint.line, hint.column, true);
}

// ---- selection ----

void CCostBookView::InvalidateLines(int32_t first, int32_t last)
{
    if (first > last) std::swap(first, last);
    // Cut to the lines on screen at the last draw; a range wholly outside them repaints nothing.
    first = std::max(first, m_topLine);
    last = std::min(last, m_lastDrawnLine);
    if (first > last || !GetLine(first) || !GetLine(last)) return;
    const int32_t top = GetLine(first)->top - m_scrollY;
    const int32_t bottom = LineBottom(last) - m_scrollY;
    // The extra pixel at the bottom makes up for rounding from twips.
    m_window.InvalidatePixels(CRect{0, TwipsToPixelsY(top), m_window.GetClientPixels().cx, TwipsToPixelsY(bottom) + 1},
                              false);
}

void CCostBookView::InvalidateSelection()
{
    InvalidateLines(m_selection.GetStart().m_line, m_selection.GetStop().m_line);
}

void CCostBookView::ClearSelection()
{
    // Must come before the clearing, because the lines to repaint are read from the selection.
    if (HasSelection() && m_highlight) InvalidateSelection();
    m_selection.Clear();
    m_selectionStart = {m_caretLine, m_caretColumn};
}

void CCostBookView::ExtendSelectionTo(const CTextPosition& position)
{
    m_window.HideCaretBar();
    if (!m_highlight) {
        m_highlight = true;
        if (HasSelection()) InvalidateSelection();
    }
    if (!position.m_document) return;
    const int32_t previous =
        m_selection.Exists() && !m_selection.IsEmpty() ? m_selection.GetEnd().m_line : m_selection.GetAnchor().m_line;
    CSelectionRange copy = m_selection;
    copy.SetEnd(position);
    InvalidateLines(previous, position.m_line);
    m_selection = copy;
    const CTextPosition& lower = m_selection.GetStart();
    m_selectionStart = {lower.m_line, lower.m_offset};
    m_window.UpdateWindow();
}

void CCostBookView::SelectCurrentItem()
{
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record) return;
    const int32_t first = m_caretLine - record->lineInParagraph;
    int32_t last = first;
    while (last + 1 < GetLineCount() && m_lines[static_cast<size_t>(last + 1)].position == record->position) ++last;
    // A Long text line goes with the cost line it describes (and any Long lines between).
    if (CostBookItemTakesNextCostLine(GetLineParagraph(first))) {
        int32_t line = last + 1;
        while (line < GetLineCount()) {
            CParagraph* next = GetLineParagraph(line);
            if (!next) break;
            int32_t end = line;
            while (end + 1 < GetLineCount() && m_lines[static_cast<size_t>(end + 1)].position == m_lines[static_cast<size_t>(line)].position) ++end;
            if (ParagraphTypeIsCost(next->GetType())) {
                last = end;
                break;
            }
            // Something else stands before any cost line, so last is still the end of the caret's
            // own paragraph and only that is selected.
            if (!CostBookItemTakesNextCostLine(next)) break;
            line = end + 1;
        }
    }
    ClearSelection();
    m_selection.Begin(MakeTextPosition(first, 0));
    m_selection.Finish(MakeTextPosition(last, LineLength(last)));
    m_selectionStart = {first, 0};
    m_highlight = true;
    InvalidateLines(first, last);
    m_window.HideCaretBar();
}

// ---- keyboard ----

void CCostBookView::RefuseMove()
{
    if (m_beep) m_window.Beep();
}

void CCostBookView::HoldCacheAround(int direction)
{
    // Lets the document load or drop pages around the text in view after a caret move. Line
    // numbers may shift in the process, so callers do this as their last step.
    const uint32_t first = m_doc.GetFirstLoadedPageNumber(), last = m_doc.GetLastLoadedPageNumber();
    const uint32_t page = first == last ? first : PageOfLine(m_topLine);
    m_doc.RebuildPages(page, direction, CCostBookDoc::kSendHint);
}

bool CCostBookView::MoveDown()
{
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* paragraph = GetLineParagraph(m_caretLine);
    if (!record || !paragraph || m_caretLine >= GetLineCount() - 1) {
        RefuseMove();
        return false;
    }
    int32_t target = m_caretLine + 1;
    // A paragraph type that does not word-wrap is one stop for the caret, so its remaining lines
    // are passed over.
    if (!ParagraphTypeWordWraps(paragraph->GetType()))
        while (target < GetLineCount() && m_lines[static_cast<size_t>(target)].position == record->position) ++target;
    if (target >= GetLineCount()) {
        RefuseMove();
        return false;
    }
    SetCaret(target, std::min(m_caretColumn, LineLength(target)), true);
    HoldCacheAround(CCostBookDoc::kForward);
    return true;
}

bool CCostBookView::MoveUp()
{
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* paragraph = GetLineParagraph(m_caretLine);
    if (!record || !paragraph) {
        RefuseMove();
        return false;
    }
    int32_t target = m_caretLine - 1;
    if (!ParagraphTypeWordWraps(paragraph->GetType())) target = m_caretLine - record->lineInParagraph - 1;
    if (target < 0) {
        RefuseMove();
        return false;
    }
    SetCaret(target, std::min(m_caretColumn, LineLength(target)), true);
    HoldCacheAround(CCostBookDoc::kBackward);
    return true;
}

bool CCostBookView::MoveRight()
{
    const int32_t length = LineLength(m_caretLine);
    // An empty line has no column to step to, so the caret moves down as with the arrow key.
    if (length == 0) return MoveDown();
    if (m_caretColumn < length) return SetCaret(m_caretLine, m_caretColumn + 1, true);
    if (m_caretLine + 1 < GetLineCount()) return SetCaret(m_caretLine + 1, 0, true);
    RefuseMove();
    return false;
}

void CCostBookView::OnKeyDown(int key, bool shift, bool control)
{
    // Handling a key can update the window and bring up messages; a key arriving meanwhile is
    // dropped. The Busy object resets the flag on each way out, including the early returns.
    if (g_keyBusy) return;
    struct Busy {
        Busy() { g_keyBusy = true; }
        ~Busy() { g_keyBusy = false; }
    } busy;

    if (control && key == VK_TAB) {
        m_window.ActivateNextChild();
        return;
    }
    // A quick range test; the switch below then lets through only the keys that move the caret,
    // plus F8, so that other keys leave the selection untouched.
    if (key < VK_ESCAPE || key > VK_F8) return;
    switch (key) {
    case VK_ESCAPE:
        m_window.OpenViewMenu();
        return;
    case VK_INSERT:
        m_window.ToggleInsertMode();
        return;
    case VK_DELETE:
        DeleteAtCaret();
        return;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_F8:
        break;
    default:
        return;
    }
    // The anchor has to be set before the caret moves, and the selection is extended to the new
    // caret place at the very end. Without Shift, a moving key drops the selection first.
    if (!shift) {
        if (HasSelection()) ClearSelection();
    } else if (!m_selection.IsExtending()) {
        m_selection.Clear();
        m_selection.Begin(MakeTextPosition(m_caretLine, m_caretColumn));
    }
    switch (key) {
    case VK_HOME:
        SetCaret(m_caretLine, 0, true);
        break;
    case VK_END:
        SetCaret(m_caretLine, LineLength(m_caretLine), true);
        break;
    case VK_LEFT:
        if (m_caretColumn > 0)
            SetCaret(m_caretLine, m_caretColumn - 1, true);
        else if (m_caretLine > 0)
            SetCaret(m_caretLine - 1, LineLength(m_caretLine - 1), true);
        else
            RefuseMove();
        break;
    case VK_RIGHT:
        MoveRight();
        break;
    case VK_DOWN:
        MoveDown();
        break;
    case VK_UP:
        MoveUp();
        break;
    case VK_PRIOR:
        // The caret is set before the scroll because PageUpTopLine depends on the present top
        // line; asked afterwards, it would name a line one page further up.
        SetCaret(PageUpTopLine(), m_caretColumn, false);
        OnVScroll(SB_PAGEUP, 0);
        break;
    case VK_NEXT: {
        // The last visible line is the one the scroll below makes the top, so the caret lands on
        // the new top line.
        const int32_t target = std::min(m_lastVisibleLine, GetLineCount() - 1);
        SetCaret(target, std::min(m_caretColumn, LineLength(target)), false);
        OnVScroll(SB_PAGEDOWN, 0);
        break;
    }
    default:
        break;
    }
    if (shift) ExtendSelectionTo(MakeTextPosition(m_caretLine, m_caretColumn));
}

// ---- mouse ----

const CStyleLink* CCostBookView::LinkAtCell(const CostBookCell& cell) const
{
    const CostBookLine* record = GetLine(cell.line);
    const CParagraph* paragraph = GetLineParagraph(cell.line);
    if (!record || !paragraph) return nullptr;
    int offset = 0;
    // In type 0 text a link covers a run of characters, so the offset counts from the paragraph's
    // start: the line's start plus the column. Other types are asked at offset 0 wherever the
    // point is.
    if (paragraph->GetType() == 0) offset = paragraph->GetLineStart(record->lineInParagraph, m_layoutFlags) + cell.column;
    return GetLinkAt(*paragraph, offset);
}

void CCostBookView::OnLButtonDown(int32_t x, int32_t y)
{
    const CostBookCell cell = CellFromClient(x, y);
    // A press inside the selection begins a drag. If nothing was dropped it counts as a plain
    // click, which clears the selection and sets the caret; the mouse is not captured in either
    // case.
    if (HasSelection() && m_selection.Contains(cell.line, cell.column)) {
        const auto result = m_window.DragSelection(m_selection, m_layoutFlags);
        if (result != CCostBookViewWindow::DragResult::dropped) {
            ClearSelection();
            SetCaret(cell.line, cell.column, true);
        }
        return;
    }
    if (!SetCaret(cell.line, cell.column, true)) {
        m_window.Beep();
        return;
    }
    m_window.CaptureMouse();
    m_captured = true;
    ClearSelection();
    m_selection.Begin(MakeTextPosition(cell.line, cell.column));
    // Remembered so that OnLButtonUp follows a link only when press and release hit the same one.
    m_pressedLink = LinkAtCell(cell);
}

std::string CCostBookView::WordAtPoint(int32_t x, int32_t y, bool select, CRect* rect, const char* wordChars,
                                       int32_t* startOut, int32_t* endOut)
{
    const CostBookCell cell = CellFromClient(x, y);
    const CostBookLine* record = GetLine(cell.line);
    CParagraph* paragraph = GetLineParagraph(cell.line);
    if (!record || !paragraph) return {};
    const std::string text = paragraph->GetOutputLineText(record->lineInParagraph, m_layoutFlags, 0);
    int start = 0, end = 0;
    std::string word = ExtractWordFromStringAtPoint(text.c_str(), cell.column, start, end, wordChars);
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    // In table twips, without the scroll offset taken off; OnMouseMove subtracts it before
    // converting to pixels.
    if (rect)
        *rect = CRect{paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, start), record->top,
                      paragraph->XFromChar(&InfoDC(), record->lineInParagraph, m_layoutFlags, end),
                      record->top + record->height};
    if (select && !word.empty()) {
        ClearSelection();
        m_selection.Begin(MakeTextPosition(cell.line, start));
        m_selection.Finish(MakeTextPosition(cell.line, end));
        m_selectionStart = {cell.line, start};
        m_highlight = true;
        InvalidateLines(cell.line, cell.line);
        m_window.HideCaretBar();
    }
    return word;
}

std::string CCostBookView::CraftCodeAtPoint(int32_t x, int32_t y, CRect* rect)
{
    const CostBookCell cell = CellFromClient(x, y);
    const CParagraph* paragraph = GetLineParagraph(cell.line);
    if (!paragraph || !ParagraphTypeIsCost(paragraph->GetType())) return {};
    const ParaParseStruct* costs = paragraph->GetCostRecord();
    if (!costs || costs->CraftCode.empty()) return {};
    std::string word = WordAtPoint(x, y, false, rect, kCraftWordChars);
    // The word under the point must be the craft code of this very cost line, so the same letters
    // elsewhere do not bring up a tip. The rectangle may be filled even when the result is empty.
    return word == costs->CraftCode ? word : std::string();
}

std::string CCostBookView::CraftTipText(const std::string& code)
{
    // A code that the lookup does not know is shown as its own description with a rate of zero.
    LaborRecord record;
    std::string description = code;
    double rate = 0.0;
    if (m_window.LookupCraft(code, record)) {
        description = record.description;
        rate = record.rate;
    }
    CCurrency money(rate);
    return description + " ($" + money.Format(2, true, false, true) + "/hr)";
}

void CCostBookView::OnMouseMove(int32_t x, int32_t y)
{
    const CostBookCell cell = CellFromClient(x, y);
    // While the button is held, the selection follows the mouse and no cursor or tip work is done.
    if (m_captured) {
        SetCaret(cell.line, cell.column, true);
        m_window.HideCaretBar();
        ExtendSelectionTo(MakeTextPosition(cell.line, cell.column));
        return;
    }
    CostBookCursor cursor = CostBookCursor::ibeam;
    bool craft = false;
    // Tested in order of precedence: the selection, which can be dragged, then a link, then a
    // craft code; plain text gets the text cursor.
    if (HasSelection() && m_selection.Contains(cell.line, cell.column)) {
        cursor = CostBookCursor::arrow;
    } else if (LinkAtCell(cell)) {
        cursor = CostBookCursor::link;
    } else {
        CRect rect;
        std::string code = CraftCodeAtPoint(x, y, &rect);
        if (!code.empty()) {
            craft = true;
            cursor = CostBookCursor::arrow;
            const CRect pixels{TwipsToPixelsX(rect.left - m_scrollX), TwipsToPixelsY(rect.top - m_scrollY),
                               TwipsToPixelsX(rect.right - m_scrollX), TwipsToPixelsY(rect.bottom - m_scrollY)};
            // The tip is set again only for another code or place. Scrolling changes the pixel
            // rectangle, so it counts as another place too.
            if (code != m_craftTipCode || !(pixels == m_craftTipRect)) {
                m_craftTipCode = code;
                m_craftTipRect = pixels;
                m_window.SetCraftTip(pixels, CraftTipText(code));
            }
        }
    }
    if (!craft && !m_craftTipCode.empty()) {
        m_craftTipCode.clear();
        m_craftTipRect = CRect{};
        m_window.RemoveCraftTip();
    }
    m_cursor = cursor;
    m_window.SetCursorKind(cursor);
}

void CCostBookView::ActivateLink(const CStyleLink& link)
{
    std::optional<std::string> target = ResolveCostBookLink(link.target, m_doc.GetPathName());
    // Validity is judged on the link as written, while the local test and the opening use the
    // resolved target. A target off this machine is opened only after ConfirmWebConnect agrees.
    if (!target || !IsValidLink(link.target)) {
        m_window.Beep();
        return;
    }
    if (!IsLocalMachineLink(*target) && !DocumentServices().ConfirmWebConnect()) return;
    if (!m_window.OpenLink(*target)) m_window.Beep();
}

void CCostBookView::OnLButtonUp(int32_t x, int32_t y)
{
    const CostBookCell cell = CellFromClient(x, y);
    // Without a capture the press began a drag or failed, so there is no selection to finish here.
    if (m_captured) {
        m_selection.Finish(MakeTextPosition(cell.line, cell.column));
        m_captured = false;
        m_window.ReleaseMouse();
        if (HasSelection()) {
            const CTextPosition& lower = m_selection.GetStart();
            m_selectionStart = {lower.m_line, lower.m_offset};
        }
    }
    const CStyleLink* link = LinkAtCell(cell);
    // The same link run under the button at press and release; its style stays put meanwhile.
    if (link && m_pressedLink == link) ActivateLink(*link);
    m_pressedLink = nullptr;
    if (!HasSelection()) {
        UpdateCaret();
    } else {
        // After a selection the caret is kept at its lower end, without scrolling and with the bar
        // hidden by SetCaret.
        const CTextPosition& lower = m_selection.GetStart();
        SetCaret(lower.m_line, lower.m_offset, false);
    }
}

void CCostBookView::OnLButtonDblClk(int32_t x, int32_t y) { WordAtPoint(x, y, true, nullptr, nullptr); }

void CCostBookView::OnContextMenu(int32_t x, int32_t y)
{
    m_window.ActivateFrame();
    // Coordinates of -1, -1 mean the menu was asked for from the keyboard, so it opens at the
    // caret. A click moves the caret only when nothing is selected, which leaves a selection ready
    // for the menu's commands.
    if (x == -1 && y == -1) {
        x = m_caretX;
        y = m_caretY;
    } else if (!HasSelection()) {
        const CostBookCell cell = CellFromClient(x, y);
        SetCaret(cell.line, cell.column, true);
    }
    m_window.PopupEditMenu(x, y);
}

void CCostBookView::OnSetFocus()
{
    m_highlight = true;
    // The selection is repainted because it may have been hidden when the focus was lost.
    if (HasSelection())
        InvalidateSelection();
    else
        UpdateCaret();
    GiveFramePageFields();
    if (m_picture)
        m_picture->SetVisible(true);
    else
        UpdatePicture();
}

void CCostBookView::OnKillFocus(bool toPicture)
{
    // Focus passing to the picture popup itself must not hide it.
    if (m_picture && !toPicture) m_picture->SetVisible(false);
    m_window.HideCaretBar();
    if (!m_hideSelection) return;
    if (HasSelection()) InvalidateSelection();
    // The selection itself stays; only its marking goes until the focus returns.
    m_highlight = false;
}

int CostBookFrameIconId(const std::string& path)
{
    // A book without a path or a readable header gets the default icon.
    if (path.empty()) return kCostBookIconDefault;
    std::unique_ptr<CCostbookHeader> header = CCostBookDoc::ReadCostBookHeader(path);
    if (!header) return kCostBookIconDefault;
    std::string icon = header->Book().GetIcon();
    // The field may carry padding, so the name is cut at the first null character.
    icon.erase(std::find(icon.begin(), icon.end(), '\0'), icon.end());
    return CostBookIconId(icon);
}

bool CEnterPageDlg::OnOK(const std::string& text)
{
    uint32_t value = 0;
    // from_chars does not skip blanks, so leading spaces and tabs are passed over here. Reading
    // stops at the first character that is not a digit, so "12 a" gives 12, while "-3", empty text
    // or a number too large for 32 bits is refused.
    const char* begin = text.data();
    while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    const bool number = ec == std::errc() && end != begin;
    if (number && value >= m_lowest && value <= m_highest) {
        m_page = value;
        return true;
    }
    PrintFMessageBox(IDS_PAGE_OUT_OF_RANGE, platform::ui::MB_OK, static_cast<int>(m_lowest), static_cast<int>(m_highest));
    // After a refused entry the highest page is kept as the dialog's value.
    m_page = m_highest;
    return false;
}
