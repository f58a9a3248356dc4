/*
 * Writes small index files into a temporary directory and reads them back, through CIndexEngine
 * for offsets and line numbers and through CIndexViewer for searching and browsing. The damage
 * tests use ParseIndex to locate fields in a good file, change a copy of its bytes and expect an
 * error, either at open or when a search or browse step first reaches the damage. Other tests send
 * the same queries to several viewers with different histories, because a viewer keeps what it has
 * decoded and its answers must not depend on that.
 */
#include "libs/bookindex/IndexEngine.h"
#include "libs/bookindex/IndexViewer.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace bookindex_test;

namespace {

// Bundles an engine with the header values the tests need. Open has to succeed before Address or
// KeywordAt is used; until then the four numbers keep their zeros.
struct OpenEngine {
    CIndexEngine engine;
    uint32_t count = 0, start = 0, end = 0, browse = 0;
    HRESULT Open(const std::string& path)
    {
        HRESULT hr = engine.Open(path);
        if (FAILED(hr)) return hr;
        hr = engine.ReadHeader(count, start, end);
        // The browse count is asked for only once the header has been read; after a failure it
        // stays 0 and the caller gets the error code.
        if (SUCCEEDED(hr)) browse = engine.BrowseRecordCount();
        return hr;
    }
    uint32_t Address(uint32_t i)
    {
        uint32_t offset = 0;
        // ASSERT_EQ works only in functions returning void, so a failure here is recorded and the
        // test goes on with whatever offset holds, 0 if nothing was stored.
        EXPECT_EQ(engine.LineAddress(i, offset), S_OK);
        return offset;
    }
    std::string KeywordAt(uint32_t offset)
    {
        BookIndex::CLineData line;
        EXPECT_EQ(engine.ReadLine(offset, 0, line), S_OK);
        return line.m_keyword;
    }
};

TEST(IndexReader, BrowseAndLineIndexes)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "aabcc.idx", [](DWORD h) {
        AddSku(h, "a", 1, 1);
        AddBookmarkID(h, "a", 2, 1);
        AddBookmarkID(h, "b", 3, 1);
        AddSku(h, "c", 4, 1);
        AddBookmarkID(h, "c", 5, 1);
    });
    OpenEngine o;
    ASSERT_EQ(o.Open(path), S_OK);
    EXPECT_EQ(o.count, 5u);
    EXPECT_EQ(o.browse, 3u);
    const uint32_t browse[] = {0, 0, 1, 2, 2};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(o.engine.LineToBrowseIndex(i), browse[i]) << i;
    EXPECT_EQ(o.engine.BrowseToLineIndex(0), 0u);
    EXPECT_EQ(o.engine.BrowseToLineIndex(1), 2u);
    EXPECT_EQ(o.engine.BrowseToLineIndex(2), 3u);
    EXPECT_TRUE(o.engine.IsRepeatedLine(1));
    EXPECT_TRUE(o.engine.IsRepeatedLine(4));
    EXPECT_FALSE(o.engine.IsRepeatedLine(3));
    uint32_t offset = 0;
    // Valid line numbers run from 0 to 4, so 5 is the first one refused.
    EXPECT_EQ(o.engine.LineAddress(5, offset), E_INVALIDARG);
    EXPECT_EQ(o.engine.RangeEndOffset(), o.start - 1);
}

TEST(IndexReader, RepetitionIsCaseSensitive)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "pipe.idx", [](DWORD h) {
        AddSku(h, "Pipe", 10, 1);
        AddBookmarkID(h, "pipe", 11, 1);
        AddBookmarkID(h, "zinc", 12, 1);
    });
    OpenEngine o;
    ASSERT_EQ(o.Open(path), S_OK);
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.browse, 3u); // no repeated lines: indexes coincide
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(o.engine.LineToBrowseIndex(i), i);
        EXPECT_EQ(o.engine.BrowseToLineIndex(i), i);
    }
}

TEST(IndexReader, LinesAndSteps)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "steps.idx", [](DWORD h) {
        AddBookmarkID(h, "copper pipe", 1, 1);
        AddBookmarkID(h, "elbow fittings", 2, 1); // word line "fittings" lies between two keyword lines
        AddBookmarkID(h, "gate", 3, 1);
    });
    OpenEngine o;
    ASSERT_EQ(o.Open(path), S_OK);
    // The count covers keyword lines only; the word line "fittings" is in the file but is not
    // numbered. The Address calls below need all three numbers to exist.
    ASSERT_EQ(o.count, 3u);
    const uint32_t l0 = o.Address(0), l1 = o.Address(1), l2 = o.Address(2);
    EXPECT_EQ(o.KeywordAt(l1), "elbow fittings");
    // A keyword starts 8 bytes into its line, so offset 9 falls on the second letter of "elbow".
    // ReadLine finds the line around an offset, not just one that starts there.
    EXPECT_EQ(o.KeywordAt(l1 + 9), "elbow fittings"); // from inside the line
    // The word line ends in CR LF right before l2, so l2 - 3 is its last byte before the CR and l2
    // - 1 is its LF.
    EXPECT_EQ(o.KeywordAt(l2 - 3), "fittings");        // inside the word line before it
    EXPECT_EQ(o.KeywordAt(l2 - 1), "gate");            // a line's LF counts to the next line

    uint32_t next = 0, index = 0;
    ASSERT_EQ(o.engine.NextKeywordLine(l0, next), S_OK);
    EXPECT_EQ(next, l1);
    ASSERT_EQ(o.engine.NextKeywordLine(l1, next), S_OK);
    EXPECT_EQ(next, l2); // the word line is stepped over
    // Stepping past either end of the file gives E_POINTER, which is how a caller walking the
    // lines learns that it is done.
    EXPECT_EQ(o.engine.NextKeywordLine(l2, next), E_POINTER);
    ASSERT_EQ(o.engine.PreviousKeywordLine(l2, next), S_OK);
    EXPECT_EQ(next, l1);
    EXPECT_EQ(o.engine.PreviousKeywordLine(l0, next), E_POINTER);
    EXPECT_TRUE(o.engine.IsWordLine(l2 - 23)); // "fittings": 8 + 8 + 5 + 2 bytes
    EXPECT_FALSE(o.engine.IsWordLine(l1));
    EXPECT_FALSE(o.engine.IsWordLine(o.start + 2)); // outside the line area

    EXPECT_EQ(o.engine.LineIndexOf(l2, index), S_OK);
    EXPECT_EQ(index, 2u);
    // Unlike ReadLine, LineIndexOf accepts only the exact start of a keyword line; one byte
    // further in it fails.
    EXPECT_EQ(o.engine.LineIndexOf(l1 + 1, index), E_FAIL);
    BookIndex::CLineData line;
    EXPECT_EQ(o.engine.ReadLine(o.start + 1, 0, line), E_INVALIDARG);
    EXPECT_EQ(o.engine.ReadLine(l0 - 1, 0, line), E_INVALIDARG);
}

// ---- files from outside ---------------------------------------------------------------------

std::string GoodIndexBytes(const TempDir& dir)
{
    // The content is chosen to give both word lines and keyword lines, among them one with a
    // single id, which RefusesMalformedFiles looks for. The loop adds seven entries to "copper
    // tube", for 20, 23 and so on up to 38.
    const std::string path = BuildIndex(dir, "good.idx", [](DWORD h) {
        DWORD id = 0;
        NewBookmark(h, "black steel pipe", 10, id);
        AddBookmark(h, "pipe, black", 10);
        NewBookmark(h, "copper tube", 11, id);
        for (DWORD p = 20; p < 40; p += 3) AddBookmark(h, "copper tube", p);
        AddSku(h, "pipe", 4711, 12);
        AddSku(h, "valve", 12, 13);
    });
    return ReadAll(path);
}

void PutBE32(std::string& bytes, size_t at, uint32_t v)
{
    // Writes the highest byte first: 0x40000000 becomes 40 00 00 00. The four bytes are
    // overwritten in place, so they must already exist in the string.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

TEST(IndexReader, RefusesMalformedFiles)
{
    TempDir dir;
    const std::string good = GoodIndexBytes(dir);
    const ParsedIndex parsed = ParseIndex(good);
    ASSERT_GE(parsed.lines.size(), 4u);
    // The header starts at byte 2 and is 16 bytes long: its size at +0, the version at +2, then N
    // at +4, A at +8 and B at +12. Lines lie before A, and the offset table of N four-byte entries
    // runs from A to B.
    const size_t h = 2;
    const uint32_t firstLine = parsed.lineBounds[0].first;
    const uint32_t secondLineEnd = parsed.lineBounds[1].second;
    // The number of lines stands for "not found". The loop stops at the first keyword line with
    // exactly one id, and the assertion after it catches a file without one.
    size_t keywordLine = parsed.lines.size();
    for (size_t i = 0; i < parsed.lines.size() && keywordLine == parsed.lines.size(); ++i)
        if (!parsed.lines[i].wordLine && parsed.lines[i].ids.size() == 1) keywordLine = i;
    ASSERT_LT(keywordLine, parsed.lines.size());

    // Damage to the header, the table's bounds or the end of the line area: refused at open.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        HRESULT hr;
    };
    // Each damage function works on a fresh copy of the good bytes, so the offsets taken from
    // parsed still fit. An unknown version, 0x03F2 or 1010, is told apart by E_NOTIMPL, and an
    // empty file by E_FAIL; broken structure gives E_ABORT.
    const Case refused[] = {
        {"version 1010", [&](std::string& b) { b[h + 2] = 0x03; b[h + 3] = static_cast<char>(0xF2); }, E_NOTIMPL},
        {"B - A not 4N", [&](std::string& b) { PutBE32(b, h + 12, parsed.b - 4); }, E_ABORT},
        {"A = B", [&](std::string& b) { PutBE32(b, h + 8, parsed.b); }, E_ABORT},
        {"A past the file", [&](std::string& b) { PutBE32(b, h + 8, 0xFFFFFFF0u); }, E_ABORT},
        {"huge N", [&](std::string& b) { PutBE32(b, h + 4, 0x40000000u); }, E_ABORT},
        {"N past what the lines can hold", [&](std::string& b) {
             // Takes 18 bytes for the header and 11 as the least a line can need, and claims one
             // line more than fits: with A at 128, ten lines fit and n is 11. B and the file size
             // are moved along so that B - A is still 4N and only the line count is wrong.
             const uint32_t n = (parsed.a - 18) / 11 + 1;
             PutBE32(b, h + 4, n);
             PutBE32(b, h + 12, parsed.a + 4 * n);
             b.resize(parsed.a + 4 * n);
         }, E_ABORT},
        {"header size 0", [&](std::string& b) { b[h] = 0; b[h + 1] = 0; }, E_ABORT},
        {"header size past A", [&](std::string& b) { b[h] = 0x7F; }, E_ABORT},
        {"line area without final CR LF", [&](std::string& b) { b[parsed.a - 1] = 'x'; }, E_ABORT},
        {"no CR LF at all", [&](std::string& b) { b = std::string(40, 'x'); }, E_ABORT},
        {"header cut short", [&](std::string& b) { b.resize(2 + 15); }, E_ABORT},
        {"truncated in the table", [&](std::string& b) { b.resize(b.size() - 2); }, E_ABORT},
        {"truncated in the lines", [&](std::string& b) { b.resize(parsed.a - 7); }, E_ABORT},
        {"empty file", [&](std::string& b) { b.clear(); }, E_FAIL},
    };
    // One viewer goes through all the refused files. Opening an already open viewer gives
    // E_HANDLE, so a refused file that left it open would make the next case fail with the wrong
    // code.
    BookIndex::CIndexViewer viewer;
    int file = 0;
    for (const auto& c : refused) {
        std::string bytes = good;
        c.damage(bytes);
        const std::string path = dir.File("bad" + std::to_string(++file) + ".idx");
        WriteAll(path, bytes);
        EXPECT_EQ(viewer.OpenIndex(path), c.hr) << c.what;
        EXPECT_EQ(viewer.Search("pipe", nullptr, 0, 0), E_HANDLE) << c.what; // left closed
    }

    // Damage inside the lines or the table's entries: the file opens, and the first search
    // that reaches the damaged part fails with E_ABORT, as does browsing to a damaged entry.
    struct LineCase {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* query;
        int browseIndex; // a browse entry that is damaged, or -1
    };
    // Shortening N and B together keeps B - A equal to 4N, so the file opens, but the last table
    // entry, that of "valve", is no longer listed. The other cases leave the header alone and
    // damage what is checked only on use.
    const LineCase found[] = {
        {"N one short", [&](std::string& b) { PutBE32(b, h + 4, parsed.n - 1); PutBE32(b, h + 12, parsed.b - 4); },
         "valve", -1},
        {"table entry out of range", [&](std::string& b) { PutBE32(b, parsed.a, 0xFFFFFF00u); }, "black", 0},
        {"table entry inside a line", [&](std::string& b) { PutBE32(b, parsed.a, firstLine + 3); }, "black", 0},
        {"table entries swapped", [&](std::string& b) {
             // Both entries still point at real lines; only their order is wrong.
             PutBE32(b, parsed.a, parsed.table[1]);
             PutBE32(b, parsed.a + 4, parsed.table[0]);
         }, "black", 0},
        {"keyword length past the line", [&](std::string& b) { b[firstLine + 6] = 0x0F; }, "black", -1},
        {"count past the line", [&](std::string& b) {
             // Eight bytes precede the keyword, so the tail begins at the line's start plus 8 plus
             // the keyword's length. Its first byte belongs to the count, and 0xFF there claims
             // far more than the line can hold.
             const uint32_t tail = parsed.lineBounds[keywordLine].first + 8 +
                                   static_cast<uint32_t>(parsed.lines[keywordLine].keyword.size());
             b[tail] = static_cast<char>(0xFF);
         }, "black", 0},
        {"bad page mark", [&](std::string& b) {
             const uint32_t tail = parsed.lineBounds[keywordLine].first + 8 +
                                   static_cast<uint32_t>(parsed.lines[keywordLine].keyword.size());
             b[tail + 5] = 0x11;
         }, "black", 0},
        {"bad flags byte", [&](std::string& b) { b[firstLine] = 0x01; }, "black", -1},
        {"CR LF inside a line", [&](std::string& b) { b[secondLineEnd - 4] = '\r'; b[secondLineEnd - 3] = '\n'; },
         "black", -1},
    };
    for (const auto& c : found) {
        std::string bytes = good;
        c.damage(bytes);
        const std::string path = dir.File("bad" + std::to_string(++file) + ".idx");
        WriteAll(path, bytes);
        // Each case gets its own viewer, so nothing decoded from one file is at hand for the next.
        // The file counter runs on from the first loop and keeps the names apart.
        BookIndex::CIndexViewer v;
        ASSERT_EQ(v.OpenIndex(path), S_OK) << c.what;
        EXPECT_EQ(v.Search(c.query, nullptr, 0, 0), E_ABORT) << c.what;
        EXPECT_EQ(v.GetFinalResultSize(), 0) << c.what;
        // The second search must fail like the first: a failed attempt may not leave half-decoded
        // data behind that later passes for a finished result.
        EXPECT_EQ(v.Search(c.query, nullptr, 0, 0), E_ABORT) << c.what << " (again)";
        if (c.browseIndex >= 0) {
            EXPECT_FALSE(SUCCEEDED(v.SetBrowserAddressIndex(c.browseIndex))) << c.what;
        }
        EXPECT_EQ(v.CloseIndex(), S_OK) << c.what;
    }

    // An index with no keyword lines is written but not readable.
    const std::string empty = BuildIndex(dir, "empty.idx", [](DWORD) {});
    EXPECT_EQ(viewer.OpenIndex(empty), E_ABORT);
    // A file that cannot be found gives E_HANDLE, not the E_ABORT of a file that is there but
    // malformed.
    EXPECT_EQ(viewer.OpenIndex(dir.File("missing.idx")), E_HANDLE);
    // The same viewer opens a good file afterwards, and refuses a second open.
    WriteAll(dir.File("ok.idx"), good);
    ASSERT_EQ(viewer.OpenIndex(dir.File("ok.idx")), S_OK);
    EXPECT_EQ(viewer.OpenIndex(dir.File("ok.idx")), E_HANDLE);
    EXPECT_EQ(viewer.Search("pipe", nullptr, 0, 0), S_OK);
    EXPECT_GT(viewer.GetFinalResultSize(), 0);
    EXPECT_EQ(viewer.CloseIndex(), S_OK);
    EXPECT_EQ(viewer.CloseIndex(), E_HANDLE);
}

// Damaged copies of a real index: opening, searching and browsing them never reads outside
// the mapping (the sanitizer build checks), whatever the bytes.
TEST(IndexReader, DamagedFilesAreHandledSafely)
{
    TempDir dir;
    const std::string good = BuildIndex(dir, "fuzz.idx", [](DWORD h) {
        DWORD id = 0;
        for (int i = 0; i < 60; ++i) {
            NewBookmark(h, "item " + std::to_string(i) + " steel pipe", 1 + i, id);
            AddBookmark(h, "pipe fitting " + std::to_string(i % 7), 2 + i);
            if (i % 5 == 0) AddSku(h, "sku-" + std::to_string(i), 1000 + i, i);
        }
    });
    const std::string bytes = ReadAll(good);
    // The fixed seed makes the damage repeat from run to run with the same standard library; how
    // uniform_int_distribution maps the generator's numbers is left to each library.
    std::mt19937 rng(7);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    const char* queries[] = {"pipe", "+steel -fitting", "\"steel pipe\"", "item 1", "sku"};
    int opened = 0;
    const int rounds = 1500;
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = bytes;
        // The 1500 rounds give each of the four kinds of damage 375 turns. The search mode below
        // follows round % 3, and as 3 and 4 share no factor, every kind meets every mode within
        // twelve rounds.
        switch (round % 4) {
        case 0: // flip a few bits
            // The number of flips is drawn once, before the loop. The same bit can be drawn twice,
            // which undoes the flip, so a copy may come out unchanged.
            for (size_t k = pick(1, 4); k > 0; --k) damaged[pick(0, damaged.size() - 1)] ^= static_cast<char>(1 << pick(0, 7));
            break;
        case 1: // random bytes
            for (size_t k = pick(1, 8); k > 0; --k) damaged[pick(0, damaged.size() - 1)] = static_cast<char>(pick(0, 255));
            break;
        case 2: // truncate
            // The new length is at most one byte below the old one, so something is always cut
            // off, down to an empty file.
            damaged.resize(pick(0, damaged.size() - 1));
            break;
        default: // damage the header fields
            // Bytes 2 to 17 are exactly the header.
            damaged[pick(2, 17)] = static_cast<char>(pick(0, 255));
            break;
        }
        WriteAll(dir.File("damaged.idx"), damaged);
        BookIndex::CIndexViewer viewer;
        if (viewer.OpenIndex(dir.File("damaged.idx")) != S_OK) continue;
        ++opened;
        for (const char* q : queries) {
            // Return codes are ignored here and below, since a damaged file may answer or fail.
            // What counts is that reading the entries and their page strings stays within the
            // mapping.
            viewer.Search(q, nullptr, 0, static_cast<int>(round % 3));
            for (int i = 0; i < viewer.GetFinalResultSize(); ++i) {
                viewer.MoveToIndexEntry(i);
                BookIndex::CIndexEntry e = viewer.GetCurrentIndexEntry();
                std::string text;
                e.GetPageSetString(text);
                BookIndex::CBrowseEntry b = viewer.GetBrowseEntryFromIndexKeyword(e, 0);
                b.GetPageSetString(text);
            }
        }
        const unsigned long records = viewer.GetBrowseRecordCount();
        for (unsigned long r = 0; r < records; ++r) {
            // The current entry is read even if this call failed, so that the state after a failed
            // move is exercised too.
            viewer.SetBrowserAddressIndex(static_cast<int>(r));
            BookIndex::CBrowseEntry b = viewer.GetCurrentBrowseEntry();
            std::string text;
            b.GetPageSetString(text);
        }
        viewer.SetBrowserAddress_Find("pipe f");
        viewer.GetCurrentBrowseEntry();
    }
    // Some damage (inside keyword bytes, page numbers) leaves a readable file.
    EXPECT_GT(opened, 0);
    // Both bounds keep the test meaningful: if every file were refused the search code would never
    // run, and if every file opened the checks at open would have done nothing.
    EXPECT_LT(opened, rounds);
}

} // namespace

namespace {

// An index without word lines, so that only the offset table's own check can see a bad entry.
TEST(IndexReader, TableEntriesMustBeTheKeywordLines)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "plain.idx", [](DWORD h) {
        AddBookmarkID(h, "alpha", 1, 1);
        AddBookmarkID(h, "beta", 2, 1);
        AddBookmarkID(h, "gamma", 3, 1);
    });
    const std::string good = ReadAll(path);
    const ParsedIndex parsed = ParseIndex(good);
    ASSERT_EQ(parsed.n, 3u);
    // With a word line present, a search could fail on that line's targets and hide whether the
    // table check works.
    for (const auto& line : parsed.lines) ASSERT_FALSE(line.wordLine);
    auto put = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    struct Case {
        const char* what;
        uint32_t entry, value;
        const char* query; // reaches the damaged entry
    };
    // Each value replaces one table entry. A swapped or repeated entry still points at the start
    // of a real line, so checking single offsets is not enough; the order has to be checked as
    // well. The last value, A, is the first byte after the lines.
    const Case cases[] = {
        {"first two swapped", 0, parsed.table[1], "alpha"},
        {"an entry repeated", 2, parsed.table[1], "gamma"},
        {"inside a line", 1, parsed.table[1] + 2, "beta"},
        {"the table itself", 2, parsed.a, "gamma"},
    };
    int file = 0;
    for (const Case& c : cases) {
        std::string bad = good;
        put(bad, parsed.a + 4 * c.entry, c.value);
        // The general step above has put the second offset into entry 0; this puts the first into
        // entry 1. Without it the case would be another repeated entry, not a swap.
        if (std::string(c.what) == "first two swapped") put(bad, parsed.a + 4, parsed.table[0]);
        const std::string badPath = dir.File("bad" + std::to_string(++file) + ".idx");
        WriteAll(badPath, bad);
        BookIndex::CIndexViewer v;
        ASSERT_EQ(v.OpenIndex(badPath), S_OK) << c.what;
        EXPECT_EQ(v.Search(c.query, nullptr, 0, 0), E_ABORT) << c.what;
        // Browsing every entry reaches the damaged one too, and fails there without harm.
        bool browseFailed = false;
        // All three entries are visited even after a failure. The entry is looked at only if the
        // move succeeded, so damage may show up either as a failed move or as an invalid entry.
        for (int i = 0; i < 3; ++i) browseFailed |= FAILED(v.SetBrowserAddressIndex(i)) || !v.GetCurrentBrowseEntry().IsValid();
        EXPECT_TRUE(browseFailed) << c.what;
    }
    WriteAll(path, good);
    BookIndex::CIndexViewer v;
    // The undamaged bytes still open.
    EXPECT_EQ(v.OpenIndex(path), S_OK);
}

} // namespace

namespace {

// A word line's targets are checked when a search first reaches it: a target that is not a
// listed keyword line fails that search (and every later one through the word line), while
// searches that do not reach it are answered.
TEST(IndexReader, WordLineTargetsAreCheckedWhenFirstReached)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "words.idx", [](DWORD h) {
        // Ten keyword lines contain "steel" after their first word, which gives its word line ten
        // targets. "copper" shares no word with them, so a search for it never touches that line.
        for (uint32_t i = 1; i <= 10; ++i) AddBookmarkID(h, "black steel " + std::to_string(i), i, i);
        AddBookmarkID(h, "copper", 20, 1);
    });
    const std::string good = ReadAll(path);
    const ParsedIndex parsed = ParseIndex(good);
    size_t steel = parsed.lines.size();
    for (size_t i = 0; i < parsed.lines.size(); ++i)
        if (parsed.lines[i].wordLine && parsed.lines[i].keyword == "steel") steel = i;
    ASSERT_LT(steel, parsed.lines.size());
    ASSERT_EQ(parsed.lines[steel].targets.size(), 10u); // a tail longer than the scrambler's seed
    std::string bad = good;
    bad[parsed.lineBounds[steel].second - 2] = static_cast<char>(0x99); // the last target's last digits
    const std::string badPath = dir.File("bad.idx");
    WriteAll(badPath, bad);

    BookIndex::CIndexViewer v;
    ASSERT_EQ(v.OpenIndex(badPath), S_OK);
    // Comes first to show that neither opening the file nor an unrelated search trips over the bad
    // target.
    EXPECT_EQ(v.Search("copper", nullptr, 0, 0), S_OK);
    EXPECT_EQ(v.GetResultCount(), 1);
    EXPECT_EQ(v.Search("steel", nullptr, 0, 0), E_ABORT);
    EXPECT_EQ(v.Search("\"black steel\"", nullptr, 0, 0), E_ABORT);
    // An excluded term has to be looked up as well, so the damage fails the query even though
    // "steel" would only take results away.
    EXPECT_EQ(v.Search("copper -steel", nullptr, 0, 0), E_ABORT);
    EXPECT_EQ(v.Search("steel", nullptr, 0, 0), E_ABORT);
    EXPECT_EQ(v.Search("black", nullptr, 0, 0), S_OK); // reaches the lines, not the word line
    EXPECT_EQ(v.GetResultCount(), 10);
}

// Lines are decoded in the order they are first used, and ids numbered as they are met; the
// results do not depend on that order: a viewer that browsed every entry first, one that
// searched in one order and one that searched in the reverse order answer alike.
TEST(IndexReader, ResultsDoNotDependOnWhatWasReadFirst)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "order.idx", [](DWORD h) {
        for (uint32_t i = 1; i <= 400; ++i) {
            // 7919 and 1000 have no common factor, so the 400 values are all different, and they
            // jump about: 1 gives 920 and 2 gives 839. Ids therefore do not rise in the order the
            // lines are added.
            const uint32_t id = (i * 7919) % 1000 + 1;
            AddBookmarkID(h, "item " + std::to_string(i % 37) + " steel pipe", id, 1 + i % 50);
            if (i % 3 == 0) AddBookmarkID(h, "black steel", id, 2 + i % 40);
            if (i % 5 == 0) AddBookmarkID(h, "copper pipe " + std::to_string(i % 11), id, 3 + i % 30);
            if (i % 9 == 0) AddSku(h, "pipe " + std::to_string(i), 5000 + i, i % 60);
        }
    });
    const std::vector<std::string> queries = {"pipe", "+steel +pipe", "\"black steel\"", "copper -black", "item 1",
                                              "steel pipe", "+pipe -\"copper pipe\"", "p"};
    // Runs the queries in the given order but files each answer under the query's own number, so
    // maps from different orders can be compared directly. The text lists id, hit count and pages
    // in result order, which makes a change in ranking show up too.
    auto answers = [&](BookIndex::CIndexViewer& v, const std::vector<size_t>& order) {
        std::map<size_t, std::string> out;
        for (size_t q : order) {
            EXPECT_EQ(v.Search(queries[q], nullptr, 0, 0), S_OK) << queries[q];
            std::string text = std::to_string(v.GetResultCount()) + ":";
            for (int i = 0; i < v.GetFinalResultSize(); ++i) {
                v.MoveToIndexEntry(i);
                BookIndex::CIndexEntry e = v.GetCurrentIndexEntry();
                std::string pages;
                e.GetPageSetString(pages);
                text += " " + std::to_string(e.GetIdValue()) + "/" + std::to_string(e.GetHitCount()) + "/" + pages;
            }
            out[q] = text;
        }
        return out;
    };
    std::vector<size_t> forwards(queries.size()), backwards;
    for (size_t i = 0; i < queries.size(); ++i) forwards[i] = i;
    backwards.assign(forwards.rbegin(), forwards.rend());

    BookIndex::CIndexViewer browsedFirst, searched, reversed;
    ASSERT_EQ(browsedFirst.OpenIndex(path), S_OK);
    ASSERT_EQ(searched.OpenIndex(path), S_OK);
    ASSERT_EQ(reversed.OpenIndex(path), S_OK);
    const unsigned long records = browsedFirst.GetBrowseRecordCount();
    ASSERT_GT(records, 0u);
    // Walks from the last entry down to 0. The test happens before the decrement, because an
    // unsigned r is never below 0 and a condition such as r >= 0 would not end the loop.
    for (unsigned long r = records; r-- > 0;) {
        ASSERT_EQ(browsedFirst.SetBrowserAddressIndex(static_cast<int>(r)), S_OK);
        ASSERT_TRUE(browsedFirst.GetCurrentBrowseEntry().IsValid());
    }
    const auto expected = answers(searched, forwards);
    // The viewers are passed by reference and keep what they decoded, so here the last query is
    // the first to touch the file.
    EXPECT_EQ(answers(reversed, backwards), expected);
    EXPECT_EQ(answers(browsedFirst, forwards), expected);
    EXPECT_EQ(searched.GetBrowseRecordCount(), records);
}

} // namespace

namespace {

// A phrase whose lines all come through one word line is merged from that word line's
// postings once a search made them, and answers as it does before.
TEST(IndexReader, PhraseThroughWordLinePostingsAnswersAlike)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "phrase.idx", [](DWORD h) {
        // Sixty entries hold the phrase, with ids 99 down to 70 and 201 up to 230. The seven
        // "steel black" entries, for 4, 8 and so on up to 28, have both words in the wrong order
        // and must not match.
        for (uint32_t i = 1; i <= 30; ++i) {
            AddBookmarkID(h, "item black steel " + std::to_string(i), 100 - i, i);
            AddBookmarkID(h, "item black steel " + std::to_string(i), 200 + i, i + 1);
            if (i % 4 == 0) AddBookmarkID(h, "item steel black " + std::to_string(i), 300 + i, 2);
        }
    });
    auto answer = [](BookIndex::CIndexViewer& v, const char* query) {
        EXPECT_EQ(v.Search(query, nullptr, 0, 0), S_OK);
        std::string text = std::to_string(v.GetResultCount()) + ":";
        for (int i = 0; i < v.GetFinalResultSize(); ++i) {
            v.MoveToIndexEntry(i);
            BookIndex::CIndexEntry e = v.GetCurrentIndexEntry();
            std::string pages, keyword;
            unsigned long offset = 0;
            e.GetPageSetString(pages);
            EXPECT_EQ(e.GetFirstKeyword(keyword, offset), S_OK);
            text += " " + std::to_string(e.GetIdValue()) + "/" + pages + "/" + keyword;
        }
        return text;
    };
    // Two viewers are needed because searching changes what a viewer has at hand: fresh never
    // searches for "steel" alone, so its phrase answers come without that preparation.
    BookIndex::CIndexViewer fresh, warmed;
    ASSERT_EQ(fresh.OpenIndex(path), S_OK);
    ASSERT_EQ(warmed.OpenIndex(path), S_OK);
    const std::string expected = answer(fresh, "\"black steel\"");
    // Pins the count itself; otherwise two equally wrong answers would pass the comparison below.
    EXPECT_EQ(expected.substr(0, 3), "60:");
    answer(warmed, "steel"); // makes the word line's postings
    EXPECT_EQ(answer(warmed, "\"black steel\""), expected);
    // Repeats the comparison with the phrase as one term among others, where its result is
    // combined with that of "item".
    EXPECT_EQ(answer(warmed, "item \"black steel\""), answer(fresh, "item \"black steel\""));
}

} // namespace
