// Walking the virtual keyword list over a provider that counts what it is asked.
#include "IndexTestSupport.h"

#include "costdesk/costbook/KeywordList.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Passes requests to the index list and keeps the entries each line request answered.
class CountingProvider : public CVlistProvider {
public:
    explicit CountingProvider(CIndexList& list) : m_list(list) {}
    bool AnswerRequest(int request, VlistRequest& record) override
    {
        // The request is passed on before it is recorded, since the status that decides whether it
        // counts is read afterwards.
        const bool handled = m_list.AnswerRequest(request, record);
        if (request == VLR_FORGET) forgotten.insert(record.data);
        else if (request != VLR_COUNT && request != VLR_FIND && record.status == 0) answered.push_back(record.index);
        ++requests;
        return handled;
    }
    // A vector, so repeated questions for one entry stay visible, in the order they were asked.
    std::vector<int> answered;
    std::set<int> forgotten;
    int requests = 0;

private:
    CIndexList& m_list;
};

// Drives the list model without a window, on pages of 20 rows. The parameter tells whether
// unavailable entries are hidden, and the expected numbers in the tests depend on it.
class KeywordListModelTest : public ::testing::TestWithParam<bool> {
protected:
    KeywordListModelTest()
    {
        source.SetHideUnavailable(GetParam());
        list.Attach(nullptr, &source, nullptr);
        model.SetProvider(&provider);
        // The provider and the row count are set before Reset, which loads the first page from
        // them.
        model.SetRows(20);
        model.Reset();
    }
    std::vector<int> Shown() const
    {
        std::vector<int> out;
        for (const auto& line : model.GetLines()) out.push_back(line.index);
        return out;
    }
    // Every shown line is an entry the list may show, in order, and the page is full.
    void ExpectShownPage()
    {
        const std::vector<int> shown = Shown();
        ASSERT_EQ(shown.size(), 20u);
        for (size_t i = 0; i < shown.size(); ++i) {
            if (GetParam()) {
                EXPECT_FALSE(ScriptedIndexSource::IsUnavailable(shown[i])) << shown[i];
            }
            if (i) {
                // Indexes must rise but need not be neighbours, because hidden entries leave gaps.
                EXPECT_GT(shown[i], shown[i - 1]);
            }
        }
    }

    ScriptedIndexSource source{10000};
    CIndexList list;
    CountingProvider provider{list};
    CKeywordListModel model;
};

TEST_P(KeywordListModelTest, KeysAndThumbLandOnShownEntries)
{
    // While hiding, the model reports -1 for the count and uses a thumb scale of 100 in place of
    // the entry count.
    EXPECT_EQ(model.GetCount(), GetParam() ? -1 : 10000);
    EXPECT_EQ(model.GetScrollRange(), GetParam() ? 100 : 10000);
    ExpectShownPage();
    EXPECT_EQ(model.GetTopLine(), 0);

    model.PageDown();
    ExpectShownPage();
    // The first 20 shown lines cover entries 0 to 29 when a third of them is hidden, so the next
    // page starts at 30. Without hiding it starts at 20.
    EXPECT_EQ(model.GetTopLine(), GetParam() ? 30 : 20);
    model.PageUp();
    ExpectShownPage();
    EXPECT_EQ(model.GetTopLine(), 0);
    model.PageUp();
    EXPECT_EQ(model.GetTopLine(), 0) << "nothing above the first page";

    model.End();
    ExpectShownPage();
    EXPECT_EQ(model.GetLines().back().index, 9999);
    // Without hiding, the position is that of the top line, 10000 - 20 = 9980. While hiding, the
    // end is simply 100.
    EXPECT_EQ(model.GetScrollPosition(), model.GetScrollRange() - (GetParam() ? 0 : 20)) << "the thumb at the end";
    model.PageDown();
    EXPECT_EQ(model.GetLines().back().index, 9999);

    // Both values aim at the middle: 50 of 100 and 5000 of 10000 each lead to entry 5000.
    model.ScrollTo(GetParam() ? 50 : 5000);
    ExpectShownPage();
    EXPECT_NEAR(model.GetTopLine(), 5000, 1);
    EXPECT_NEAR(model.GetScrollPosition(), GetParam() ? 50 : 5000, 1);

    model.Home();
    ExpectShownPage();
    EXPECT_EQ(model.GetTopLine(), 0);
}

TEST_P(KeywordListModelTest, AsksOnlyForShownLinesAndHandsBackThoseThatLeave)
{
    const std::vector<int> first = Shown();
    std::set<int> everShown(first.begin(), first.end());
    std::set<int> previous = everShown;
    // Makes one move and compares the pages before and after it. A line on both pages may stay,
    // but one that dropped out must have been handed back by the time the move returns.
    auto step = [&](auto move) {
        move();
        const std::vector<int> shown = Shown();
        const std::set<int> now(shown.begin(), shown.end());
        for (int line : previous) {
            if (!now.count(line)) {
                EXPECT_TRUE(provider.forgotten.count(line)) << "line " << line << " left unforgotten";
            }
        }
        everShown.insert(now.begin(), now.end());
        previous = now;
    };
    step([&] { model.PageDown(); });
    step([&] { model.LineDown(); });
    step([&] { model.PageDown(); });
    step([&] { model.LineUp(); });
    step([&] { model.PageUp(); });
    // A jump far from the current page, so the old and new pages share no line.
    step([&] { model.ScrollTo(GetParam() ? 70 : 7000); });
    step([&] { model.End(); });
    step([&] { model.Home(); });

    // While hiding, reset asks once for the last entry to scale the thumb.
    std::set<int> allowed = everShown;
    if (GetParam()) allowed.insert(9999);
    for (int line : provider.answered) EXPECT_TRUE(allowed.count(line)) << "asked for line " << line << " never shown";
    // The first page and eight moves show at most 9 x 20 = 180 lines, or span about 270 entries
    // with the hidden ones between them. The limit leaves little room beyond that and rules out a
    // scan of all 10000.
    EXPECT_LT(source.reads.size(), 300u) << "the walk read far more entries than it showed";
}

TEST_P(KeywordListModelTest, SelectionAndFind)
{
    EXPECT_EQ(model.GetSelection(), -1);
    model.Select(VLR_FIRST, 0);
    EXPECT_EQ(model.GetSelection(), 0);
    // Entry 1 is hidden in one of the two runs, so moving down from 0 gives 2 there and 1 in the
    // other.
    const int next = GetParam() ? 2 : 1;
    model.MoveSelection(1);
    EXPECT_EQ(model.GetSelection(), next);
    model.Select(0, 5000);
    EXPECT_EQ(model.GetSelection(), next) << "code 0 selects only a shown line";
    // Unlike code 0, selecting by index moves the list, and the entry becomes the top line.
    model.Select(VLR_BY_INDEX, 5001);
    EXPECT_EQ(model.GetSelection(), 5001);
    EXPECT_EQ(model.GetTopLine(), 5001);
    // A code of -1 clears the selection.
    model.Select(-1, 0);
    EXPECT_EQ(model.GetSelection(), -1);

    EXPECT_EQ(model.Find("K00042"), 42);
    // Key 43 belongs to a hidden entry, so the search goes on to the next shown one, 44. A key
    // past the last entry gives -1.
    EXPECT_EQ(model.Find("K00043"), GetParam() ? 44 : 43);
    EXPECT_EQ(model.Find("Z"), -1);

    // The selection scrolls the list when it moves past the last line.
    model.Home();
    // Starts on the bottom row, so that one step down has to scroll and the new selection is again
    // the last line.
    model.Select(0, model.GetLines().back().index);
    const int top = model.GetTopLine();
    model.MoveSelection(1);
    EXPECT_GT(model.GetTopLine(), top);
    EXPECT_EQ(model.GetSelection(), model.GetLines().back().index);
}

// Runs each parameterized test twice, with hiding off and on.
INSTANTIATE_TEST_SUITE_P(HidingOffAndOn, KeywordListModelTest, ::testing::Bool());

// With no entries, paging, End and moving the selection must leave the model empty, with selection
// -1 and the thumb at 0.
TEST(KeywordListModel, AnEmptyIndexShowsNothing)
{
    ScriptedIndexSource source(0);
    CIndexList list;
    list.Attach(nullptr, &source, nullptr);
    CKeywordListModel model;
    model.SetProvider(&list);
    model.SetRows(10);
    model.Reset();
    EXPECT_TRUE(model.GetLines().empty());
    model.PageDown();
    model.End();
    model.MoveSelection(1);
    EXPECT_EQ(model.GetSelection(), -1);
    EXPECT_EQ(model.GetScrollPosition(), 0);
}

} // namespace
