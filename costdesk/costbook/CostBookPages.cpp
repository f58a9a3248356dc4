// The costbook page cache: one page read into paragraphs (records, the plug-in stamp, the user
// costbook's changes, the store filter), the map of pages found empty, the choice of the window
// around a requested page and its shift page by page or rebuild, and the hint to the views.
//
// The window always lies within the first used page .. page count - 1, also in a book with fewer
// pages than the cache holds; pages are read through the container's spans and seeks, which
// never wrap and never read the header as a record.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace ui = platform::ui;

// When the header's matrix id equals either of these, LoadPage stamps that id on every costbook
// paragraph that has attributes; under another id it stamps only those whose attributes hold keys.
const CLSID CCostBookDoc::kStampAllClasses[2] = {
    {0xE83CCC2A, 0x7005, 0x497D, {0xAA, 0x0B, 0xCA, 0x15, 0xB9, 0x48, 0x0F, 0xBF}},
    {0xC0632791, 0xCCB2, 0x493F, {0x88, 0x2A, 0x41, 0xB3, 0x7C, 0x3A, 0x04, 0x71}},
};

uint32_t CCostBookDoc::GetLastPage() const
{
    // An empty index gives 0 instead of letting count - 1 wrap to the largest unsigned number, so
    // a result of 0 does not prove that page 0 exists.
    const uint32_t count = m_index.GetCount();
    return count == 0 ? 0 : count - 1;
}

uint32_t CCostBookDoc::GetFirstUsedPage() const
{
    try {
        return m_index.GetFirstUsed();
    } catch (const CUserException&) {
        return 0;
    }
}

bool CCostBookDoc::IsHeadingsOnly(const CParagraphList& list)
{
    // One paragraph of another type is enough to make the page worth showing. A list without
    // paragraphs also counts as headings only, which IsPageEmpty relies on after LoadPage has
    // freed an empty page.
    for (POSITION position = list.GetHeadPosition(); position;) {
        const int type = list.GetNext(position)->GetType();
        if (type != 1 && type != 2 && type != 3) return false;
    }
    return true;
}

void CCostBookDoc::ReleaseFromUserBook(CParagraph* paragraph)
{
    if (paragraph->IsContinuation() && m_attached && m_userBook) m_userBook->ReleaseParagraph(paragraph, false);
}

void CCostBookDoc::FreePageParagraphs(CParagraphList& list)
{
    // Each paragraph leaves the list and is released from the user costbook before it is deleted,
    // so neither is left holding a dead pointer. Nothing is written here.
    while (POSITION position = list.GetHeadPosition()) {
        CParagraph* paragraph = list.GetAt(position);
        list.RemoveAt(position);
        ReleaseFromUserBook(paragraph);
        delete paragraph;
    }
}

void CCostBookDoc::LoadPage(uint32_t page, CParagraphList& list, bool append)
{
    // The remembered verdicts depend on the filter, so they are dropped when the options report a
    // change. After that, a page already known to be empty is skipped without touching the file.
    if (m_editionOptions.Load()) m_emptyPages.clear();
    if (IsPageEmpty(page, true, false)) return;

    LoadingScope loading(*this);
    // Where the page's paragraphs go: the first to the tail (append) or the head, each later one
    // after the one before, so the page keeps its order either way.
    POSITION previous = nullptr;
    auto add = [&](CParagraph* paragraph) {
        // With append false and X already in the list, records A and B give A, B, X: only the
        // first goes to the head.
        previous = previous ? list.InsertAfter(previous, paragraph)
                            : (append ? list.AddTail(paragraph) : list.AddHead(paragraph));
    };
    const int64_t span = m_index.GetRecordSpan(page);
    try {
        if (span >= 0) {
            const uint32_t first = m_index.GetAt(page);
            // The span is the distance to the last record, not a count: first 120 with span 4
            // reads records 120 to 124, five in all. A negative span reads nothing.
            const uint32_t last = first + static_cast<uint32_t>(span);
            const CLSID& matrixId = GetCostbookHeader().GetMatrixId();
            const bool stampAll = matrixId == kStampAllClasses[0] || matrixId == kStampAllClasses[1];
            // One seek serves the whole page, since its records are read in sequence. It must come
            // before the archive is built, because the archive reads from the file's current
            // position.
            SeekRecord(first);
            CArchive ar(m_file.get(), CArchive::load, 128);
            for (uint32_t number = first; number <= last; ++number) {
                CCostBookRec record;
                record.Read(IsEnciphered(), ar);
                std::unique_ptr<CParagraph> paragraph(record.CreateParagraph(this));
                paragraph->SetRecordRef(number);
                if (const CParagraphAttributes* attributes = paragraph->GetAttributes()) {
                    if (stampAll || (!matrixId.IsNull() && attributes->HasAnyKeys())) {
                        CParagraphAttributes stamped = *attributes;
                        stamped.SetMatrixId(matrixId);
                        paragraph->SetAttributes(stamped);
                    }
                }
                paragraph->SetOwner(this);
                // The paragraph already has its record number, stamp and owner when the user
                // costbook sees it. A null result means there are no changes to merge, and the
                // paragraph is added as it is.
                CParagraphList* changes =
                    m_attached && m_userBook ? m_userBook->LoadRecordChanges(paragraph.get(), this) : nullptr;
                if (changes) {
                    // The list holds the costbook paragraph itself among the user's lines.
                    paragraph.release();
                    for (POSITION at = changes->GetHeadPosition(); at;) add(changes->GetNext(at));
                    // The paragraphs now belong to the page's list, so the carrier list is emptied
                    // without destroying them and then deleted itself.
                    changes->RemoveAll(false);
                    delete changes;
                } else {
                    add(paragraph.release());
                }
            }
            ar.Close();
        }
    } catch (const std::exception&) {
        // What was read stays; the page is not judged, so it is read again next time.
        ui::MessageBox(LoadDocumentString(IDS_COSTBOOK_PAGE_CORRUPT), {}, ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }

    bool empty = false;
    if (SkipAvailabilityFilter()) {
        empty = IsHeadingsOnly(list);
    } else {
        CMatrixHost* host = OpenMatrixHost();
        m_loadedZone = host ? host->GetDefaultZone() : 0;
        empty = ApplyAvailabilityFilter(list);
    }
    // The verdict covers the whole list and frees all of it, so callers must pass a list that is
    // empty at the start, as LoadAndInsertPage and IsPageEmpty do.
    if (empty) FreePageParagraphs(list);
    m_emptyPages[page] = empty;
}

bool CCostBookDoc::IsPageEmpty(uint32_t page, bool knownOnly, bool defaultValue)
{
    if (auto it = m_emptyPages.find(page); it != m_emptyPages.end()) return it->second;
    // LoadPage asks with knownOnly set, so this return also keeps the two methods from calling
    // each other without end.
    if (knownOnly) return defaultValue;
    CParagraphList list;
    // An unknown page is read in full just to be judged and then thrown away. LoadPage stores the
    // verdict, so the next question costs no read; after a failed read nothing is stored and
    // whatever was read decides.
    LoadPage(page, list, true);
    const bool empty = IsHeadingsOnly(list);
    FreePageParagraphs(list);
    return empty;
}

POSITION CCostBookDoc::LoadAndInsertPage(uint32_t page, bool append)
{
    CDocumentServices& services = DocumentServices();
    CWaitCursor wait;
    std::string status = LoadDocumentString(IDS_COSTBOOK_LOADING_PAGE);
    if (const size_t at = status.find("%d"); at != std::string::npos) status.replace(at, 2, std::to_string(page));
    services.SetStatusText(status);

    // The page is built in a list of its own because LoadPage may free everything in the list it
    // is given. The result is the position of the page's first paragraph, or null for an empty
    // page.
    CParagraphList loaded;
    LoadPage(page, loaded, append);
    POSITION first = nullptr, previous = nullptr;
    while (POSITION position = loaded.GetHeadPosition()) {
        CParagraph* paragraph = loaded.GetAt(position);
        loaded.RemoveAt(position);
        previous = previous ? m_paragraphs.InsertAfter(previous, paragraph)
                            : (append ? m_paragraphs.AddTail(paragraph) : m_paragraphs.AddHead(paragraph));
        if (!first) first = previous;
    }
    services.SetStatusText(LoadDocumentString(IDS_IDLE_STATUS));
    return first;
}

void CCostBookDoc::LoadPageRange(uint32_t first, uint32_t count)
{
    uint32_t last = count == 0 ? first : first + count - 1;
    const uint32_t lastPage = GetLastPage();
    // A range running past the end slides back with its length kept: last page 100, first 99,
    // count 5 gives last 103, shift 3, and so pages 96 to 100. If the shift exceeds first, the
    // range starts at page 1 at the lowest.
    if (last > lastPage) {
        uint32_t shift = last - lastPage;
        if (shift > first) shift = first == 0 ? 0 : first - 1;
        first -= shift;
        last = lastPage;
    }
    // Never before the first used page, whatever the shift left.
    first = std::max(first, GetFirstUsedPage());
    m_pageStarts.clear();
    if (count == 0 || first > last) {
        m_firstLoadedPage = first;
        m_lastLoadedPage = last;
        return;
    }
    // Entry i belongs to page first + i and stays null for an empty page. DropPage and
    // RebuildPages depend on this match. Pages are appended in rising order, so the paragraph list
    // must be empty beforehand.
    m_pageStarts.resize(last - first + 1, nullptr);
    for (uint32_t page = first; page <= last; ++page) m_pageStarts[page - first] = LoadAndInsertPage(page, true);
    m_firstLoadedPage = first;
    m_lastLoadedPage = last;
}

void CCostBookDoc::DropPage(uint32_t page)
{
    // Undo steps may refer to paragraphs that are about to be deleted, so they go first. The
    // caller must still remove the page's entry from m_pageStarts and move the window bound.
    EmptyUndoStack();
    if (page < m_firstLoadedPage || page - m_firstLoadedPage >= m_pageStarts.size()) return;
    const size_t index = page - m_firstLoadedPage;
    POSITION from = m_pageStarts[index];
    POSITION to = nullptr;
    // The page ends where the next page with paragraphs starts. With starts A, null, C, dropping
    // the first page removes everything from A up to C; if no later start exists, it removes up to
    // the end of the list.
    for (size_t i = index + 1; i < m_pageStarts.size() && !to; ++i) to = m_pageStarts[i];
    // Lists an earlier failed write kept are tried again first. A list that does not reach the
    // file now stays in memory with its changes, and the user hears of it once.
    bool failed = m_attached && m_userBook && !m_userBook->WritePendingRecordLists();
    uint32_t previousRecord = 0;
    for (POSITION position = from; position && position != to;) {
        POSITION here = position;
        CParagraph* paragraph = m_paragraphs.GetNext(position);
        // Paragraphs of one record stand next to each other, so comparing with the previous record
        // number handles each record's list once. This must happen before the delete, since the
        // calls need the paragraph.
        if (m_attached && m_userBook && paragraph->GetRecordRef() != previousRecord) {
            // A false result alone is no failure; it counts only if the record really has changes
            // that did not reach the file.
            if (!m_userBook->WriteRecordListOf(paragraph) && m_userBook->HasUnwrittenChanges(paragraph)) failed = true;
            m_userBook->DiscardRecordList(paragraph);
        }
        previousRecord = paragraph->GetRecordRef();
        m_paragraphs.RemoveAt(here);
        delete paragraph;
    }
    if (failed) m_userBook->ReportWriteFailure();
}

void CCostBookDoc::DiscardPages()
{
    m_pageStarts.clear();
    if (m_attached && m_userBook) {
        // The user's changes are written while the paragraphs still exist; DeleteAllParagraphs
        // comes last for that reason. The window bounds keep their old values until LoadPageRange
        // sets new ones.
        if (!m_userBook->WriteAllRecordLists()) m_userBook->ReportWriteFailure();
        m_userBook->FreeWrittenRecordLists();
    }
    DeleteAllParagraphs();
}

BOOL CCostBookDoc::ReloadPageRange(uint32_t first, uint32_t last)
{
    CWaitCursor wait;
    EmptyUndoStack();
    DiscardPages();
    // A last page below the first turns into a count of 0, which leaves the cache without pages.
    LoadPageRange(first, last >= first ? last - first + 1 : 0);
    return TRUE;
}

uint32_t CCostBookDoc::ComputeWindowStart(uint32_t page, uint32_t size)
{
    const uint32_t first = m_firstLoadedPage, last = m_lastLoadedPage;
    const uint32_t firstUsed = GetFirstUsedPage(), lastPage = GetLastPage(), pageCount = lastPage + 1;
    // A page strictly inside the window needs no move, nor does one on a window edge that is also
    // the edge of the book.
    if (first < page && page < last) return first;
    if (page == first && first == firstUsed) return first;
    if (page == last && last == lastPage) return first;

    uint32_t start = 0;
    // On a window edge the window moves by one page: with 10 to 14 loaded, asking for 10 starts at
    // 9 and asking for 14 starts at 11.
    if (page == first && first > firstUsed) {
        start = first - 1;
    } else if (page == last && last < lastPage) {
        start = first + 1;
    } else if (static_cast<uint64_t>(page) + size > lastPage) {
        // Near the end the last full window is taken: last page 99, size 5 and page 96 give start
        // 95. The sum in the test is 64-bit so that it cannot wrap.
        start = pageCount > size ? pageCount - size : 0;
        start = std::min(start, lastPage);
        start = std::max(start, firstUsed);
    } else {
        start = page > firstUsed ? page - 1 : firstUsed;
    }
    if (start <= firstUsed) return start;
    // Pages not yet judged count as empty here, so the start is accepted at once only when both
    // pages are known to have content.
    if (!IsPageEmpty(start, true, true) && !IsPageEmpty(page, true, true)) return start;

    // Reach back far enough to show one (or, when the page itself is empty, two) pages with
    // something on them before the requested page.
    CWaitCursor wait;
    int needed = IsPageEmpty(page, false, false) ? 2 : 1;
    // For page 50 with content, start 49 and pages 47 to 49 empty, the walk stops at 46 if that
    // has content. The first used page ends the search whatever was found.
    while (start > firstUsed) {
        if (!IsPageEmpty(start, false, false) && --needed == 0) break;
        --start;
    }
    return start;
}

void CCostBookDoc::ComputeWindow(uint32_t page, uint32_t size, int direction, bool keepStart, bool keepEnd,
                                 uint32_t& first, uint32_t& last)
{
    const uint32_t firstUsed = GetFirstUsedPage(), lastPage = GetLastPage();
    auto clamp = [&](uint64_t p) { return static_cast<uint32_t>(std::clamp<uint64_t>(p, firstUsed, lastPage)); };
    const uint32_t p = clamp(page);
    first = ComputeWindowStart(p, size);
    last = clamp(static_cast<uint64_t>(p) + 1);
    if (IsPageEmpty(last, true, true)) {
        CWaitCursor wait;
        // The window should reach a following page with content: for page 50 with 51 and 52 empty,
        // last becomes 53. If nothing follows up to the end of the book, last stays at 51.
        uint32_t q = last;
        while (q < lastPage && IsPageEmpty(q, false, false)) ++q;
        if (!IsPageEmpty(q, false, false)) last = q;
    }
    // Page number 0 means that no visible page is known. Going backward, the last visible page
    // stays loaded; going forward, the window does not grow at its front.
    if (m_firstVisiblePage != 0 && m_lastVisiblePage != 0) {
        if (direction == kBackward)
            last = clamp(std::max(last, m_lastVisiblePage));
        else if (direction == kForward)
            first = clamp(std::max(first, m_firstLoadedPage));
    }
    if (keepStart && first > m_firstLoadedPage) first = m_firstLoadedPage;
    if (keepEnd && last < m_lastLoadedPage) last = m_lastLoadedPage;
    // The size is a minimum: first 10, last 11 and size 5 extend to 14, while a window already
    // longer keeps its length.
    if (static_cast<uint64_t>(first) + size - 1 >= last) last = first + size - 1;
    // Within the book, also when it has fewer pages than the window: pushed back from the end.
    if (last > lastPage) {
        const uint32_t over = last - lastPage;
        // The inner difference is the room left above the first used page. With first used page 1,
        // first 2 and over 4, the start moves back by 1 only.
        first = first - std::min(over, first - std::min(first, firstUsed));
        last = lastPage;
    }
}

BOOL CCostBookDoc::RebuildPages(uint32_t page, int direction, int flags)
{
    // Only pages strictly inside the window return early. A page on its edge goes on, so that a
    // neighbour can be loaded.
    if (!(flags & kForceReload) && m_firstLoadedPage < page && page < m_lastLoadedPage) return FALSE;
    const bool hadWindow = !(m_firstLoadedPage == 0 && m_lastLoadedPage == 0);
    uint32_t size = hadWindow ? m_lastLoadedPage - m_firstLoadedPage + 1 : 0;
    // The old window's length is reused within limits: 40 to 60 is 21 pages and shrinks to 15 with
    // a cache size of 15. The inner max keeps the upper limit from falling below 3.
    size = std::clamp<uint32_t>(size, 3, static_cast<uint32_t>(std::max(3, DocumentServices().PageCacheSize())));

    CCostBookHint hint;
    hint.m_active = 1;
    hint.m_second = 0;
    hint.m_layoutRequest = 1;
    hint.m_pagesChanged = 1;
    hint.m_oldFirstPage = static_cast<int32_t>(m_firstLoadedPage);
    hint.m_oldLastPage = static_cast<int32_t>(m_lastLoadedPage);
    hint.m_erase = 1;

    uint32_t newFirst = 0, newLast = 0;
    ComputeWindow(page, size, direction, (flags & kKeepStart) != 0, (flags & kKeepEnd) != 0, newFirst, newLast);

    // Overlapping windows are shifted: from 10 to 14 to 12 to 16 drops 10 and 11 and loads 15 and
    // 16. The overlap guarantees that the drop loops leave at least one page.
    if (!(flags & kForceReload) && hadWindow && newFirst <= m_lastLoadedPage && newLast >= m_firstLoadedPage) {
        while (m_firstLoadedPage < newFirst) {
            // DropPage finds the page through m_firstLoadedPage and m_pageStarts, so both are
            // changed only after it returns.
            DropPage(m_firstLoadedPage);
            m_pageStarts.erase(m_pageStarts.begin());
            ++m_firstLoadedPage;
            ++hint.m_droppedAtFront;
        }
        while (newFirst < m_firstLoadedPage) {
            m_pageStarts.insert(m_pageStarts.begin(), LoadAndInsertPage(m_firstLoadedPage - 1, false));
            --m_firstLoadedPage;
            ++hint.m_addedAtFront;
        }
        while (m_lastLoadedPage > newLast) {
            DropPage(m_lastLoadedPage);
            m_pageStarts.pop_back();
            --m_lastLoadedPage;
            ++hint.m_droppedAtBack;
        }
        while (m_lastLoadedPage < newLast) {
            m_pageStarts.push_back(LoadAndInsertPage(m_lastLoadedPage + 1, true));
            ++m_lastLoadedPage;
            ++hint.m_addedAtBack;
        }
    } else {
        ReloadPageRange(newFirst, newLast);
        hint.m_fullReload = 1;
    }
    // The bounds are taken from the members, not from newFirst and newLast, because LoadPageRange
    // may have adjusted them.
    hint.m_newFirstPage = static_cast<int32_t>(m_firstLoadedPage);
    hint.m_newLastPage = static_cast<int32_t>(m_lastLoadedPage);
    hint.m_loadedPages = static_cast<int32_t>(m_pageStarts.size());
    if ((flags & kSendHint) && !AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, &hint);
    return TRUE;
}

bool CCostBookDoc::IsLastPageLoaded() const { return m_lastLoadedPage == GetLastPage(); }

bool CCostBookDoc::LoadNextPage()
{
    if (m_lastLoadedPage + 1 > GetLastPage()) return false;
    // Keeping the start makes the window grow at the back: 10 to 14 becomes 10 to 16 if page 16
    // exists and has content, so one call may load several pages.
    RebuildPages(m_lastLoadedPage + 1, kForward, kSendHint | kKeepStart);
    return true;
}

uint32_t CCostBookDoc::GetPageNumberAt(POSITION position) const
{
    if (!position) return 0;
    const auto* page = dynamic_cast<const CParagraphPT_PAGE*>(FindParagraphOfTypeBackward(position, 1));
    // Walks back to the nearest page paragraph. Without one, or with a number not above 0, the
    // result is 0, which ComputeWindow takes as unknown.
    return page && page->GetPageNumber() > 0 ? static_cast<uint32_t>(page->GetPageNumber()) : 0;
}

void CCostBookDoc::SetVisibleRange(POSITION first, POSITION last)
{
    m_firstVisible = first;
    m_lastVisible = last;
    // A null position leaves the last known page number in place, although the stored position
    // itself becomes null.
    if (first) m_firstVisiblePage = GetPageNumberAt(first);
    if (last) m_lastVisiblePage = GetPageNumberAt(last);
}

std::string CCostBookDoc::GetPageTitle(uint32_t page)
{
    try {
        // The title comes from the page's first record, read directly from the file; the cache,
        // the user costbook and the filter are not involved. A failed read yields a fixed text
        // instead of an exception.
        SeekRecord(m_index.GetAt(page));
        CArchive ar(m_file.get(), CArchive::load, 128);
        CCostBookRec record;
        record.Read(IsEnciphered(), ar);
        std::unique_ptr<CParagraph> paragraph(record.CreateParagraph(nullptr));
        return paragraph->GetExportText(0, 0);
    } catch (const std::exception&) {
        return "Error";
    }
}
