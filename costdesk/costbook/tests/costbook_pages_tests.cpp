// The costbook page cache: the window around a requested page with its hints, empty pages,
// the plug-in stamp, page titles, read failures and damaged books; and finding books by code.
#include "CostBookTestSupport.h"
#include "CostbookDocumentFuzz.h"
#include "CostbookDocumentSeeds.h"

namespace {

// An inclusive range of page numbers: {2, 4} is three pages, last - first + 1.
struct Window {
    uint32_t first, last;
};

class PageCacheTest : public CostBookTest {
protected:
    // Opens pages first..last (each a page paragraph and two lines); empty pages hold only their
    // page paragraph.
    void Open(uint32_t first, uint32_t last, std::set<uint32_t> emptyPages = {})
    {
        writer = Book(first, last);
        // Cutting a page to its first record leaves just the page paragraph, which is what the
        // cache treats as empty.
        for (auto& page : writer.pages)
            if (emptyPages.count(page.number)) page.records.resize(1);
        ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "pages.cbk")));
        // The view starts observing only after the open, so hints sent while opening are not in
        // its list.
        doc.AddObserver(&view);
    }
    Window Loaded() const { return {doc.GetFirstLoadedPageNumber(), doc.GetLastLoadedPageNumber()}; }
    // The page number at each page start held, in order (a page's records end with the next
    // page's page paragraph, which the view hides).
    std::vector<int> PagesHeld()
    {
        std::vector<int> pages;
        // An empty page has a null start; it is skipped here, so the result can be shorter than
        // the loaded window.
        for (POSITION start : doc.GetPageStarts())
            if (start) pages.push_back(static_cast<int>(doc.GetPageNumberAt(start)));
        return pages;
    }

    // Kept as a member because tests look up firstRecordOfPage in it after the book has been
    // saved.
    CTestCostbookWriter writer;
    CountingCostBookDoc doc;
    HintView view;
};

// The first five fields are the same for every hint expected here; the rest describe the move.
// Going from {1, 3} to {2, 4} drops one page in front, adds one at the back and leaves three
// loaded. A full reload reports zero for all four counts even though the pages differ.
void ExpectHint(const CCostBookHint& h, Window before, Window after, int droppedFront, int addedFront, int droppedBack,
                int addedBack, int full)
{
    EXPECT_EQ(h.m_active, 1);
    EXPECT_EQ(h.m_second, 0);
    EXPECT_EQ(h.m_layoutRequest, 1);
    EXPECT_EQ(h.m_pagesChanged, 1);
    EXPECT_EQ(h.m_erase, 1);
    EXPECT_EQ(h.m_oldFirstPage, static_cast<int32_t>(before.first));
    EXPECT_EQ(h.m_oldLastPage, static_cast<int32_t>(before.last));
    EXPECT_EQ(h.m_newFirstPage, static_cast<int32_t>(after.first));
    EXPECT_EQ(h.m_newLastPage, static_cast<int32_t>(after.last));
    EXPECT_EQ(h.m_droppedAtFront, droppedFront);
    EXPECT_EQ(h.m_addedAtFront, addedFront);
    EXPECT_EQ(h.m_droppedAtBack, droppedBack);
    EXPECT_EQ(h.m_addedAtBack, addedBack);
    EXPECT_EQ(h.m_loadedPages, static_cast<int32_t>(after.last - after.first + 1));
    EXPECT_EQ(h.m_fullReload, full);
}

TEST_F(PageCacheTest, TheWindowMovesPageByPageOrIsRebuilt)
{
    Open(1, 10);
    ASSERT_EQ(Loaded().first, 1u); // opened at FIRSTPAGE, widened to 3 pages
    ASSERT_EQ(Loaded().last, 3u);
    EXPECT_EQ(PagesHeld(), (std::vector<int>{1, 2, 3}));

    // The cases depend on their order: each starts from the window the one before it left, as when
    // {3, ...} moves {1, 3} to {2, 4} and the next case moves it back.
    struct Case {
        uint32_t page;
        int direction, flags;
        BOOL result;
        Window after;
        int droppedFront, addedFront, droppedBack, addedBack, full;
    } cases[] = {
        {2, 1, 2, FALSE, {1, 3}, 0, 0, 0, 0, 0},  // strictly inside: nothing
        {3, 1, 2, TRUE, {2, 4}, 1, 0, 0, 1, 0},   // the last page is not inside: one page on
        {2, 0, 2, TRUE, {1, 3}, 0, 1, 1, 0, 0},   // the first page is not inside: one page back
        {9, 2, 2, TRUE, {8, 10}, 0, 0, 0, 0, 1},  // a jump near the end: pushed back to end on the last page
        {10, 2, 3, TRUE, {8, 10}, 0, 0, 0, 0, 1}, // forced
        {5, 2, 2, TRUE, {4, 6}, 0, 0, 0, 0, 1},   // a jump elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Window before = Loaded();
        // Cleared for each case, so that exactly one hint, or none, can be put down to this call.
        view.hints.clear();
        EXPECT_EQ(doc.RebuildPages(c.page, c.direction, c.flags), c.result);
        EXPECT_EQ(Loaded().first, c.after.first);
        EXPECT_EQ(Loaded().last, c.after.last);
        std::vector<int> expected;
        for (uint32_t p = c.after.first; p <= c.after.last; ++p) expected.push_back(static_cast<int>(p));
        EXPECT_EQ(PagesHeld(), expected);
        if (!c.result) {
            // FALSE means the window did not change, so the view must not be told anything.
            EXPECT_TRUE(view.hints.empty());
            continue;
        }
        ASSERT_EQ(view.hints.size(), 1u);
        ExpectHint(view.hints[0], before, c.after, c.droppedFront, c.addedFront, c.droppedBack, c.addedBack, c.full);
    }
}

TEST_F(PageCacheTest, AWindowLargerThanTheCacheShrinksToIt)
{
    for (int cache : {5, 3, 4}) {
        SCOPED_TRACE(cache);
        // The size is written before the document is constructed and opened, so this document
        // works with it. Each size gets a fresh document.
        profile.WriteProfileInt("Costbook Options", "PageCacheSize", cache);
        CountingCostBookDoc grown;
        auto book = Book(1, 10);
        ASSERT_TRUE(grown.OnOpenDocument(Save(book, "g.cbk")));
        // Loading on while keeping the start grows the window past the cache.
        ASSERT_TRUE(grown.LoadNextPage());
        ASSERT_TRUE(grown.LoadNextPage());
        // Makes sure the window really is larger than the cache, since the shrinking below would
        // otherwise prove nothing.
        ASSERT_GT(grown.GetLastLoadedPageNumber() - grown.GetFirstLoadedPageNumber() + 1, static_cast<uint32_t>(cache));
        grown.RebuildPages(2, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
        // The window around page 2 starts at page 1 and holds as many pages as the cache: a cache
        // of 5 gives 1 to 5.
        EXPECT_EQ(grown.GetFirstLoadedPageNumber(), 1u);
        EXPECT_EQ(grown.GetLastLoadedPageNumber(), static_cast<uint32_t>(cache));
        grown.OnCloseDocument();
    }
}

TEST_F(PageCacheTest, ABookShorterThanTheWindowKeepsItsWindowInside)
{
    Open(1, 2);
    EXPECT_EQ(Loaded().first, 1u);
    EXPECT_EQ(Loaded().last, 2u);
    EXPECT_EQ(doc.GetPageStarts().size(), 2u);
    EXPECT_TRUE(doc.IsLastPageLoaded());
    // With the book's last page loaded there is nothing to add, and the call says so by returning
    // false.
    EXPECT_FALSE(doc.LoadNextPage());
    // Even a forced jump to the last page must not reach beyond page 2 or lose page 1.
    doc.RebuildPages(2, CCostBookDoc::kJump, CCostBookDoc::kForceReload | CCostBookDoc::kSendHint);
    EXPECT_EQ(Loaded().last, 2u);
    EXPECT_EQ(PagesHeld(), (std::vector<int>{1, 2}));
}

TEST_F(PageCacheTest, AFullReloadPastTheEndIsShiftedBackAtMostToThePageBeforeItsStart)
{
    Open(1, 10);
    struct Case {
        uint32_t first, last;
        Window loaded;
    } cases[] = {{8, 12, {6, 10}}, {2, 13, {1, 10}}, {4, 6, {4, 6}}};
    // A range past page 10 moves back as a whole: 8 to 12 is two too far and becomes 6 to 10,
    // still five pages. For 2 to 13 the shift would go below page 1, so it stops there and gives 1
    // to 10. A range inside the book, 4 to 6, stays as asked.
    for (const Case& c : cases) {
        doc.ReloadPageRange(c.first, c.last);
        EXPECT_EQ(Loaded().first, c.loaded.first);
        EXPECT_EQ(Loaded().last, c.loaded.last);
        EXPECT_EQ(doc.GetPageStarts().size(), c.loaded.last - c.loaded.first + 1);
    }
}

TEST_F(PageCacheTest, AnEmptyPageIsReadOnceAndTheWindowReachesPastIt)
{
    Open(1, 8, {4});
    // The number of the page's first record, which is the key under which the document counts its
    // seeks.
    const uint32_t page4 = writer.firstRecordOfPage[4];
    doc.RebuildPages(5, CCostBookDoc::kJump, CCostBookDoc::kSendHint);
    // Page 4 shows nothing, so the window holds page 3 as well.
    EXPECT_EQ(Loaded().first, 3u);
    ASSERT_GE(doc.GetPageStarts().size(), 2u);
    // The starts run parallel to the window: index 0 is page 3 and index 1 is the empty page 4,
    // which keeps its place with a null start.
    EXPECT_EQ(doc.GetPageStarts()[1], nullptr);
    EXPECT_NE(doc.GetPageStarts()[0], nullptr);
    ASSERT_TRUE(doc.GetEmptyPageMap().count(4));
    EXPECT_TRUE(doc.GetEmptyPageMap().at(4));
    EXPECT_EQ(doc.seeks[page4], 1);

    // These reloads go to page 4 and around it several times, yet its seek count must stay at 1:
    // the empty page map answers instead of the file.
    for (uint32_t page : {1u, 4u, 7u, 4u, 2u}) doc.RebuildPages(page, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
    EXPECT_TRUE(doc.IsPageEmpty(4, false, false));
    EXPECT_EQ(doc.seeks[page4], 1);
    EXPECT_TRUE(doc.IsPageEmpty(99, true, true)); // unknown, known-only: the default
    // The second argument is the answer for a page not yet judged, and the third forbids reading
    // it to find out. So 98 gives false where 99 gave true.
    EXPECT_FALSE(doc.IsPageEmpty(98, true, false));
}

TEST_F(PageCacheTest, ChangedEditionOptionsJudgePagesAgain)
{
    Open(1, 6, {2});
    ASSERT_GE(doc.GetEmptyPageMap().size(), 3u);
    const uint32_t page2 = writer.firstRecordOfPage[2];
    CParagraphList list;
    doc.LoadPage(5, list, true); // same options: the map stays
    // LoadPage fills a list that belongs to the caller, who has to hand the paragraphs back
    // through FreePageParagraphs.
    doc.FreePageParagraphs(list);
    EXPECT_GE(doc.GetEmptyPageMap().size(), 3u);

    SetMachine("Settings", "ShowKestrelUnavailableMarkers", 1);
    doc.LoadPage(5, list, true);
    doc.FreePageParagraphs(list);
    // The changed option empties the map, and only page 5, just loaded, has been judged since.
    EXPECT_EQ(doc.GetEmptyPageMap().size(), 1u);
    EXPECT_TRUE(doc.GetEditionOptions().showUnavailableMarkers);
    EXPECT_TRUE(doc.IsPageEmpty(2, false, false));
    // One read from opening the book and one from the question above, which had to judge page 2
    // anew.
    EXPECT_EQ(doc.seeks[page2], 2);
}

TEST_F(PageCacheTest, LoadingShowsItsStatusAndPlacesThePageInOrder)
{
    Open(1, 6);
    // Cleared so that the comparison below sees only the texts of this one load.
    services.statusTexts.clear();
    const size_t before = static_cast<size_t>(doc.GetParagraphs().GetCount());
    POSITION first = doc.LoadAndInsertPage(5, false);
    EXPECT_EQ(services.statusTexts, (std::vector<std::string>{"Loading Page 5...Please Wait", "For Help, press F1"}));
    // With append cleared the page goes before the paragraphs held, in its own order.
    ASSERT_EQ(first, doc.GetHeadPosition());
    std::vector<std::string> texts;
    POSITION p = first;
    // Page 5 brings four paragraphs: its page paragraph, its two lines and the page paragraph of
    // page 6, which ends its records. That is also why the count grows by 4.
    for (int i = 0; i < 4; ++i) texts.push_back(doc.GetNext(p)->GetText());
    EXPECT_EQ(texts, (std::vector<std::string>{"5", "Page 5 line 1", "Page 5 line 2", "6"}));
    EXPECT_EQ(static_cast<size_t>(doc.GetParagraphs().GetCount()), before + 4);
    // The wait state entered for loading must be left again, or the depth would stay above zero.
    EXPECT_EQ(services.GetWaitDepth(), 0);
}

TEST_F(PageCacheTest, ThePlugInIsStampedOnEveryLineOfTwoClassesAndOnKeyedLinesOfOthers)
{
    const CLSID stampAll = CCostBookDoc::kStampAllClasses[0];
    struct Case {
        CLSID id;
        bool keyedStamped, plainStamped;
    } cases[] = {{stampAll, true, true}, {CCostBookDoc::kStampAllClasses[1], true, true},
                 {kOtherPlugin, true, false}, {CLSID{}, false, false}};
    // One keyed and one plain line are added to the first page of a book whose header carries the
    // class id. The two listed classes mark both lines, another class only the keyed one, and a
    // null id neither.
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::GuidToString(c.id));
        auto book = Book(1, 3);
        book.pages[0].records.push_back({0, "TEXT[MATKEY(1-2-3)]", "keyed"});
        book.pages[0].records.push_back({0, "TEXT[Bold(*)]", "plain"});
        book.header.SetMatrixId(c.id);
        CCostBookDoc stamped;
        ASSERT_TRUE(stamped.OnOpenDocument(Save(book, "s.cbk")));
        for (POSITION p = stamped.GetHeadPosition(); p;) {
            CParagraph* paragraph = stamped.GetNext(p);
            const bool keyed = paragraph->GetText() == "keyed", plain = paragraph->GetText() == "plain";
            if (!keyed && !plain) continue;
            ASSERT_NE(paragraph->GetAttributes(), nullptr);
            // An unstamped paragraph could hold a null id and so equal the null case; the IsNull
            // test keeps that from counting as a stamp.
            EXPECT_EQ(paragraph->GetAttributes()->GetMatrixId() == c.id && !c.id.IsNull(),
                      keyed ? c.keyedStamped : c.plainStamped);
            EXPECT_EQ(paragraph->GetOwner(), &stamped);
        }
        stamped.OnCloseDocument();
    }
}

TEST_F(PageCacheTest, ABadRecordGivesErrorAsTitleAndMessage177)
{
    writer = Book(1, 5);
    // Index 3 is page 4, and record 1 follows its page paragraph. The open still succeeds because
    // the first window, pages 1 to 3, reads no further than that page paragraph.
    writer.pages[3].records[1].type = 10; // page 4: a type code no paragraph kind has
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "bad.cbk")));
    EXPECT_EQ(doc.GetPageTitle(2), "2");
    EXPECT_EQ(doc.GetPageTitle(0), "Error");   // a page that never appeared
    EXPECT_EQ(doc.GetPageTitle(400), "Error"); // outside the book
    // Forgets earlier prompts, so the single message counted below comes from this load.
    prompt.Clear();
    CParagraphList list;
    doc.LoadPage(4, list, true);
    EXPECT_EQ(Asked(IDS_COSTBOOK_PAGE_CORRUPT), 1);
    EXPECT_EQ(list.GetCount(), 1); // the page paragraph read before the bad record
    EXPECT_FALSE(doc.IsLoading());
    // A page that failed to load is not recorded as empty or as filled.
    EXPECT_EQ(doc.GetEmptyPageMap().count(4), 0u);
    doc.FreePageParagraphs(list);
}

TEST_F(PageCacheTest, TheVisibleRangeKnowsItsPages)
{
    Open(1, 6);
    POSITION first = doc.GetHeadPosition();
    // GetNext returns the page paragraph and moves the position on, leaving first at the line
    // after it.
    doc.GetNext(first); // a line of page 1
    POSITION last = doc.GetParagraphs().GetTailPosition();
    doc.SetVisibleRange(first, last);
    EXPECT_EQ(doc.GetFirstVisiblePage(), 1u);
    EXPECT_EQ(doc.GetLastVisiblePage(), 4u); // the last page's records end with the next page's
    doc.SetVisibleRange(nullptr, nullptr);
    EXPECT_EQ(doc.GetFirstVisiblePage(), 1u);
}

// Damaged books open or fail cleanly, and every page of those that open can be shown.
TEST_F(PageCacheTest, DamagedBooksAreReadWithinTheFile)
{
    std::vector<std::function<void(CTestCostbookWriter&)>> damage = {
        [](CTestCostbookWriter& w) { w.truncateAt = 600; },
        [](CTestCostbookWriter& w) { w.truncateAt = 420; },
        [](CTestCostbookWriter& w) { w.recordCount = 2; },
        [](CTestCostbookWriter& w) { w.pageCount = 2; },
        [](CTestCostbookWriter& w) { w.laborCount = 100000; },
        [](CTestCostbookWriter& w) { w.laborOffset = 3; },
        [](CTestCostbookWriter& w) { w.extensionSizeDots = true; },
        [](CTestCostbookWriter& w) { w.pageFileOnly = true; },
        [](CTestCostbookWriter& w) { w.encipher = true; },
        [](CTestCostbookWriter& w) { w.pages.erase(w.pages.begin() + 2); },
        [](CTestCostbookWriter& w) { std::swap(w.pages[1], w.pages[3]); },
    };
    // Counts the books that open. A refusal is a valid outcome for any one of them, but if too
    // many were refused the page loop would hardly be tested.
    int opened = 0;
    for (size_t i = 0; i < damage.size(); ++i) {
        SCOPED_TRACE(i);
        auto book = Book(1, 6);
        // A labor table is present so that the damage to its count and offset has something to act
        // on.
        book.labor = {{"CA", "Carpenter", 10000}};
        damage[i](book);
        CCostBookDoc damaged;
        if (!damaged.OnOpenDocument(Save(book, "d" + std::to_string(i) + ".cbk"))) continue;
        ++opened;
        // Runs from 0 to one past the last page, so both ends are tried with a number just outside
        // the book.
        for (uint32_t page = 0; page <= damaged.GetLastPage() + 1; ++page) {
            damaged.RebuildPages(page, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
            damaged.GetPageTitle(page);
        }
        EXPECT_FALSE(damaged.IsLoading());
        damaged.OnCloseDocument();
    }
    EXPECT_GE(opened, 5);
}

// ---- finding books by code ----

TEST_F(CostBookTest, BooksAreFoundByCodeInTheFoldersInOrderEachOnce)
{
    std::filesystem::create_directories(folder / "ref");
    std::filesystem::create_directories(folder / "program");
    // The search must pass over this directory although its name ends like that of a book.
    std::filesystem::create_directories(folder / "ref" / "y.cbk"); // a folder named like a book
    auto book = Book(1, 2);
    book.header.Book().SetBookCode(5150);
    book.header.SetLongTitle("Found On Disk");
    book.header.SetFamily(42);
    book.header.SetYear(2030);
    // The upper-case extension shows that file names are matched without regard to case.
    ASSERT_TRUE(book.Save(Path("ref/X.CBK")));
    ASSERT_TRUE(book.Save(Path("program/Other.cbk")));

    services.m_defaultCostBookPath = Path("ref/default.cbk");
    const std::string reference = Path("ref/estimate.est");
    const std::vector<std::string> folders = CostBookSearchFolders(reference);
    // The default book and the reference file are both in ref, which is listed once, so there are
    // three folders and not four.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], std::filesystem::current_path().string() + "/");
    EXPECT_EQ(folders[1], Path("ref/"));
    EXPECT_EQ(folders[2], services.programFolder);

    std::string found;
    ASSERT_TRUE(FindCostBookByCode(found, 5150, reference));
    // Both folders hold a book with code 5150; ref is earlier in the search order and wins.
    EXPECT_EQ(found, Path("ref/X.CBK"));
    // With no default book and a reference file elsewhere, ref is no longer searched, so the copy
    // in the program folder is found.
    services.m_defaultCostBookPath.clear();
    ASSERT_TRUE(FindCostBookByCode(found, 5150, Path("elsewhere/e.est")));
    EXPECT_EQ(found, Path("program/Other.cbk"));
    EXPECT_FALSE(FindCostBookByCode(found, 5151, reference));
    EXPECT_FALSE(FindCostBookInFolder(found, "", 5150));

    ICostbookLocator* previous = SetCostbookLocator(&CostBookLocator());
    const CostbookTitleRecord* title = GetCostbookTitle(5150, reference);
    // The locator is shared state and goes back before the assertion, which could end the test.
    // The title record is read after the swap, so it must not depend on the locator staying set.
    SetCostbookLocator(previous);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->title, "Found On Disk");
    EXPECT_EQ(title->familyCode, 42);
    EXPECT_EQ(title->editionYear, 2030);
}

} // namespace

// The fuzz entry over its seeds, cut short and with bytes changed.
TEST(CostBookFuzzReplay, SeedsOpenAndDamagedOnesAreReadWithinTheFile)
{
    for (const std::vector<uint8_t>& seed : CostbookDocumentSeeds()) {
        EXPECT_GE(FuzzCostbookDocument(seed.data(), seed.size()), 3);
        // Tries prefixes from zero bytes up in steps of 13. The result is ignored, as a cut book
        // may be refused; what matters is that reading it ends normally.
        for (size_t n = 0; n < seed.size(); n += 13) FuzzCostbookDocument(seed.data(), n);
        std::vector<uint8_t> changed = seed;
        // The changes add up, since the copy is not reset: the third run has bytes 180, 209 and
        // 238 altered. XOR with a non-zero value changes the byte whatever it held.
        for (size_t at = 180; at < changed.size(); at += 29) {
            changed[at] ^= 0x5A;
            FuzzCostbookDocument(changed.data(), changed.size());
        }
    }
}
