/*
 * Checks how index entries are read from a costbook, from single records and page texts up to the
 * table that chooses between the block inside the book and an ".idx" file beside it. WriteBook
 * lays out real files in a temporary directory, and the two fixtures open a source or a table over
 * them through a CFile that must stay open while entries are read. The position cache is tested
 * apart from files, with a source that counts its reads. For the table, the mode decides where
 * answers come from: browsing walks stored positions, while in search mode positions and count
 * refer to the results of the last Find.
 */
#include "costdesk/paragraphs/tests/TestSupport.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/costbook/IndexDataSource.h"
#include "costdesk/costbook/IndexFileSource.h"
#include "InBookIndexFuzz.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <array>
#include <set>

using bookindex_test::BuildIndex;
using bookindex_test::TempDir;
using bookindex_test::WriteAll;

namespace {

using InBookRecord = std::array<std::string, 3>; // key, text, pages (stored as given, cut to width)
// Used both for the filler length and as the position given to Open. As it is not 0, a reader that
// ignored the position would pick up the filler.
constexpr uint32_t kBlockPosition = 64;

// A costbook-like file: some header bytes, then the in-book index block.
std::string WriteBook(const std::string& path, const std::vector<InBookRecord>& records, bool encipher = false)
{
    std::string bytes(kBlockPosition, 'H');
    // The order must match the fields of InBookRecord, because the same f indexes both.
    const uint32_t widths[] = {CIndexRecord::kKeyWidth, CIndexRecord::kTextWidth, CIndexRecord::kPagesWidth};
    for (const InBookRecord& record : records)
        for (int f = 0; f < 3; ++f) {
            // Starts as zeros, so a short value is padded to the full width and record sizes stay
            // equal. A value as long as the field leaves no terminator.
            std::string field(widths[f], '\0');
            field.replace(0, std::min<size_t>(record[f].size(), widths[f]), record[f].substr(0, widths[f]));
            // Each field is enciphered on its own and after padding, so the zeros are enciphered
            // too and a reader must decipher before it looks for the end of a text.
            if (encipher) DocumentCipher::EncryptBuffer(field.data(), widths[f]);
            bytes += field;
        }
    WriteAll(path, bytes);
    return path;
}

// A costbook in which a SKU is available unless a test lists it in unavailable. The marker and
// filter answers are fixed; the table tests change those through SetDisplayFlags instead.
class ScriptedBook : public CCostBookSearchHost {
public:
    bool IsSkuAvailable(unsigned long sku) override { return unavailable.count(sku) == 0; }
    bool ShowUnavailableMarkers() override { return false; }
    bool IsAvailabilityFilterOff() override { return false; }
    int GetFirstLoadedPage() override { return 1; }
    int GetLastLoadedPage() override { return 1; }
    BOOL RebuildPages(uint32_t, int, int) override { return FALSE; }
    std::set<unsigned long> unavailable;
};

class InBookTest : public ::testing::Test {
protected:
    // Writes a book and opens a new source over it. A given count replaces the true number of
    // records, to play a header that is wrong. The returned reference holds until the next Open,
    // which replaces the source.
    CInBookIndexSource& Open(const std::vector<InBookRecord>& records, bool encipher = false,
                             std::optional<uint32_t> count = std::nullopt)
    {
        WriteBook(dir.File("book.cbk"), records, encipher);
        file = std::make_unique<CFile>(dir.File("book.cbk"), CFile::modeRead);
        source = std::make_unique<CInBookIndexSource>();
        // The optional keeps an explicit count of 0 apart from no count at all.
        EXPECT_EQ(source->Open(encipher, file.get(), kBlockPosition, count.value_or(static_cast<uint32_t>(records.size()))),
                  S_OK);
        return *source;
    }
    int FindPosition(const std::string& text)
    {
        const CIndexRecord* r = source->Find(text);
        // -2 cannot be mistaken for a position in the book.
        return r ? r->m_position : -2;
    }
    TempDir dir;
    std::unique_ptr<CFile> file;
    // Declared after file, so it is destroyed first and never outlives the file it reads through.
    std::unique_ptr<CInBookIndexSource> source;
};

TEST_F(InBookTest, FindHalvesCaseInsensitivelyAndRetriesWithShorterTexts)
{
    // A key matches when it begins with the text, so "cat" fits CAT1 to CAT4 and the first,
    // position 1, is wanted. The forty F's are cut to 11 and then shortened until the single "F"
    // matches record 5.
    struct Case {
        std::vector<std::string> keys;
        std::string text;
        int expected;
    } cases[] = {
        {{"APPLE", "APRON", "BRICK"}, "Apz", 0}, // retry "Ap" finds APRON, steps back to APPLE
        {{"APPLE", "APRON", "BRICK"}, "apr", 1},
        {{"APPLE", "APRON", "BRICK"}, "brick", 2},
        {{"APPLE", "APRON", "BRICK"}, "", 0},
        {{"A", "B"}, "Z", 0},                                      // down to the empty text: record 0
        {{"AAA", "ABCDEFGHIJK", "ZZZ"}, "abcdefghijkXYZW", 1},    // only 11 characters compared
        {{"AB", "CAT1", "CAT2", "CAT3", "CAT4", "DOG"}, "cat", 1}, // equal keys: the first
        {{"A", "B", "C", "D", "E", "F", "G"}, std::string(40, 'F'), 5},
    };
    for (const Case& c : cases) {
        std::vector<InBookRecord> records;
        for (const std::string& key : c.keys) records.push_back({key, "t " + key, ""});
        Open(records);
        EXPECT_EQ(FindPosition(c.text), c.expected) << c.text;
    }
}

TEST_F(InBookTest, EntriesReadBoundedAndEnciphered)
{
    // The second record fills its three fields to the last byte, so no zero separates one field
    // from the next.
    auto& plain = Open({{"APPLE", "Apple, green", "12, 14"}, {std::string(12, 'K'), std::string(36, 'T'), std::string(30, '1')}});
    ASSERT_EQ(plain.GetCount(), 2);
    const CIndexRecord* first = plain.GetEntry(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_key, "APPLE");
    EXPECT_EQ(first->m_text, "Apple, green");
    EXPECT_EQ(first->m_pages, "12, 14");
    // Fields without a terminator stop at their width.
    const CIndexRecord* full = plain.GetEntry(1);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->m_key, std::string(12, 'K'));
    EXPECT_EQ(full->m_text, std::string(36, 'T'));
    EXPECT_EQ(full->m_pages, std::string(30, '1'));
    int32_t kind = 0;
    // The display text is a tab, the text, and the pages after a colon.
    EXPECT_EQ(plain.GetEntryText(0, kind), "\tApple, green: 12, 14");
    EXPECT_EQ(kind, CIndexDataSource::kKeywordEntry);
    EXPECT_EQ(plain.GetSupportedModes(), 1);
    // The block can only be browsed, so search mode is refused.
    EXPECT_FALSE(plain.SetMode(2));

    // From here on the reference plain is no longer valid, since Open has replaced the source.
    auto& enciphered = Open({{"APPLE", "Apple", "3"}, {"BRICK", "Brick", "4, 5"}}, true);
    const CIndexRecord* brick = enciphered.GetEntry(1);
    ASSERT_TRUE(brick);
    EXPECT_EQ(brick->m_key, "BRICK");
    EXPECT_EQ(brick->m_pages, "4, 5");
    // The search has to decipher keys as it compares them; a match on the stored bytes would miss
    // BRICK.
    EXPECT_EQ(FindPosition("bri"), 1);
}

TEST_F(InBookTest, CountsAreCheckedAgainstTheFile)
{
    // Count 0: no entry; find reads what the file holds at record 0 (here: nothing, empty).
    auto& empty = Open({}, false, 0);
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetEntry(0), nullptr);
    // Find returns a blank record rather than null here, so a non-null answer does not prove that
    // the book has entries.
    const CIndexRecord* r = empty.Find("x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->m_key, "");
    // A header that claims more records than the file holds lists only those there.
    auto& lying = Open({{"A", "a", "1"}, {"B", "b", "2"}}, false, 0xFFFFFFFFu);
    EXPECT_EQ(lying.GetCount(), 2);
    EXPECT_EQ(FindPosition("b"), 1);
    // A block position beyond the file: no records.
    source = std::make_unique<CInBookIndexSource>();
    // So close to the top of the 32-bit range that adding the size of 100 records would wrap
    // round; the position must still be seen as lying beyond the file.
    source->Open(false, file.get(), 0xFFFFFF00u, 100);
    EXPECT_EQ(source->GetCount(), 0);
    ASSERT_TRUE(source->Find("a"));
    EXPECT_EQ(source->Find("a")->m_text, "");
}

TEST(IndexRecordTest, KeyValuePagesAndNumbers)
{
    EXPECT_EQ(CIndexRecord(1, "K", "Wall", "").FormatKeyValue(), "\tWall");
    EXPECT_EQ(CIndexRecord(1, "K", "Wall", "12, 14").FormatKeyValue(), "\tWall: 12, 14");
    // A range counts as one item and gives its first page: "3-7, 12" has count 2 and the numbers 3
    // and 12.
    struct Case {
        const char* pages;
        int count;
        std::vector<int> numbers;
    } cases[] = {{"", 0, {}}, {"7", 1, {7}}, {"12, 14", 2, {12, 14}}, {"3-7, 12", 2, {3, 12}}};
    for (const Case& c : cases) {
        CIndexRecord record(0, "", "", c.pages);
        EXPECT_EQ(record.GetPageCount(), c.count) << c.pages;
        EXPECT_EQ(record.GetPageNumbers(), c.numbers) << c.pages;
    }
}

TEST(PageNumberSetTest, TextInAndOut)
{
    CPageNumberSet set;
    // Added out of order to show that the set sorts and joins neighbours: 1, 2 and 3 become "1-3".
    // Page 0 is not a page and is dropped.
    for (uint32_t page : {5u, 1u, 0u, 3u, 2u}) set.Add(page);
    EXPECT_EQ(set.ToText(), "1-3, 5");
    // Commas and blanks both separate. A single number above 65535 is dropped, but a range
    // reaching past it is clipped, just as "0-2" starts at 1. A backward range gives nothing, and
    // one without an end keeps its start.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"12, 14-16", "12, 14-16"},
        {"", ""},
        {"0", ""},
        {"9 8,7", "7-9"},
        {"No Pages", ""},
        {"70000, 4", "4"},
        {"65534-99999999999999", "65534-65535"}, // clipped, never expanded without bound
        {"0-2", "1-2"},
        {"5-3", ""},
        {"4-", "4"},
    };
    for (const Case& c : cases) {
        CPageNumberSet s;
        s.AddFromText(c.text);
        EXPECT_EQ(s.ToText(), c.expected) << c.text;
    }
}

TEST(InBookFuzzReplayTest, SeedsReadAndDamagedInputsAreSafe)
{
    for (const auto& [name, seed] : MakeInBookIndexSeeds()) {
        EXPECT_EQ(FuzzInBookIndex(seed.data(), seed.size()), 3) << name;
        // Tries each shorter length, from no bytes to one less than the whole. The result is
        // ignored, because a cut input may hold fewer records; the run only has to come back.
        for (size_t cut = 0; cut < seed.size(); ++cut) FuzzInBookIndex(seed.data(), cut);
        for (size_t at = 0; at < seed.size(); at += 3) {
            // Copied from the seed each time, so just one byte differs per run. XOR with a nonzero
            // value always changes that byte.
            std::vector<uint8_t> changed = seed;
            changed[at] ^= 0xA5;
            FuzzInBookIndex(changed.data(), changed.size());
        }
    }
}

// A source of count entries whose hidden positions answer false; counts its builds.
class CountingSource : public CIndexDataSource {
public:
    HRESULT Open(bool, CFile*, uint32_t, uint32_t) override { return S_OK; }
    int GetSupportedModes() const override { return 1; }
    bool SetMode(int) override { return true; }
    int GetMode() const override { return 1; }
    // Fills the record even for a hidden position and reports hiding only through the result. Each
    // call is counted, which shows whether the base class asked again or used its cache.
    bool ReadEntry(CIndexRecord& record, int position) override
    {
        ++reads;
        record = CIndexRecord(position, "k", "t", "");
        return hidden.count(position) == 0;
    }
    int GetCount() override { return 8; }
    std::string GetEntryText(int, int32_t&) override { return {}; }
    const CIndexRecord* Find(const std::string&) override { return nullptr; }
    int reads = 0;
    // Leaves 0, 4 and 5 of the eight positions shown.
    std::set<int> hidden{1, 2, 3, 6, 7};
};

TEST(IndexCacheTest, WalksCacheHiddenPositionsAndForgetKeepsThem)
{
    CountingSource source;
    source.SetHideUnavailable(true);
    const CIndexRecord* next = source.GetNextEntry(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->m_position, 4);
    // Positions 1, 2 and 3 are read and found hidden, then 4 is shown: four reads.
    EXPECT_EQ(source.reads, 4);
    // The same pointer comes back, so the cached record itself is handed out, not a copy.
    EXPECT_EQ(source.GetNextEntry(0), next);
    EXPECT_EQ(source.reads, 4); // the hidden run is cached as none
    // Positions 6 and 7 are hidden and the list ends there, so there is no next entry.
    EXPECT_EQ(source.GetNextEntry(5), nullptr);
    EXPECT_EQ(source.GetPrevEntry(4)->m_position, 0);
    EXPECT_EQ(source.GetEntry(-1), nullptr);
    EXPECT_EQ(source.GetEntry(8), nullptr);
    const int before = source.reads;
    source.Forget(2); // a cached none stays
    EXPECT_EQ(source.GetEntry(2), nullptr);
    source.Forget(4);
    EXPECT_TRUE(source.GetEntry(4));
    // Exactly one more read, for position 4, whose record was really dropped. Had Forget(2)
    // removed the cached none, the count would have risen by two.
    EXPECT_EQ(source.reads, before + 1);
    // Removes the cached nones as well, which Forget keeps. Entry 2 is then returned although
    // ReadEntry still answers false, because that answer counts only while hiding is on.
    source.ClearCache();
    source.SetHideUnavailable(false);
    EXPECT_TRUE(source.GetEntry(2));
}

// ---- the ".idx" source and the table ----

void FillIndex(DWORD h)
{
    // The last argument is the page that later shows up in m_pages, here 10. The colons separate
    // levels of the keyword.
    AddBookmarkID(h, "Concrete:Forms:Wall", 1, 10);
    AddBookmarkID(h, "steel pipe", 2, 11);
    AddBookmarkID(h, "copper pipe", 3, 12);
    AddBookmarkID(h, "steel beam", 4, 13);
    // Arguments are the keyword, the SKU number and the page. "Gone" carries SKU 999, which the
    // tests below mark as unavailable.
    AddSku(h, "Door", 4411, 30);
    AddSku(h, "Frame", 4412, 31);
    AddSku(h, "Gone", 999, 40);
    // The value decides how a line is browsed: Door with 2 is shown as "SKU Door", Frame with 3
    // just as "Frame".
    SetUserData(h, "Door", true, 2);
    SetUserData(h, "Frame", true, 3);
}

// Opens the table over a book with, by default, an index file beside it. The table is declared
// last, so it goes before the file and the book it was opened with.
class IndexTableTest : public ::testing::Test {
protected:
    void OpenTable(const std::vector<InBookRecord>& inBook, bool withIndex = true)
    {
        const std::string bookPath = WriteBook(dir.File("book.cbk"), inBook);
        // The index must share the book's name and directory: the table is given only the open
        // book file and has to find the index from that.
        if (withIndex) BuildIndex(dir, "book.idx", FillIndex);
        file = std::make_unique<CFile>(bookPath, CFile::modeRead);
        table.Open(&book, false, file.get(), kBlockPosition, static_cast<uint32_t>(inBook.size()));
    }
    // Browse entries by key.
    std::map<std::string, const CIndexRecord*> Entries()
    {
        // Hidden positions answer null and are left out of the map.
        std::map<std::string, const CIndexRecord*> out;
        for (int p = 0; p < table.GetCount(); ++p)
            if (const CIndexRecord* r = table.GetEntry(p)) out[r->m_key] = r;
        return out;
    }
    TempDir dir;
    ScriptedBook book;
    std::unique_ptr<CFile> file;
    CCostBookIndexTable table;
};

TEST_F(IndexTableTest, SourceChoice)
{
    // No source yet: every forwarder answers nothing.
    int32_t kind = 7;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find("a"), nullptr);
    EXPECT_EQ(table.GetEntryText(0, kind), "");
    EXPECT_FALSE(table.SetMode(1));
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(table.GetSearchStats(a, b, c, d));

    // .idx and a non-empty block: browse from the block, search from the .idx.
    OpenTable({{"ZEBRA", "Zebra", "5"}});
    ASSERT_TRUE(dynamic_cast<CIndexFileSource*>(table.GetSource()));
    // 3 is browsing (1) plus searching (2). The count of 1 below comes from the block, as the
    // index file holds seven keywords.
    EXPECT_EQ(table.GetSupportedModes(), 3);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetEntry(0)->m_key, "ZEBRA");
    ASSERT_TRUE(table.SetMode(2));
    EXPECT_TRUE(table.IsSearchMode());
    // Door is not in the block, so a hit proves that the search went to the index file. The case
    // of the text does not matter.
    const CIndexRecord* hit = table.Find("door");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->m_key, "Door");
}

TEST_F(IndexTableTest, EmptyBlockBrowsesTheIndexAndMissingOrRefusedIndexFallsBack)
{
    // With no records in the block, browsing must come from the index file instead.
    OpenTable({});
    ASSERT_TRUE(dynamic_cast<CIndexFileSource*>(table.GetSource()));
    table.SetMode(1);
    EXPECT_TRUE(Entries().count("Concrete:Forms:Wall"));

    TempDir other;
    {
        WriteBook(other.File("old.cbk"), {{"A", "a", "1"}});
        CFile oldBook(other.File("old.cbk"), CFile::modeRead);
        table.Open(&book, false, &oldBook, kBlockPosition, 1);
        EXPECT_TRUE(dynamic_cast<CInBookIndexSource*>(table.GetSource()));
        EXPECT_EQ(table.GetSupportedModes(), 1);
        // A file that exists but cannot be opened as an index must be treated like a missing one:
        // the table is opened again and still browses the block.
        WriteAll(other.File("old.idx"), "not an index file at all");
        table.Open(&book, false, &oldBook, kBlockPosition, 1);
        EXPECT_TRUE(dynamic_cast<CInBookIndexSource*>(table.GetSource()));
        EXPECT_EQ(table.GetSupportedModes(), 1);
        EXPECT_EQ(table.GetEntry(0)->m_text, "a");
    }
}

TEST_F(IndexTableTest, BrowseEntries)
{
    book.unavailable = {999};
    OpenTable({});
    // For each keyword, two colons become two tabs and only the last part is kept. The unavailable
    // SKU is hidden while both flags are clear, listed plainly with the filter off, and listed
    // with a marker and no pages when markers are on.
    struct Case {
        bool showMarkers, filterOff;
        const char* key;
        const char* text; // null: hidden
        const char* pages;
    } cases[] = {
        {false, false, "Concrete:Forms:Wall", "\t\tWall", "10"},
        {false, false, "Door", "SKU Door", "30"},
        {false, false, "Frame", "Frame", "31"},
        {false, false, "Gone", nullptr, ""},
        {false, true, "Gone", "Gone", "40"},
        {true, false, "Gone", "Rec #%d (S)-N/A - Gone", ""},
        {true, false, "steel pipe", "Rec #%d (B)-steel pipe", "11"},
    };
    for (const Case& c : cases) {
        table.SetDisplayFlags(c.showMarkers, c.filterOff);
        ASSERT_TRUE(table.SetMode(1));
        // Hiding is on only while both flags are clear, because each of them asks for unavailable
        // entries to be listed.
        EXPECT_EQ(table.GetHideUnavailable(), !c.showMarkers && !c.filterOff);
        // Find the line through the viewer's own order, so hidden lines are seen too.
        auto& source = dynamic_cast<CIndexFileSource&>(*table.GetSource());
        // A hidden line cannot be found by walking the table, which answers null for it, so its
        // position is taken from the viewer.
        ASSERT_EQ(source.Viewer().SetBrowserAddress_Find(c.key), S_OK);
        const int p = static_cast<int>(source.Viewer().GetCurrentBrowseEntryIndex());
        const CIndexRecord* r = table.GetEntry(p);
        if (!c.text) {
            EXPECT_EQ(r, nullptr) << c.key;
            continue;
        }
        ASSERT_TRUE(r) << c.key;
        char expected[128];
        // The expected text serves as the format, and p fills in the record number of the marked
        // lines. Texts without %d are unaffected.
        std::snprintf(expected, sizeof expected, c.text, p);
        EXPECT_EQ(r->m_text, expected) << c.key;
        EXPECT_EQ(r->m_pages, c.pages) << c.key;
        EXPECT_EQ(r->m_key, c.key);
    }
    // Kinds: SKU line with user data, plain keyword line.
    table.SetDisplayFlags(false, false);
    table.SetMode(1);
    auto& source = dynamic_cast<CIndexFileSource&>(*table.GetSource());
    // GetEntryText gives the bare keyword here, so Door lacks the "SKU " prefix that m_text has;
    // the kind tells the two sorts of line apart.
    for (auto [key, kind] : {std::pair<const char*, int32_t>{"Door", 2}, {"steel beam", 1}}) {
        source.Viewer().SetBrowserAddress_Find(key);
        int32_t got = 0;
        EXPECT_EQ(table.GetEntryText(static_cast<int>(source.Viewer().GetCurrentBrowseEntryIndex()), got), key);
        EXPECT_EQ(got, kind) << key;
    }
    // Browse find: the first line not before the text.
    const CIndexRecord* found = table.Find("dp");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->m_key, "Frame");
}

TEST_F(IndexTableTest, SearchEntriesFilterOptionsAndStats)
{
    book.unavailable = {999};
    OpenTable({});
    ASSERT_TRUE(table.SetMode(2));
    // Position hiding is off while searching, even with both flags clear; unavailable SKUs are
    // taken out of the results of each search instead.
    EXPECT_FALSE(table.GetHideUnavailable());
    const CIndexRecord* door = table.Find("door");
    ASSERT_TRUE(door);
    EXPECT_EQ(door->m_text, "SKU 4411: Door");
    EXPECT_EQ(door->m_pages, "30");
    int32_t kind = 0;
    // Position 0 is the first result of the last Find. The SKU is padded to six digits here but
    // not in m_text.
    EXPECT_EQ(table.GetEntryText(0, kind), "004411");
    EXPECT_EQ(kind, CIndexDataSource::kSkuEntry);

    // Both flags clear: the filter drops the unavailable SKU; with filter-off it is listed.
    EXPECT_EQ(table.Find("gone"), nullptr);
    EXPECT_EQ(table.GetCount(), 0);
    table.SetDisplayFlags(false, true);
    table.SetMode(2);
    const CIndexRecord* gone = table.Find("gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->m_text, "SKU 999: Gone");
    EXPECT_EQ(table.GetCount(), 1);

    // Keyword results: the matched keywords; the option word reaches the query engine.
    BookIndex::CIndexViewer reference;
    ASSERT_EQ(reference.OpenIndex(dir.File("book.idx")), S_OK);
    std::set<int> counts;
    for (int option : {0, 1, 2}) {
        table.SetSearchOption(option);
        EXPECT_EQ(table.GetSearchOption(), option);
        table.Find("steel pipe");
        ASSERT_EQ(reference.Search("steel pipe", nullptr, 0, option), S_OK);
        EXPECT_EQ(table.GetCount(), reference.GetFinalResultSize()) << option;
        counts.insert(table.GetCount());
        // Preset to a value the checks below reject, so a figure that was not filled in fails the
        // test.
        int lines = -2, hits = -2, kept = -2, ms = -2;
        ASSERT_TRUE(table.GetSearchStats(lines, hits, kept, ms));
        EXPECT_EQ(kept, table.GetCount());
        // The filter only takes hits away, so what is kept can equal the hits but not exceed them.
        EXPECT_GE(hits, kept);
        EXPECT_GT(lines, 0);
        EXPECT_GE(ms, 0);
    }
    // The set keeps distinct counts, so more than one member shows that the option changes the
    // result.
    EXPECT_GT(counts.size(), 1u); // any words finds more than all words
    table.SetSearchOption(2);
    const CIndexRecord* phrase = table.Find("steel pipe");
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->m_text, "steel pipe");
    EXPECT_EQ(phrase->m_pages, "11");
    EXPECT_EQ(table.Find("nothingmatches"), nullptr);
    kind = 0;
    // The failed search has replaced the earlier results: position 0, which held "steel pipe", now
    // gives an empty text and the unreadable kind.
    EXPECT_EQ(table.GetEntryText(0, kind), "");
    EXPECT_EQ(kind, CIndexDataSource::kUnreadableEntry);
}

} // namespace
