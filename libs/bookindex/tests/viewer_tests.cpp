#include "libs/bookindex/IndexViewer.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace bookindex_test;
using BookIndex::CBrowseEntry;
using BookIndex::CIndexEntry;
using BookIndex::CIndexViewer;

namespace {

// A small costbook index, written through the creation exports.
//   keyword lines (line index): 0 a:b/s  1 black iron  2 black steel pipe  3 copper pipe
//   4 gate valve  5 pipe/s  6 pipe/b  7 Pipe fittings  8 steel beam  9 steel pipe
//   10 steel, black pipe  11 valve/s  12 valve/b  13 zinc strip
void FillBook(DWORD h)
{
    AddBookmarkID(h, "steel pipe", 1, 10);
    AddBookmarkID(h, "copper pipe", 2, 11);
    AddBookmarkID(h, "Pipe fittings", 3, 12);
    AddBookmarkID(h, "pipe", 4, 13);
    AddBookmarkID(h, "black steel pipe", 5, 14);
    AddBookmarkID(h, "steel, black pipe", 6, 15);
    AddBookmarkID(h, "black iron", 7, 16);
    AddBookmarkID(h, "valve", 8, 17);
    AddBookmarkID(h, "gate valve", 8, 18);
    AddBookmarkID(h, "zinc strip", 10, 22);
    AddBookmarkID(h, "steel beam", 11, 23);
    AddSku(h, "pipe", 44, 20);
    AddSku(h, "a:b", 9000, 21);
    AddSku(h, "valve", 8, 30); // SKU 8 and bookmark 8 are one id
    SetUserData(h, "a:b", true, 2);
}

struct Row {
    unsigned long id;
    int hits;
    int score;
};

std::vector<Row> Rows(CIndexViewer& v)
{
    std::vector<Row> rows;
    for (int i = 0; i < v.GetFinalResultSize(); ++i) {
        EXPECT_EQ(v.MoveToIndexEntry(i), S_OK);
        CIndexEntry e = v.GetCurrentIndexEntry();
        rows.push_back({e.GetIdValue(), e.GetHitCount(), e.GetScore()});
    }
    return rows;
}

std::string Ids(CIndexViewer& v)
{
    std::string out;
    for (const Row& r : Rows(v)) out += (out.empty() ? "" : " ") + std::to_string(r.id);
    return out;
}

bool operator==(const Row& a, const Row& b) { return a.id == b.id && a.hits == b.hits && a.score == b.score; }

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viewer.OpenIndex(BuildIndex(dir, "book.idx", FillBook)), S_OK); }
    std::string Find(const std::string& query, int mode = 0)
    {
        EXPECT_EQ(viewer.Search(query, nullptr, 0, mode), S_OK) << query;
        return Ids(viewer);
    }
    std::string Keyword() { return viewer.GetCurrentBrowseEntry().GetKeyword(); }

    TempDir dir;
    CIndexViewer viewer;
};

TEST_F(ViewerTest, QueriesReachKeywordsByPrefixAndWords)
{
    struct Case {
        const char* query;
        int mode;
        const char* ids;
    };
    const Case cases[] = {
        {"pipe", 0, "1 2 3 4 5 6 44"},       // keywords beginning with it, and later words
        {"PIPE", 0, "1 2 3 4 5 6 44"},
        {"pipes", 0, ""},                    // does not reach "pipe"
        {"fittings", 0, "3"},                // a later word, through its word line
        {"fit", 0, "3"},
        {"+steel +pipe", 0, "1 5 6"},        // "steel beam" (11) lacks pipe and is removed
        {"steel pipe", 1, "1 5 6"},
        {"pipe -copper", 0, "1 3 4 5 6 44"},
        {"-pipe", 0, ""},
        {"+nothing pipe", 0, ""},
        {"\"black steel\"", 0, "5"},         // "steel, black pipe" does not hold the phrase
        {"black steel", 2, "5"},
        {"pipe -\"black steel\"", 0, "1 2 3 4 6 44"}, // only the phrase's ids are excluded
        {"a:b", 0, "9000"},                  // ':' matches the stored form
        {"A:", 0, "9000"},
        {"iron zinc", 0, "7 10"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Find(c.query, c.mode), c.ids) << c.query << " mode " << c.mode;
}

TEST_F(ViewerTest, RankingAndScores)
{
    ASSERT_EQ(viewer.Search("+pipe steel black", nullptr, 0, 0), S_OK);
    const std::vector<Row> expected = {{5, 3, 100}, {6, 3, 100}, {1, 2, 66}, {2, 1, 33},
                                       {3, 1, 33},  {4, 1, 33},  {44, 1, 33}};
    EXPECT_EQ(Rows(viewer), expected);
    EXPECT_EQ(viewer.GetResultCount(), 7);
    EXPECT_GE(viewer.GetSearchTime(), 0);
    EXPECT_GT(viewer.GetLinesScanned(), 0);

    // Equal hit counts come in ascending id order; one term reaching an id through two
    // keywords (and its SKU line) counts once and lists both keywords.
    ASSERT_EQ(viewer.Search("valve", nullptr, 0, 0), S_OK);
    ASSERT_EQ(viewer.GetFinalResultSize(), 1);
    viewer.MoveToIndexEntry(0);
    CIndexEntry e = viewer.GetCurrentIndexEntry();
    EXPECT_EQ(e.GetIdValue(), 8u);
    EXPECT_EQ(e.GetHitCount(), 1);
    EXPECT_EQ(e.GetKeywordCount(), 2);
    std::string keyword, pages;
    unsigned long offset = 0;
    ASSERT_EQ(e.GetFirstKeyword(keyword, offset), S_OK);
    EXPECT_EQ(keyword, "gate valve");
    ASSERT_EQ(e.GetNextKeyword(keyword, offset), S_OK);
    EXPECT_EQ(keyword, "valve");
    e.GetPageSetString(pages);
    EXPECT_EQ(pages, "17-18, 30"); // SKU 8 and bookmark 8 share one record
    EXPECT_FALSE(e.IsSkuNumber()); // the flag of the last line merged
    CBrowseEntry line = viewer.GetBrowseEntryFromIndexKeyword(e, 1);
    EXPECT_EQ(line.GetKeyword(), "valve");
    EXPECT_EQ(line.GetEntryFileAddress(), offset);
    EXPECT_FALSE(viewer.GetBrowseEntryFromIndexKeyword(e, 2).IsValid());

    ASSERT_EQ(viewer.Search("a:b", nullptr, 0, 0), S_OK);
    viewer.MoveToIndexEntry(0);
    e = viewer.GetCurrentIndexEntry();
    EXPECT_TRUE(e.IsSkuNumber());
    ASSERT_EQ(e.GetKeyword(0, keyword, offset), S_OK);
    EXPECT_EQ(keyword, "a:b"); // reported with ':'
}

bool RefuseSkus(unsigned long, long) { return false; }
long g_seenContext = 0;
bool RefuseSku44(unsigned long id, long context)
{
    g_seenContext = context;
    return id != 44;
}

TEST_F(ViewerTest, FilterAndSharedIdSpace)
{
    ASSERT_EQ(viewer.Search("pipe", RefuseSku44, 77, 0), S_OK);
    EXPECT_EQ(Ids(viewer), "1 2 3 4 5 6");
    EXPECT_EQ(g_seenContext, 77);
    // Refusing SKU 8 also removes bookmark 8: both are the same id.
    ASSERT_EQ(viewer.Search("valve", RefuseSkus, 0, 0), S_OK);
    EXPECT_EQ(Ids(viewer), "");
}

TEST_F(ViewerTest, MaxResultSizeAndStatistics)
{
    EXPECT_EQ(viewer.GetSearchTime(), -1);
    EXPECT_EQ(viewer.GetLinesScanned(), -1);
    EXPECT_EQ(viewer.GetResultCount(), -1);
    EXPECT_EQ(viewer.GetFinalResultSize(), 0);
    EXPECT_FALSE(viewer.GetCurrentIndexEntry().IsValidEntry());

    EXPECT_EQ(viewer.SetMaxResultSize(5001), E_INVALIDARG);
    EXPECT_EQ(viewer.SetMaxResultSize(-1), E_INVALIDARG);
    EXPECT_EQ(viewer.SetMaxResultSize(5000), S_OK);
    EXPECT_EQ(viewer.SetMaxResultSize(0), S_OK);
    ASSERT_EQ(viewer.Search("pipe", nullptr, 0, 0), S_OK);
    EXPECT_EQ(viewer.GetFinalResultSize(), 0);
    EXPECT_EQ(viewer.GetResultCount(), 7);
    EXPECT_FALSE(viewer.GetCurrentIndexEntry().IsValidEntry());

    EXPECT_EQ(viewer.SetMaxResultSize(3), S_OK);
    EXPECT_EQ(Find("pipe"), "1 2 3");
    EXPECT_EQ(viewer.GetResultCount(), 7);

    EXPECT_EQ(Find("-pipe"), "");
    EXPECT_EQ(viewer.GetResultCount(), 0);
    // A required term without matches stops the search before the optional terms.
    ASSERT_EQ(viewer.Search("+nothing pipe steel", nullptr, 0, 0), S_OK);
    EXPECT_EQ(viewer.GetLinesScanned(), 1);

    EXPECT_EQ(viewer.ClearSearchResults(), S_OK);
    EXPECT_EQ(viewer.GetResultCount(), -1);
    EXPECT_EQ(viewer.GetFinalResultSize(), 0);
    EXPECT_EQ(viewer.MoveNextIndexEntry(), E_POINTER);
}

TEST_F(ViewerTest, ResultCursor)
{
    ASSERT_EQ(viewer.Search("pipe", nullptr, 0, 0), S_OK);
    const int count = viewer.GetFinalResultSize();
    ASSERT_EQ(count, 7);
    EXPECT_EQ(viewer.GetCurrentIndexEntry().GetIdValue(), 1u);
    EXPECT_EQ(viewer.MovePreviousIndexEntry(), E_POINTER);
    EXPECT_EQ(viewer.MoveNextIndexEntry(), S_OK);
    EXPECT_EQ(viewer.GetCurrentIndexEntry().GetIdValue(), 2u);
    EXPECT_EQ(viewer.MovePreviousIndexEntry(), E_POINTER); // on the first result all the same
    EXPECT_EQ(viewer.GetCurrentIndexEntry().GetIdValue(), 1u);

    EXPECT_EQ(viewer.MoveToIndexEntry(count + 1), E_INVALIDARG);
    EXPECT_EQ(viewer.MoveToIndexEntry(-1), E_INVALIDARG);
    EXPECT_EQ(viewer.MoveToIndexEntry(count), S_OK);
    EXPECT_FALSE(viewer.GetCurrentIndexEntry().IsValidEntry());
    EXPECT_EQ(viewer.MoveNextIndexEntry(), E_POINTER);
    EXPECT_EQ(viewer.MoveToIndexEntry(count - 2), S_OK);
    EXPECT_EQ(viewer.MoveNextIndexEntry(), S_OK);
    EXPECT_EQ(viewer.MoveNextIndexEntry(), E_POINTER);
    EXPECT_EQ(viewer.ResetIndexPosition(), S_OK);
    EXPECT_EQ(viewer.GetCurrentIndexEntry().GetIdValue(), 1u);

    CIndexEntry e = viewer.GetCurrentIndexEntry();
    std::string pages;
    e.GetPageSetString(pages);
    EXPECT_EQ(pages, "10");
    unsigned long page = 0;
    int mark = 0;
    EXPECT_EQ(e.GetFirstPage(page, mark), S_OK);
    EXPECT_EQ(page, 10u);
    EXPECT_EQ(e.GetNextPage(page, mark), E_POINTER);
}

TEST_F(ViewerTest, BrowseCursor)
{
    EXPECT_EQ(viewer.GetBrowseRecordCount(), 12u);
    EXPECT_EQ(Keyword(), "a:b"); // unpositioned: the first keyword
    unsigned long user = 0;
    EXPECT_EQ(viewer.GetCurrentBrowseEntry().GetUserData(user), S_OK);
    EXPECT_EQ(user, 2u);

    // Every browse index leads to its own record and back.
    std::set<std::string> seen;
    for (int b = 0; b < 12; ++b) {
        ASSERT_EQ(viewer.SetBrowserAddressIndex(b), S_OK) << b;
        EXPECT_EQ(viewer.GetCurrentBrowseEntryIndex(), static_cast<unsigned long>(b));
        seen.insert(Keyword());
    }
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(viewer.SetBrowserAddressIndex(12), E_INVALIDARG);
    EXPECT_EQ(viewer.SetBrowserAddressIndex(-1), E_INVALIDARG);

    // A keyword on two lines is one record holding the ids of both.
    ASSERT_EQ(viewer.SetBrowserAddressIndex(4), S_OK);
    EXPECT_EQ(Keyword(), "gate valve");
    ASSERT_EQ(viewer.MoveNextBrowseEntry(), S_OK);
    CBrowseEntry pipe = viewer.GetCurrentBrowseEntry();
    EXPECT_EQ(pipe.GetKeyword(), "pipe");
    EXPECT_EQ(pipe.GetIDCount(), 2);
    unsigned long id = 0;
    ASSERT_EQ(pipe.GetID(0, id), S_OK);
    EXPECT_EQ(id, 4u);
    ASSERT_EQ(pipe.GetID(1, id), S_OK);
    EXPECT_EQ(id, 44u);
    std::string pages;
    EXPECT_EQ(pipe.GetPageSetString(pages), S_OK);
    EXPECT_EQ(pages, "20");
    EXPECT_TRUE(pipe.IsSku());
    const unsigned long pairStart = pipe.GetEntryFileAddress();
    ASSERT_EQ(viewer.MoveNextBrowseEntry(), S_OK); // skips the second line of the pair
    EXPECT_EQ(Keyword(), "Pipe fittings");
    ASSERT_EQ(viewer.MovePreviousBrowseEntry(), S_OK);
    EXPECT_EQ(Keyword(), "pipe");
    EXPECT_EQ(viewer.GetCurrentBrowseEntryIndex(), 5u);

    // The second line of a pair puts the cursor on the first.
    ASSERT_EQ(viewer.SetBrowserAddressIndex(6), S_OK); // browse 6 = line 7
    const unsigned long fittings = viewer.GetCurrentBrowseEntry().GetEntryFileAddress();
    BookIndex::CLineData probe;
    ASSERT_EQ(viewer.SetBrowserAddress(pairStart), S_OK);
    ASSERT_EQ(viewer.MoveNextBrowseEntry(), S_OK);
    EXPECT_EQ(viewer.GetCurrentBrowseEntry().GetEntryFileAddress(), fittings);
    // find the pair's second line: the keyword line just before "Pipe fittings"
    unsigned long second = 0;
    for (unsigned long o = fittings - 2; o > pairStart; --o) {
        if (viewer.SetBrowserAddress(o) == S_OK) {
            second = o;
            break;
        }
    }
    ASSERT_NE(second, 0u);
    EXPECT_EQ(viewer.GetCurrentBrowseEntry().GetEntryFileAddress(), pairStart);
    EXPECT_EQ(viewer.SetBrowserAddress(pairStart + 1), E_FAIL);

    ASSERT_EQ(viewer.SetBrowserAddressEnd(), S_OK);
    EXPECT_EQ(Keyword(), "zinc strip");
    EXPECT_EQ(viewer.MoveNextBrowseEntry(), E_FAIL);
    EXPECT_EQ(Keyword(), "zinc strip");
    ASSERT_EQ(viewer.SetBrowserAddressStart(), S_OK);
    EXPECT_EQ(viewer.MovePreviousBrowseEntry(), E_FAIL);
    EXPECT_EQ(Keyword(), "a:b");
}

TEST_F(ViewerTest, BrowseFind)
{
    struct Case {
        const char* text;
        const char* keyword;
        unsigned long index;
    };
    const Case cases[] = {
        {"pipe", "pipe", 5},
        {"PIPE F", "Pipe fittings", 6},
        {"fittings", "gate valve", 4}, // lands on the word line "fittings": the next keyword line
        {"a:b", "a:b", 0},
        {"c", "copper pipe", 3},
        {"valve", "valve", 10},
        {"zz", "zinc strip", 11},      // past every keyword: the last line
    };
    for (const auto& c : cases) {
        ASSERT_EQ(viewer.SetBrowserAddress_Find(c.text), S_OK) << c.text;
        EXPECT_EQ(Keyword(), c.keyword) << c.text;
        EXPECT_EQ(viewer.GetCurrentBrowseEntryIndex(), c.index) << c.text;
    }
}

TEST_F(ViewerTest, ClosedViewer)
{
    ASSERT_EQ(viewer.Search("pipe", nullptr, 0, 0), S_OK);
    ASSERT_EQ(viewer.CloseIndex(), S_OK);
    // Results stay readable after closing; reading lines does not.
    viewer.MoveToIndexEntry(0);
    CIndexEntry e = viewer.GetCurrentIndexEntry();
    EXPECT_EQ(e.GetIdValue(), 1u);
    EXPECT_FALSE(viewer.GetBrowseEntryFromIndexKeyword(e, 0).IsValid());
    EXPECT_EQ(viewer.Search("pipe", nullptr, 0, 0), E_HANDLE);
    EXPECT_FALSE(viewer.GetCurrentBrowseEntry().IsValid());
    EXPECT_NE(viewer.SetBrowserAddress_Find("pipe"), S_OK);
    EXPECT_EQ(viewer.TimeTest(10), 0u);
}

TEST_F(ViewerTest, TimeTestSteps) { EXPECT_LT(viewer.TimeTest(1000), 1000u); }

} // namespace

namespace {

// Random keywords written through the exports and read back through the viewer: every
// keyword is found by browsing with all its ids, and single-word keywords are found by search.
TEST(ViewerRoundTrip, RandomKeywords)
{
    std::mt19937 rng(424242);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    static const char alphabet[] = {'a', 'b', 'c', '1', '2', '\xE9', ' ', ':', '-', ';'};
    std::map<std::string, std::set<uint32_t>> expected; // keyword -> ids of its SKU and bookmark lines
    TempDir dir;
    const std::string path = BuildIndex(dir, "random.idx", [&](DWORD h) {
        for (int i = 0; i < 600; ++i) {
            std::string kw;
            const uint32_t length = pick(1, 9);
            while (kw.size() < length) kw += alphabet[pick(0, sizeof alphabet - 1)];
            if (kw[0] == ' ') kw[0] = 'a';
            const bool sku = pick(0, 3) == 0;
            const uint32_t id = pick(1, 400);
            const HRESULT hr = sku ? AddSku(h, kw, id, pick(0, 999)) : AddBookmarkID(h, kw, id, pick(0, 999));
            ASSERT_EQ(hr, S_OK) << kw;
            expected[kw].insert(id);
        }
    });
    CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex(path), S_OK);
    ASSERT_EQ(viewer.SetMaxResultSize(5000), S_OK);
    for (const auto& [keyword, ids] : expected) {
        ASSERT_EQ(viewer.SetBrowserAddress_Find(keyword), S_OK) << keyword;
        CBrowseEntry entry = viewer.GetCurrentBrowseEntry();
        ASSERT_EQ(entry.GetKeyword(), keyword);
        std::set<uint32_t> found;
        unsigned long id = 0;
        for (HRESULT hr = entry.GetFirstIdValue(id); hr == S_OK; hr = entry.GetNextIdValue(id))
            found.insert(static_cast<uint32_t>(id));
        EXPECT_EQ(found, ids) << keyword;

        if (keyword.find_first_of(" :-;") != std::string::npos) continue;
        ASSERT_EQ(viewer.Search(keyword, nullptr, 0, 0), S_OK);
        std::set<uint32_t> results;
        for (int i = 0; i < viewer.GetFinalResultSize(); ++i) {
            viewer.MoveToIndexEntry(i);
            results.insert(static_cast<uint32_t>(viewer.GetCurrentIndexEntry().GetIdValue()));
        }
        for (uint32_t want : ids) EXPECT_TRUE(results.count(want)) << keyword << " id " << want;
    }
}

} // namespace

namespace {

// A keyword whose SKU line and bookmark line are the last two lines of the index.
TEST(IndexViewer, PairAtTheEndStopsTheBrowseCursor)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "pair.idx", [](DWORD h) {
        AddBookmarkID(h, "alpha", 1, 1);
        AddBookmarkID(h, "beta", 2, 1);
        AddSku(h, "zinc", 3, 2);
        AddBookmarkID(h, "zinc", 4, 2);
    });
    CIndexViewer v;
    ASSERT_EQ(v.OpenIndex(path), S_OK);
    ASSERT_EQ(v.GetBrowseRecordCount(), 3u);
    ASSERT_EQ(v.SetBrowserAddressIndex(1), S_OK);
    EXPECT_EQ(v.MoveNextBrowseEntry(), S_OK);
    EXPECT_EQ(v.GetCurrentBrowseEntryIndex(), 2u);
    // The next line is the second of the pair and the last line: no further record.
    EXPECT_EQ(v.MoveNextBrowseEntry(), E_FAIL);
    EXPECT_EQ(v.GetCurrentBrowseEntryIndex(), 2u);
    CBrowseEntry entry = v.GetCurrentBrowseEntry();
    ASSERT_TRUE(entry.IsValid());
    EXPECT_EQ(entry.GetKeyword(), "zinc");
    EXPECT_EQ(entry.GetIDCount(), 2);
    EXPECT_EQ(v.MovePreviousBrowseEntry(), S_OK);
    EXPECT_EQ(entry.GetKeyword(), "zinc"); // the entry holds its own line data
    EXPECT_EQ(v.GetCurrentBrowseEntry().GetKeyword(), "beta");
}

// A term stops adding results at the end of the line that took it past 2500 new results; an
// excluded term and a second term are measured from where they start.
TEST(IndexViewer, TermStopsAfterTheLineThatPasses2500Results)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "cap.idx", [](DWORD h) {
        const char* lines[] = {"pipe a", "pipe b", "pipe c", "pipe d"};
        for (uint32_t line = 0; line < 4; ++line)
            for (uint32_t i = 1; i <= 1000; ++i) AddBookmarkID(h, lines[line], line * 1000 + i, 1);
        for (uint32_t i = 1; i <= 2600; ++i) AddBookmarkID(h, "tube", 10000 + i, 1);
        for (uint32_t i = 1; i <= 10; ++i) AddBookmarkID(h, "wire", 20000 + i, 1);
    });
    CIndexViewer v;
    ASSERT_EQ(v.OpenIndex(path), S_OK);
    ASSERT_EQ(v.Search("pipe", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 3000); // "pipe d" is not reached
    EXPECT_EQ(v.GetFinalResultSize(), 500);
    ASSERT_EQ(v.Search("tube", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 2600); // one line: merged whole
    ASSERT_EQ(v.Search("wire pipe", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 3010);
    ASSERT_EQ(v.Search("wire tube pipe", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 2600 + 3000 + 10);
    ASSERT_EQ(v.Search("wire -pipe", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 10);
    ASSERT_EQ(v.Search("\"pipe d\"", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 1000); // phrases have no cap
}

bool IsViewable(CIndexViewer& v, const std::string& term, unsigned long id)
{
    if (v.Search(term, nullptr, 0, 2) != S_OK || v.GetFinalResultSize() != 1) return false;
    return v.GetCurrentIndexEntry().GetIdValue() == id;
}

// Rewriting an index replaces the file: a viewer that has the old one open goes on reading it.
TEST(IndexViewer, RewriteWhileAViewerHasTheIndexOpen)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "book.idx", [](DWORD h) {
        for (uint32_t i = 1; i <= 300; ++i) AddBookmarkID(h, "old " + std::to_string(i) + " kw", i, i);
    });
    CIndexViewer before;
    ASSERT_EQ(before.OpenIndex(path), S_OK);
    ASSERT_TRUE(IsViewable(before, "old 17 kw", 17));

    // A smaller index over the same path, written while the file is open and mapped.
    BuildIndex(dir, "book.idx", [](DWORD h) { AddBookmarkID(h, "new", 5, 1); });
    EXPECT_TRUE(IsViewable(before, "old 299 kw", 299));
    EXPECT_EQ(before.SetBrowserAddressEnd(), S_OK);
    EXPECT_EQ(before.GetCurrentBrowseEntry().GetKeyword(), "old 99 kw");

    CIndexViewer after;
    ASSERT_EQ(after.OpenIndex(path), S_OK);
    EXPECT_TRUE(IsViewable(after, "new", 5));
    EXPECT_FALSE(IsViewable(after, "old", 17));
    EXPECT_TRUE(IsViewable(before, "old 1 kw", 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary left
}

} // namespace
