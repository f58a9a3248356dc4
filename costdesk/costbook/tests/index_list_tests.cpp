// The keyword list's provider, the section choice and the rules of the index windows, without a
// display.
#include "IndexTestSupport.h"

#include "costdesk/costbook/ChooseSection.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/costbook/IndexList.h"
#include "costdesk/costbook/IndexWindows.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

// One row of the request table: what is sent to the list, and the status and index expected back.
// Status 0 means the request was answered, -1 that there was no line to give.
struct RequestCase {
    const char* name;
    bool hiding;
    int request;
    int32_t data, index;
    int32_t status, answer; // answer: the index field afterwards
};

// Each row goes through AnswerRequest on a list over 999 entries, positions 0 to 998. With hiding
// on, the rows rely on positions 1, 7 and 499 being hidden and 0, 2, 500 and 998 being shown.
TEST(IndexListRequests, AnswersOverNineHundredNinetyNineEntries)
{
    // Percent 50 gives 999 * 50 / 100 = 499, rounded down; percent 100 would give 999 and is held
    // at 998. A failed step still writes the index: without hiding it is the position stepped to
    // (-1 or 999), with hiding it stays at the start (0 or 998). The count is refused while
    // hiding, since 999 would include entries that have no line.
    const RequestCase cases[] = {
        {"percent 50", false, VLR_BY_PERCENT, 0, 50, 0, 499},
        {"percent 50 hiding: 499 is hidden", true, VLR_BY_PERCENT, 0, 50, 0, 500},
        {"percent 0", false, VLR_BY_PERCENT, 0, 0, 0, 0},
        {"percent 0 hiding: the first shown entry", true, VLR_BY_PERCENT, 0, 0, 0, 0},
        {"percent 100 stays inside", false, VLR_BY_PERCENT, 0, 100, 0, 998},
        {"count", false, VLR_COUNT, 0, 0, 0, 999},
        {"count while hiding", true, VLR_COUNT, 0, 0, -1, 0},
        {"first", false, VLR_FIRST, 0, 0, 0, 0},
        {"first hiding", true, VLR_FIRST, 0, 0, 0, 0},
        {"last", false, VLR_LAST, 0, 0, 0, 998},
        {"last hiding: a shown last entry is a line", true, VLR_LAST, 0, 0, 0, 998},
        {"previous from 0", false, VLR_PREVIOUS, 0, 0, -1, -1},
        {"previous from 0 hiding", true, VLR_PREVIOUS, 0, 0, -1, 0},
        {"previous skips a hidden entry", true, VLR_PREVIOUS, 2, 2, 0, 0},
        {"previous", false, VLR_PREVIOUS, 2, 2, 0, 1},
        {"next from the last", false, VLR_NEXT, 998, 998, -1, 999},
        {"next from the last hiding", true, VLR_NEXT, 998, 998, -1, 998},
        {"next skips a hidden entry", true, VLR_NEXT, 0, 0, 0, 2},
        {"by index", false, VLR_BY_INDEX, 0, 7, 0, 7},
        {"by index of a hidden entry", true, VLR_BY_INDEX, 0, 7, -1, 7},
        {"by index outside", false, VLR_LINE, 0, 999, -1, 999},
        {"exact find never answers", false, VLR_FIND_EXACT, 0, 0, -1, 0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source and list for each row keep cached entries and the hiding flag of one row
        // out of the next.
        ScriptedIndexSource source(999);
        source.SetHideUnavailable(c.hiding);
        CIndexList list;
        list.Attach(nullptr, &source, nullptr);
        VlistRequest record;
        record.data = c.data;
        record.index = c.index;
        // Filled in so that the exact-find row fails although it has a text to look for.
        record.findText = "K00003";
        // The return value only says that the request is known; whether a line was found is told
        // by status. Rows that expect -1 therefore still need true here.
        ASSERT_TRUE(list.AnswerRequest(c.request, record));
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(record.index, c.answer);
        // An answered request repeats the position in data and carries the line's text; for 499
        // that is a tab and "Entry 499: 50", as 499 % 50 + 1 = 50. The count is left out because
        // its index holds a total, not a position.
        if (c.status == 0 && c.request != VLR_COUNT) {
            EXPECT_EQ(record.data, c.answer);
            EXPECT_EQ(std::string(record.text), "\tEntry " + std::to_string(c.answer) + ": " +
                                                    std::to_string(c.answer % 50 + 1));
        }
    }
}

TEST(IndexListRequests, FindsForgetsAndCutsLongTexts)
{
    ScriptedIndexSource source(999);
    // Longer than a request's text can hold, so the answer has to be cut.
    source.texts[5] = std::string(300, 'x');
    CIndexList list;
    list.Attach(nullptr, &source, nullptr);

    VlistRequest find;
    find.findText = "K00042";
    ASSERT_TRUE(list.AnswerRequest(VLR_FIND, find));
    EXPECT_EQ(find.status, 0);
    EXPECT_EQ(find.index, 42);

    VlistRequest line;
    line.index = 5;
    list.AnswerRequest(VLR_BY_INDEX, line);
    // The leading tab counts towards the limit: 1 + 254 = 255, so 46 of the 300 characters are
    // lost.
    ASSERT_EQ(std::string(line.text).size(), 255u);
    EXPECT_EQ(std::string(line.text), "\t" + std::string(254, 'x'));

    // The line request above has put entry 5 in the cache; without this check the forget test
    // below could pass on an entry that was never there.
    ASSERT_TRUE(source.IsCached(5));
    VlistRequest forget;
    // Forgetting takes its position from data, while VLR_BY_INDEX takes it from index.
    forget.data = 5;
    EXPECT_TRUE(list.AnswerRequest(VLR_FORGET, forget));
    EXPECT_FALSE(source.IsCached(5));
    EXPECT_EQ(source.forgotten, std::vector<int>{5});

    // A request that needs no work is still accepted, while an unknown code returns false, so the
    // caller can tell the two apart.
    VlistRequest other;
    EXPECT_TRUE(list.AnswerRequest(VLR_NOTHING, other));
    EXPECT_FALSE(list.AnswerRequest(0x600, other));
}

// The list is never attached here. Requests are still recognised, but each reports -1, the count
// included, and GoToEntry refuses instead of reaching for a source.
TEST(IndexListRequests, WithoutASourceEveryLineIsMissing)
{
    CIndexList list;
    for (int request : {VLR_FIRST, VLR_LAST, VLR_NEXT, VLR_PREVIOUS, VLR_BY_INDEX, VLR_BY_PERCENT, VLR_COUNT, VLR_FIND}) {
        VlistRequest record;
        EXPECT_TRUE(list.AnswerRequest(request, record));
        EXPECT_EQ(record.status, -1) << std::hex << request;
    }
    EXPECT_FALSE(list.GoToEntry(0));
}

// Ten entries, of which 1 has no pages, 2 has one and 3 has three, so that each path through
// GoToEntry can be taken. The frame records page turns and the section chooser is replaced by a
// lambda.
class GoToEntryTest : public ::testing::Test {
protected:
    GoToEntryTest()
    {
        source.pageTexts[1] = "";
        source.pageTexts[2] = "40";
        source.pageTexts[3] = "12, 40, 41";
        list.Attach(&frame, &source, nullptr);
        // Stands in for the dialog: it keeps what would have been shown and returns choice. The
        // member is read at the time of the call, so a test can change the answer between two
        // calls.
        list.SetSectionChooser([this](CChooseSectionRules& rules) {
            shownRows = rules.GetRows();
            shownText = rules.GetEntryText();
            return choice;
        });
    }
    ScriptedIndexSource source{10};
    RecordingFrame frame;
    CIndexList list;
    // -1 is a cancelled dialog; other values are page numbers, not row numbers.
    int choice = -1;
    std::vector<CChooseSectionRules::Row> shownRows;
    std::string shownText;
};

// Entry 1 exists but has no pages, and 99 lies beyond the ten entries. Both end before the chooser
// is asked and before the frame is turned.
TEST_F(GoToEntryTest, NoPagesMovesNothing)
{
    EXPECT_FALSE(list.GoToEntry(1));
    EXPECT_FALSE(list.GoToEntry(99));
    EXPECT_TRUE(frame.turns.empty());
    EXPECT_TRUE(shownRows.empty());
}

TEST_F(GoToEntryTest, OnePageTurnsTheFrameWithTheEntryTextAndKind)
{
    ASSERT_TRUE(list.GoToEntry(2));
    ASSERT_EQ(frame.turns.size(), 1u);
    EXPECT_EQ(frame.turns[0].page, 40u);
    // The frame gets the same form of text that VLR_FIND looks up, not the displayed "Entry 2".
    EXPECT_EQ(frame.turns[0].search, "K00002");
    EXPECT_EQ(frame.turns[0].flags, CIndexDataSource::kKeywordEntry);
    EXPECT_TRUE(shownRows.empty());
}

TEST_F(GoToEntryTest, ThreePagesAskWhichSection)
{
    EXPECT_FALSE(list.GoToEntry(3));
    ASSERT_EQ(shownRows.size(), 3u);
    EXPECT_EQ(shownRows[0].page, 12u);
    EXPECT_EQ(shownRows[2].page, 41u);
    EXPECT_EQ(shownText, "Entry 3");
    EXPECT_TRUE(frame.turns.empty()) << "a cancelled choice moves nothing";

    // Page 41 is the third row; a row number would have been 2. The single turn expected below
    // also shows that the cancelled call left nothing behind.
    choice = 41;
    ASSERT_TRUE(list.GoToEntry(3));
    ASSERT_EQ(frame.turns.size(), 1u);
    EXPECT_EQ(frame.turns[0].page, 41u);
}

// A list control that records how it was driven.
class RecordingListControl : public CKeywordListControl {
public:
    void ResetList() override { calls.push_back("reset"); }
    void SelectLine(int code, int index) override
    {
        calls.push_back("select " + std::to_string(code) + " " + std::to_string(index));
    }
    int GetSelectedLine() const override { return -1; }
    int FindLine(const std::string& text) override
    {
        calls.push_back("find " + text);
        return found;
    }
    int GetTopLine() const override { return 0; }
    void SetTopLine(int index) override { calls.push_back("top " + std::to_string(index)); }
    int GetVisibleLineCount() const override { return 10; }
    int found = 17;
    std::vector<std::string> calls;
};

// The whole call list is compared, so the order find, scroll, select is fixed and an extra call
// fails the test. When nothing is found, the control must keep its position and selection: only
// the find is recorded.
TEST(IndexListLocate, ScrollsToTheFoundLineAndSelectsIt)
{
    RecordingListControl control;
    CIndexList::LocateKeyword(control, "Wall");
    EXPECT_EQ(control.calls, (std::vector<std::string>{"find Wall", "top 17", "select 1634 17"}));
    control.calls.clear();
    control.found = -1;
    CIndexList::LocateKeyword(control, "zz");
    EXPECT_EQ(control.calls, std::vector<std::string>{"find zz"});
}

TEST(ChooseSectionRules, RowsPromptAndResult)
{
    CChooseSectionRules rules;
    // An empty page list is refused, since there would be nothing to choose from.
    EXPECT_FALSE(rules.SetEntries({}, "x", nullptr));
    const std::map<uint32_t, std::string> titles{{12, "Concrete"}, {40, "Masonry"}};
    // Titles are asked for by page number. Page 41 has none, so its row falls back to "Page 41";
    // blanks and tabs around the entry text are dropped from the prompt.
    ASSERT_TRUE(rules.SetEntries({12, 40, 41}, " \tBrick walls\t ", [&](uint32_t page) {
        auto it = titles.find(page);
        return it == titles.end() ? std::string() : it->second;
    }));
    ASSERT_EQ(rules.GetRows().size(), 3u);
    EXPECT_EQ(rules.GetRows()[0].name, "Concrete");
    EXPECT_EQ(rules.GetRows()[1].name, "Masonry");
    EXPECT_EQ(rules.GetRows()[2].name, "Page 41");
    EXPECT_EQ(rules.GetPromptText(), "Select desired section for:\nBrick walls");
    EXPECT_EQ(rules.GetResult(), -1);
    // A missing selection leaves the result at -1, which GoToEntry's caller side treats as
    // cancelled. Row 1 gives 40, the page of that row.
    EXPECT_FALSE(rules.Choose(-1));
    EXPECT_EQ(rules.GetResult(), -1);
    EXPECT_TRUE(rules.Choose(1));
    EXPECT_EQ(rules.GetResult(), 40);
    EXPECT_FALSE(CChooseSectionRules::IsOkEnabled(0));
    EXPECT_TRUE(CChooseSectionRules::IsOkEnabled(1));

    CChooseSectionRules untitled;
    // An empty function differs from one that returns an empty title: here the name stays empty
    // and "Page 3" is not made up.
    untitled.SetEntries({3}, "x", std::function<std::string(uint32_t)>());
    EXPECT_EQ(untitled.GetRows()[0].name, "") << "no title source, no name";
}

TEST(IndexWindowRules, KeywordTrimming)
{
    // One trailing s of either case is cut, then the blanks before it: "Doors  s" becomes "Doors"
    // and keeps its own s. A lone "s" is kept, and an empty text becomes "A" so that there is
    // something to locate.
    const std::pair<const char*, const char*> locate[] = {
        {"Walls", "Wall"}, {"s", "s"}, {"", "A"}, {"Doors  s", "Doors"}, {"GLASS", "GLAS"}, {"Wall", "Wall"}};
    for (auto [in, out] : locate) EXPECT_EQ(KeywordToLocate(in), out) << in;
    // Searching cuts the same s but has no fallback, so "S" ends up empty.
    const std::pair<const char*, const char*> search[] = {{"Doors", "Door"}, {"S", ""}, {"", ""}, {"Door", "Door"}};
    for (auto [in, out] : search) EXPECT_EQ(KeywordToSearch(in), out) << in;
}

TEST(IndexWindowRules, ModesTabsAndPrompts)
{
    auto labels = [](int modes) {
        std::vector<std::string> out;
        for (const IndexTab& tab : BuildIndexTabs(modes)) out.push_back(tab.label + "=" + std::to_string(tab.mode));
        return out;
    };
    // Modes are bits: 1 gives the index tab, 2 adds the search tab, and the find tab (1024) is
    // there even when its bit is not set.
    EXPECT_EQ(labels(1), (std::vector<std::string>{"&Index=1", "Fin&d=1024"}));
    EXPECT_EQ(labels(3), (std::vector<std::string>{"&Index=1", "&Search=2", "Fin&d=1024"}));
    EXPECT_EQ(IndexPromptText(1), "Type in the Key&word to find:");
    EXPECT_EQ(IndexPromptText(2), "Type in the word(s) to search for, then click Search:");
    EXPECT_EQ(IndexPromptText(1024), "Type in the term to find, then click Find Next:");
    EXPECT_TRUE(IsIndexModePossible(2, 3));
    EXPECT_FALSE(IsIndexModePossible(2, 1));
    EXPECT_TRUE(IsIndexModePossible(1024, 1));
    // Bit 4 is set in 7, but no tab exists for it, so having the bit is not enough.
    EXPECT_FALSE(IsIndexModePossible(4, 7));
    EXPECT_EQ(StoredSearchOption(0), 0);
    EXPECT_EQ(StoredSearchOption(1), 1);
    // A stored option outside 0 to 2 is read as 2.
    EXPECT_EQ(StoredSearchOption(7), 2);
    EXPECT_EQ(FormatSearchStatus(12, 1500), "Found 12 results in 1.500000 seconds.");
    EXPECT_EQ(MinimumIndexWindowHeight(400), 240);
}

TEST(IndexWindowRules, StateRoundTripsInTheUserProfile)
{
    TempRegistry registry;
    platform::registry::AppProfile profile("CostDesk", "Tolvane");
    platform::registry::AppProfile::SetCurrent(&profile);

    // Nothing has been saved yet, so this pins the defaults: mode 1 and search option 2.
    const IndexWindowState defaults = IndexWindowState::Load();
    EXPECT_EQ(defaults.placement, "");
    EXPECT_EQ(defaults.mode, 1);
    EXPECT_EQ(defaults.searchOption, 2);
    EXPECT_EQ(defaults.text, "");

    // Each field differs from its default, so one that was not saved would show up. Option 0 also
    // checks that a stored zero is not taken for a missing value.
    IndexWindowState state;
    state.placement = "V5:0 1 0 0 0 0 10 20 410 520";
    state.mode = 1024;
    state.searchOption = 0;
    state.text = "Brick";
    state.Save();
    const IndexWindowState back = IndexWindowState::Load();
    EXPECT_EQ(back.placement, state.placement);
    EXPECT_EQ(back.mode, 1024);
    EXPECT_EQ(back.searchOption, 0);
    EXPECT_EQ(back.text, "Brick");
    // Reads the value past IndexWindowState, which fixes the section and value names; the fallback
    // of 0 could not pass for 1024.
    EXPECT_EQ(DocumentServices().GetProfileInt("LastState\\Index", "IndexWindowMode", 0), 1024);
    // The profile is a local object, so it must stop being the current one before it goes out of
    // scope.
    platform::registry::AppProfile::SetCurrent(nullptr);
}

} // namespace
