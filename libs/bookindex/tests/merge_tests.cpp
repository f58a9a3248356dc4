/*
 * Encodes index lines in memory and merges them one at a time into result records, then checks the
 * accessors that read such a record. A merge takes a line by its start and LF offset, adds its
 * pages to the records of its ids, and notes the line's ids or word targets under its start
 * offset. The codec remembers excluded lines and ids between merges, so an earlier call changes
 * what a later one adds until the search sets are cleared. The accessor tests need no index: they
 * pass null or a record built by hand.
 */
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/ResultRecord.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

using bookindex_test::BufferBytes;

namespace {

// Makes one encoded line. Kind '0' is a SKU line, '1' a bookmark line and '2' a word line; for a
// word line the offsets map turns the numbers listed under id 0 into target line offsets.
std::string Line(const std::string& keyword, char kind, const IdPageTable& ids,
                 const std::map<uint32_t, uint32_t>& offsets = {})
{
    CGrowableBuffer tail, key, prefix;
    // The records are encoded before the keyword, because ScrambleKeyword takes the bytes of the
    // tail as input. In the finished line they stand after it.
    IndexLineCodec::EncodeIdRecords(ids, kind == '2', offsets, tail);
    IndexLineCodec::ScrambleKeyword(keyword + '\x01' + kind, key, tail.GetData(), tail.GetSize());
    IndexLineCodec::EncodeLinePrefix(0, kind == '0', kind == '2', prefix);
    return BufferBytes(prefix) + BufferBytes(key) + BufferBytes(tail) + "\r\n";
}

// Lines laid end to end; offsets of their starts.
struct Lines {
    std::string bytes;
    std::vector<uint32_t> starts;
    uint32_t Add(const std::string& line)
    {
        starts.push_back(static_cast<uint32_t>(bytes.size()));
        bytes += line;
        return starts.back();
    }
    uint32_t End(size_t i) const
    {
        const size_t next = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        return static_cast<uint32_t>(next - 1);
    }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
};

// Each test gets its own fixture, but within a test the codec, results and merged map carry over
// from call to call.
struct MergeFixture : ::testing::Test {
    Lines lines;
    IndexLineCodec codec;
    ResultMap results;
    MergedLinesMap merged;
    bool word = false, sku = false;

    void SetUp() override
    {
        lines.Add(Line("pipe", '1', {{7, {3, 4, 5}}, {9, {12}}}));
        lines.Add(Line("tube", '1', {{7, {20}}, {8, {21}}}));
        lines.Add(Line("1234", '0', {{7, {30}}, {11, {31}}}));
        lines.Add(Line("steel", '2', {{0, {1, 2, 3}}}, {{1, 100}, {2, 200}, {3, 300}}));
    }
    // The result is true when the line contributes nothing because it is excluded or its ids are
    // refused. A line merged before still gives false.
    bool Merge(size_t i, bool excluded, bool restrict)
    {
        return codec.MergeHitLine(lines.Data(), lines.starts[i], lines.End(i), results, merged, excluded, restrict,
                                  word, sku);
    }
};

TEST_F(MergeFixture, MergesIdsIntoRecords)
{
    EXPECT_FALSE(Merge(0, false, false));
    EXPECT_FALSE(word);
    EXPECT_FALSE(sku);
    ASSERT_EQ(results.size(), 2u);
    std::string pages;
    FormatPageSet(results.at(7).pages, pages);
    EXPECT_EQ(pages, "3-5");
    FormatPageSet(results.at(9).pages, pages);
    EXPECT_EQ(pages, "12");
    EXPECT_EQ(results.at(9).lineOffset, 0u);
    EXPECT_EQ(merged.at(0), (std::vector<uint32_t>{7, 9}));

    EXPECT_FALSE(Merge(0, false, false)); // merged before: nothing changes
    EXPECT_EQ(results.size(), 2u);

    // A second line reaching id 7 adds its pages and becomes the record's line.
    EXPECT_FALSE(Merge(1, false, false));
    FormatPageSet(results.at(7).pages, pages);
    EXPECT_EQ(pages, "3-5, 20");
    EXPECT_EQ(results.at(7).lineOffset, lines.starts[1]);

    // SKU numbers share the id space with bookmark ids.
    EXPECT_FALSE(Merge(2, false, false));
    EXPECT_TRUE(sku);
    // The SKU line turns the record of id 7, begun by a bookmark line, into a SKU record.
    EXPECT_TRUE(results.at(7).sku);
    FormatPageSet(results.at(7).pages, pages);
    EXPECT_EQ(pages, "3-5, 20, 30");
}

TEST_F(MergeFixture, ExcludedLineExcludesItsIds)
{
    EXPECT_TRUE(Merge(0, true, true));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(codec.IsExcludedLine(lines.starts[0]));
    EXPECT_TRUE(codec.IsExcludedId(7));
    EXPECT_TRUE(codec.IsExcludedId(9));
    // The exclusion holds even though this call does not ask for it, since the codec remembers the
    // line.
    EXPECT_TRUE(Merge(0, false, false)); // an excluded line is skipped

    EXPECT_FALSE(Merge(1, false, false));
    // The merged list names both ids of the line, 7 included, although 7 is excluded and gets no
    // record.
    EXPECT_EQ(merged.at(lines.starts[1]), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(results.count(7), 0u);
    EXPECT_EQ(results.count(8), 1u);

    codec.ClearSearchSets();
    EXPECT_FALSE(codec.IsExcludedId(7));
}

TEST_F(MergeFixture, FilterRefusesSkuIds)
{
    codec.SetFilter([](unsigned long, long) { return false; }, 5);
    EXPECT_TRUE(Merge(2, false, false));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(codec.IsExcludedId(7));
    EXPECT_TRUE(codec.IsExcludedId(11));
    // The filter is asked on SKU lines only; the refused SKU 7 also keeps bookmark 7 out.
    EXPECT_FALSE(Merge(0, false, false));
    EXPECT_EQ(results.count(7), 0u);
    EXPECT_EQ(results.count(9), 1u);

    // The lambda captures nothing, so it can hand the context out only through static storage.
    static long seenContext = 0;
    IndexLineCodec other;
    // Id 7 is refused and 11 accepted. One id left is enough for the line to count, so the merge
    // gives false.
    other.SetFilter([](unsigned long id, long context) { seenContext = context; return id == 11; }, 42);
    ResultMap r;
    MergedLinesMap m;
    EXPECT_FALSE(other.MergeHitLine(lines.Data(), lines.starts[2], lines.End(2), r, m, false, false, word, sku));
    EXPECT_EQ(seenContext, 42);
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r.count(11), 1u);
}

TEST_F(MergeFixture, RestrictAddsOnlyToExistingRecords)
{
    // Creates an empty record for id 9. The restricted merge fills it with page 12 and makes none
    // for id 7, though merged still lists both.
    results[9];
    EXPECT_FALSE(Merge(0, false, true));
    EXPECT_EQ(merged.at(0), (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at(9).pages.Count(), 1);
}

TEST_F(MergeFixture, WordLineRecordsTargets)
{
    EXPECT_FALSE(Merge(3, false, false));
    EXPECT_TRUE(word);
    // No records arise from a word line; its targets are left in merged for the caller to follow.
    EXPECT_EQ(merged.at(lines.starts[3]), (std::vector<uint32_t>{100, 200, 300}));
    EXPECT_TRUE(results.empty());
    // An excluded word line is not skipped: its targets are to be excluded in turn.
    merged.clear();
    EXPECT_FALSE(Merge(3, true, true));
    EXPECT_TRUE(codec.IsExcludedLine(lines.starts[3]));
    EXPECT_EQ(merged.at(lines.starts[3]).size(), 3u);
}

TEST(IndexerData, Accessors)
{
    // A null handle gives 0, false, -1 or E_HANDLE, according to what the function returns.
    EXPECT_EQ(BookIndex::CIndexerData::GetIdValue(nullptr), 0u);
    EXPECT_FALSE(BookIndex::CIndexerData::IsSkuNumber(nullptr));
    EXPECT_EQ(BookIndex::CIndexerData::GetHitCount(nullptr), -1);
    EXPECT_EQ(BookIndex::CIndexerData::GetScore(nullptr), -1);
    EXPECT_EQ(BookIndex::CIndexerData::GetPageCount(nullptr), -1);
    EXPECT_EQ(BookIndex::CIndexerData::GetKeywordCount(nullptr), -1);
    std::string text;
    unsigned long value = 0, page = 0;
    int mark = 0;
    EXPECT_EQ(BookIndex::CIndexerData::GetPageSetString(nullptr, text), E_HANDLE);
    EXPECT_EQ(BookIndex::CIndexerData::GetFirstPage(nullptr, page, mark), E_HANDLE);
    EXPECT_EQ(BookIndex::CIndexerData::GetKeyword(nullptr, 0, text, value), E_HANDLE);
    EXPECT_EQ(BookIndex::CIndexerData::ResetKeywordPostion(nullptr), E_HANDLE);
    EXPECT_EQ(BookIndex::CIndexerData::ResetPagePostion(nullptr), E_HANDLE);

    ResultRecord r;
    r.id = 12;
    void* h = &r;
    EXPECT_EQ(BookIndex::CIndexerData::GetFirstKeyword(h, text, value), E_POINTER);
    EXPECT_EQ(BookIndex::CIndexerData::GetNextKeyword(h, text, value), E_POINTER);
    EXPECT_EQ(BookIndex::CIndexerData::GetPageSetString(h, text), E_FAIL);
    EXPECT_EQ(text, "No Pages");

    // The keywords are read in sorted order, alpha, beta, gamma, not in the order given here, so
    // index 1 is beta.
    r.matchedKeywords = {{"beta", 20}, {"alpha", 10}, {"gamma", 30}};
    EXPECT_EQ(BookIndex::CIndexerData::GetKeywordCount(h), 3);
    EXPECT_EQ(BookIndex::CIndexerData::GetKeyword(h, 3, text, value), E_INVALIDARG);
    EXPECT_EQ(BookIndex::CIndexerData::GetKeyword(h, -1, text, value), E_INVALIDARG);
    ASSERT_EQ(BookIndex::CIndexerData::GetKeyword(h, 1, text, value), S_OK);
    EXPECT_EQ(text, "beta");
    ASSERT_EQ(BookIndex::CIndexerData::GetNextKeyword(h, text, value), S_OK); // from the cursor
    EXPECT_EQ(text, "gamma");
    EXPECT_EQ(value, 30u);
    EXPECT_EQ(BookIndex::CIndexerData::GetNextKeyword(h, text, value), E_POINTER);
    // The cursor stays past the end on repeated calls and does not wrap round; a reset is needed
    // to start over.
    EXPECT_EQ(BookIndex::CIndexerData::GetNextKeyword(h, text, value), E_POINTER);
    EXPECT_EQ(BookIndex::CIndexerData::ResetKeywordPostion(h), S_OK);
    ASSERT_EQ(BookIndex::CIndexerData::GetNextKeyword(h, text, value), S_OK);
    EXPECT_EQ(text, "alpha");

    r.pages.Merge({{3, 1}, {5, -1}, {9, 0}});
    // Counts stored entries, not covered pages: the run 3-5 is two entries and page 9 is the
    // third.
    EXPECT_EQ(BookIndex::CIndexerData::GetPageCount(h), 3);
    ASSERT_EQ(BookIndex::CIndexerData::GetPage(h, 2, page, mark), S_OK);
    EXPECT_EQ(page, 9u);
    EXPECT_EQ(BookIndex::CIndexerData::GetPageSetString(h, text), S_OK);
    EXPECT_EQ(text, "3-5, 9");

    // A copy starts with no keyword cursor.
    ResultRecord copy(r);
    // The cursor of r stands on alpha, so a copied cursor would give beta here.
    ASSERT_EQ(BookIndex::CIndexerData::GetNextKeyword(&copy, text, value), S_OK);
    EXPECT_EQ(text, "alpha");
    EXPECT_EQ(copy.id, 12u);
}

} // namespace
