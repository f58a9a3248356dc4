/*
 * Checks the handle-style functions that read one decoded index line, the merging of two such
 * lines, and the reference counting of the entries that share a line. Each line carries an id
 * cursor and, under the current id, a page cursor, so the order of calls within a test decides
 * what the later ones return. GetID and GetNextIDValue move the id cursor, and the page functions
 * then answer for the id it stands on. The expected codes also fix what null handles, empty lines
 * and word lines give.
 */
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/LineData.h"

#include <gtest/gtest.h>

using BookIndex::CBrowseEntry;
using BookIndex::CLineData;

namespace {

int g_deleted = 0;
// Counts destructions, so a test can tell when the last reference has gone, even though the
// entries hold the line as a CLineData.
struct CountedLine : CLineData {
    ~CountedLine() override { ++g_deleted; }
};

// Id 7 has a marked run, 3 with 1 and 5 with -1. Id 11 has two neighbouring pages with mark 0,
// which the line must join into a run itself.
DecodedIndexLine ThreeIds()
{
    DecodedIndexLine line;
    line.offset = 100;
    line.keyword = "pipe";
    line.userValue = 6;
    line.ids = {{7, false, {{3, 1}, {5, -1}}}, {9, false, {{12, 0}}}, {11, false, {{20, 0}, {21, 0}}}};
    return line;
}

TEST(LineData, IdsAndPages)
{
    CLineData d;
    d.Assign(ThreeIds());
    void* h = &d;
    std::string text;
    unsigned long id = 0, page = 0, value = 0;
    int mark = 0;
    EXPECT_EQ(CLineData::GetIDCount(h), 3);
    EXPECT_FALSE(CLineData::IsSku(h)); // does not move the cursor
    EXPECT_EQ(CLineData::GetPageSetString(h, text), S_OK);
    EXPECT_EQ(text, "3-5"); // the first id's pages
    // The index counts from zero and the call also moves the cursor, so the page calls below
    // answer for id 11.
    ASSERT_EQ(CLineData::GetID(h, 2, id), S_OK);
    EXPECT_EQ(id, 11u);
    EXPECT_EQ(CLineData::GetPageSetString(h, text), S_OK);
    EXPECT_EQ(text, "20-21");
    EXPECT_EQ(CLineData::GetPageCount(h), 2);
    EXPECT_EQ(CLineData::GetPage(h, 2, page, mark), E_INVALIDARG);
    ASSERT_EQ(CLineData::GetPage(h, 1, page, mark), S_OK);
    EXPECT_EQ(page, 21u);
    // Page 21 came in with mark 0; joined with page 20 into the run 20-21, it now carries the
    // run-end mark.
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(CLineData::GetID(h, 3, id), E_INVALIDARG);
    // Id 11 is the last of the three, so nothing follows it.
    EXPECT_EQ(CLineData::GetNextIDValue(h, id), E_POINTER);
    EXPECT_EQ(CLineData::ResetIDPosition(h), S_OK);
    ASSERT_EQ(CLineData::GetNextIDValue(h, id), S_OK);
    EXPECT_EQ(id, 7u);
    ASSERT_EQ(CLineData::GetNextIDValue(h, id), S_OK);
    EXPECT_EQ(id, 9u);
    ASSERT_EQ(CLineData::GetFirstPage(h, page, mark), S_OK);
    EXPECT_EQ(page, 12u);
    // Id 9 has the single page 12, so the step after the first page fails.
    EXPECT_EQ(CLineData::GetNextPage(h, page, mark), E_POINTER);
    EXPECT_EQ(CLineData::GetUserData(h, value), S_OK);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(CLineData::GetFileAddress(h), 100u);
}

TEST(LineData, WordLinesAndNullHandles)
{
    DecodedIndexLine w;
    w.wordLine = true;
    w.keyword = "steel";
    // Given out of order on purpose: the ids come back ascending, 100 first and 300 at index 2.
    w.targets = {300, 100, 200};
    CLineData d;
    d.Assign(w);
    unsigned long id = 0, page = 0;
    int mark = 0;
    std::string text;
    EXPECT_EQ(CLineData::GetIDCount(&d), 3);
    ASSERT_EQ(CLineData::GetNextIDValue(&d, id), S_OK);
    EXPECT_EQ(id, 100u);
    ASSERT_EQ(CLineData::GetID(&d, 2, id), S_OK);
    EXPECT_EQ(id, 300u);
    EXPECT_EQ(CLineData::GetNextIDValue(&d, id), E_POINTER);
    // A word line holds targets in place of pages, so the count is -1 and the page calls are not
    // implemented.
    EXPECT_EQ(CLineData::GetPageCount(&d), -1);
    EXPECT_EQ(CLineData::GetFirstPage(&d, page, mark), E_NOTIMPL);
    EXPECT_EQ(CLineData::GetPageSetString(&d, text), E_NOTIMPL);

    EXPECT_EQ(CLineData::GetKeyword(nullptr), "");
    EXPECT_EQ(CLineData::GetFileAddress(nullptr), 0xFFFFFFFFul);
    EXPECT_FALSE(CLineData::IsSku(nullptr));
    EXPECT_EQ(CLineData::GetIDCount(nullptr), -1);
    EXPECT_EQ(CLineData::GetFirstIDValue(nullptr, id), E_POINTER);
    EXPECT_EQ(CLineData::GetID(nullptr, 0, id), E_POINTER);
    EXPECT_EQ(CLineData::GetPageCount(nullptr), -1);
    EXPECT_EQ(CLineData::GetPageSetString(nullptr, text), E_POINTER);
    EXPECT_EQ(CLineData::GetUserData(nullptr, id), E_POINTER);

    CLineData empty;
    EXPECT_EQ(CLineData::GetFirstIDValue(&empty, id), E_POINTER);
    // The text is set even though the call reports failure.
    EXPECT_EQ(CLineData::GetPageSetString(&empty, text), E_FAIL);
    EXPECT_EQ(text, "No Pages");
}

TEST(LineData, AddLineDataCopiesMissingIds)
{
    CLineData target, other, same, blank;
    target.Assign(ThreeIds());
    DecodedIndexLine o = ThreeIds();
    o.keyword = "tube";
    other.Assign(o);
    // The keywords differ, "pipe" against "tube", so nothing is merged and the count stays 3.
    EXPECT_EQ(CLineData::AddLineData(target, other), E_NOTIMPL);
    EXPECT_EQ(CLineData::GetIDCount(&target), 3);

    DecodedIndexLine s;
    s.keyword = "pipe";
    s.skuLine = true;
    // Id 9 is in the target already and 40 is new, so the count goes from 3 to 4.
    s.ids = {{9, true, {{99, 0}}}, {40, true, {{41, 0}}}};
    same.Assign(s);
    EXPECT_EQ(CLineData::AddLineData(target, same), S_OK);
    EXPECT_EQ(CLineData::GetIDCount(&target), 4);
    unsigned long id = 0;
    std::string text;
    ASSERT_EQ(CLineData::GetID(&target, 1, id), S_OK);
    EXPECT_EQ(id, 9u);
    CLineData::GetPageSetString(&target, text);
    EXPECT_EQ(text, "12"); // the target's own pages win
    ASSERT_EQ(CLineData::GetID(&target, 3, id), S_OK);
    // The cursor stands on the added id 40, which kept its SKU mark among bookmark ids.
    EXPECT_TRUE(CLineData::IsSku(&target));
    // The source keeps its own entries.
    EXPECT_EQ(CLineData::GetIDCount(&same), 2);

    DecodedIndexLine b;
    b.ids = {{50, false, {{1, 0}}}};
    blank.Assign(b);
    EXPECT_EQ(CLineData::AddLineData(target, blank), S_OK); // an empty keyword merges
    EXPECT_EQ(CLineData::GetIDCount(&target), 5);
}

TEST(BrowseEntry, ReferenceCounting)
{
    // The counter is global, so it is cleared for repeated runs in one process.
    g_deleted = 0;
    auto* line = new CountedLine();
    line->m_keyword = "pipe";
    {
        auto first = std::make_unique<CBrowseEntry>(line);
        // The count goes 1, 2 and, after the reset, back to 1, so the line outlives the entry that
        // first held it.
        CBrowseEntry copy(*first);
        first.reset();
        EXPECT_EQ(g_deleted, 0);
        EXPECT_TRUE(copy.IsValid());
        EXPECT_EQ(copy.GetKeyword(), "pipe");
        CBrowseEntry assigned;
        assigned = copy;
        CBrowseEntry& alias = assigned;
        assigned = alias; // self-assignment keeps the reference
        EXPECT_EQ(line->m_references, 2u);
        // Assigning an empty entry gives up the reference held before, 2 down to 1.
        assigned = CBrowseEntry();
        EXPECT_EQ(line->m_references, 1u);
    }
    // The last reference went with copy at the end of the block, so line must not be used from
    // here on.
    EXPECT_EQ(g_deleted, 1);

    CBrowseEntry none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetKeyword(), "");
    EXPECT_EQ(none.GetEntryFileAddress(), 0xFFFFFFFFul);
    EXPECT_EQ(CLineData::Release(nullptr), 0u);
}

} // namespace
