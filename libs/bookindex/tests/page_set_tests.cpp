#include "libs/bookindex/PageSet.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    PageMap pages;
    const char* text;
};

TEST(PageSet, NormalisesAndFormats)
{
    const FormatCase cases[] = {
        {{{3, 1}, {5, 0}, {7, -1}, {8, 0}}, "3-8"},
        {{{4, 0}, {5, 0}}, "4-5"},
        {{{3, 1}, {7, -1}, {12, 0}}, "3-7, 12"},
        {{{5, 0}}, "5"},
        {{{1, 0}, {3, 0}, {4, 1}, {6, -1}}, "1, 3-6"},        // a run joined by the page before it
        {{{1, 1}, {3, -1}, {4, 1}, {9, -1}}, "1-9"},          // two touching runs
        {{{1, 1}, {3, -1}, {5, -1}}, "1-5"},                  // a later run end extends the run
        {{{1, 1}, {2, 0}, {3, 1}, {4, -1}, {10, 0}}, "1-4, 10"}, // entries inside a run dropped
        {{{2, 0}, {3, 0}, {4, 0}}, "2-4"},
    };
    for (const auto& c : cases) {
        CPageSet set;
        set.Merge(c.pages);
        std::string text;
        EXPECT_EQ(FormatPageSet(set, text), S_OK);
        EXPECT_EQ(text, c.text);
    }
}

TEST(PageSet, EmptySet)
{
    CPageSet set;
    std::string text = "x";
    EXPECT_EQ(FormatPageSet(set, text), E_FAIL);
    EXPECT_EQ(text, "No Pages");
    unsigned long page = 0;
    int mark = 0;
    EXPECT_EQ(set.First(page, mark), E_POINTER);
    EXPECT_EQ(set.Next(page, mark), E_POINTER);
    EXPECT_EQ(set.Nth(0, page, mark), E_INVALIDARG);
    EXPECT_EQ(set.Count(), 0);
}

TEST(PageSet, MergeKeepsNonZeroMarks)
{
    CPageSet set;
    set.Merge({{3, 1}, {5, -1}});
    set.Merge({{3, 0}, {5, 0}, {9, 0}}); // present pages with non-zero marks stay as they are
    EXPECT_EQ(set.Pages().at(3), 1);
    EXPECT_EQ(set.Pages().at(5), -1);
    set.Merge({{9, -1}}); // a present page with mark 0 takes the other's mark
    EXPECT_EQ(set.Pages().at(9), -1);
    EXPECT_EQ(set.Count(), 3);
}

TEST(PageSet, CursorWalksNormalisedEntries)
{
    CPageSet set;
    set.Merge({{3, 1}, {4, 0}, {7, -1}, {12, 0}});
    unsigned long page = 0;
    int mark = 9;
    // Next without a cursor starts at the first entry, after normalising.
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(mark, 1);
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 7u);
    EXPECT_EQ(mark, -1);
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 12u);
    EXPECT_EQ(set.Next(page, mark), E_POINTER);
    EXPECT_EQ(set.Next(page, mark), E_POINTER);

    EXPECT_EQ(set.Nth(3, page, mark), E_INVALIDARG);
    EXPECT_EQ(set.Nth(-1, page, mark), E_INVALIDARG);
    ASSERT_EQ(set.Nth(1, page, mark), S_OK);
    EXPECT_EQ(page, 7u);
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 12u);

    // A merge under a standing cursor: the cursor keeps its page.
    set.Merge({{13, 0}});
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 13u);

    EXPECT_EQ(set.ResetPosition(), S_OK);
    ASSERT_EQ(set.Next(page, mark), S_OK);
    EXPECT_EQ(page, 3u);
}

} // namespace
