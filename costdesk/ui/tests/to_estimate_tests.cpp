/*
 * Turns costbook lines into estimate lines through MakeEstimateLines, with scripted dialogs
 * answering in place of a user, and checks the resulting texts, types and cost records. Answers
 * must be queued before the call: a button index in choose.presses for the price dialog, a step in
 * info.script.steps for the cost editor. Both scripts also record what the dialogs were shown,
 * which the tests read back afterwards. The paste-titles setting is shared state that outlasts a
 * call, so tests that depend on it set it first.
 */
#include "costdesk/ui/testsupport/ScriptedCostDialogs.h"

#include "costdesk/model/CostParagraph.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

// Holds the list a conversion returns. The destructor body runs before the members go, so
// RemoveAll(true) still has a live list; the null check covers a test that stops at its assertion
// on the list. Use the pointers from Lines() only while the Result lives.
struct Result {
    std::unique_ptr<CParagraphList> list;
    ~Result()
    {
        if (list) list->RemoveAll(true);
    }
    std::vector<CParagraph*> Lines() const
    {
        std::vector<CParagraph*> out;
        // GetNext returns the current paragraph and moves pos on, so the loop ends after the tail.
        // The list itself must not be null here.
        for (POSITION pos = list->GetHeadPosition(); pos;) out.push_back(list->GetNext(pos));
        return out;
    }
};

CParagraph* Heading(CostBookDoc& book, int type, const std::string& text)
{
    CParagraph* p = book.Add(type);
    p->SetText(text);
    return p;
}

} // namespace

TEST(CostToEstimate, PriceGoesIntoTheCategoryField)
{
    const struct {
        int code;
        const char* data;
        int press;
        // The field is compared with "M", "L" and "E" below. "T" matches none of them, so the last
        // case expects 0 in all three unit prices and its value only in UnitTotalOnly.
        const char* field;
        double value;
    } cases[] = {
        {9, "Pipe\t\t1\t2\t3\t4", 2, "M", 3},  // third slot is UnitLabor
        {8, "Crew\t\t1\t2\t3\t4", 2, "L", 3},
        {5, "Saw\t\t1\t2\t3", 1, "E", 2},
        {41, "Sub\t\tLS\t1\t2\t3", 0, "T", 1},
    };
    CostBookDoc book;
    ChooseCostScope choose;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CParagraph* line = book.Add(c.code);
        ASSERT_GT(line->SetFromString(c.data, "", 0), 0);
        // Presses count the price buttons from 0: in the first case, press 2 among prices 1, 2, 3,
        // 4 takes the 3.
        choose.presses.push_back(c.press);
        // A fresh scope for each case keeps typeCodes to this one call; a scope shared by the loop
        // would collect codes and break the comparison with a single 26.
        CostInfoScope info;
        info.script.steps.push_back(OkWith());
        Result r{std::unique_ptr<CParagraphList>(line->MakeEstimateLines(nullptr, 0))};
        ASSERT_TRUE(r.list);
        auto lines = r.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]->GetType(), 0);
        ASSERT_EQ(lines[1]->GetType(), 26);
        const ParaParseStruct* e = lines[1]->GetCostRecord();
        EXPECT_DOUBLE_EQ(e->Qty, 1);
        const std::string f = c.field;
        EXPECT_DOUBLE_EQ(e->UnitMaterial, f == "M" ? c.value : 0);
        EXPECT_DOUBLE_EQ(e->UnitLabor, f == "L" ? c.value : 0);
        EXPECT_DOUBLE_EQ(e->UnitEquipment, f == "E" ? c.value : 0);
        // The cost editor stored the line with its unit total rebuilt.
        EXPECT_DOUBLE_EQ(e->UnitTotalOnly, c.value);
        EXPECT_EQ(info.script.typeCodes, std::vector<int>{26});
        // The costbook line itself is unchanged.
        EXPECT_GT(line->GetCostRecord()->GetColumnValue(0), 0);
    }
}

TEST(CostToEstimate, HeadingsAndAutoPick)
{
    CostBookDoc book;
    CParagraph* page = Heading(book, 2, "Plumbing");
    CParagraph* section = Heading(book, 3, "Sizes\t\tSmall\tLarge");
    CParagraph* line = book.Add(4);
    line->SetFromString("  Pipe\t\t1.25\t2.50", "", 0);
    const CParagraph* headings[2] = {page, section};

    ChooseCostScope choose;
    CostInfoScope info;
    // At 0 the page heading is only shown as the dialogs' title and gets no line of its own, which
    // leaves the description and the cost line.
    SetPasteCostlineTitles(0);
    choose.presses.push_back(1);
    info.script.steps.push_back(OkWith());
    {
        Result r{std::unique_ptr<CParagraphList>(line->MakeEstimateLines(headings, 0))};
        auto lines = r.Lines();
        ASSERT_EQ(lines.size(), 2u);
        // The text joins the trimmed line text, the section's name and the heading of the pressed
        // column: "Pipe", "Sizes" and, for press 1, "Large".
        EXPECT_EQ(lines[0]->GetText(), "Pipe, Sizes Large");
        EXPECT_DOUBLE_EQ(lines[1]->GetCostRecord()->UnitMaterial, 2.5);
        ASSERT_EQ(choose.shown.size(), 1u);
        EXPECT_EQ(choose.shown[0].resource, 249);
        EXPECT_EQ(choose.shown[0].headings[0], "Small");
        EXPECT_EQ(choose.shown[0].headings[1], "Large");
        EXPECT_EQ(choose.shown[0].headings[2], "");
        EXPECT_EQ(choose.shown[0].captions[1], "2.50");
        EXPECT_EQ(choose.shown[0].title, "Plumbing");
        EXPECT_EQ(info.script.shownTitles[0], "Plumbing");
        EXPECT_EQ(info.script.shownDescriptions[0], "Pipe, Sizes Large");
    }
    // Without a section heading the numbered headings give no heading: the full text stays.
    choose.presses.push_back(0);
    // The script records the shown description before this edit runs, so "Pipe" is what the editor
    // was offered, while the blanks added here must be trimmed from the stored line.
    info.script.steps.push_back(OkWith([](ScriptedCostInfo& dlg, ParaParseStruct&) { dlg.description = "  Pipe  "; }));
    {
        const CParagraph* onlyPage[2] = {page, nullptr};
        Result r{std::unique_ptr<CParagraphList>(line->MakeEstimateLines(onlyPage, 0))};
        EXPECT_EQ(choose.shown.back().headings[0], "Column 1");
        EXPECT_EQ(info.script.shownDescriptions.back(), "Pipe");
        EXPECT_EQ(r.Lines()[0]->GetText(), "Pipe");
    }
    // "Craft@" headings name no price columns; "Description" sections give no heading.
    for (const char* text : {"Hours\t\tCraft@Hrs\tLarge", "Description\t\tSmall\tLarge"}) {
        section->SetText(text);
        choose.presses.push_back(1);
        info.script.steps.push_back(OkWith());
        Result r{std::unique_ptr<CParagraphList>(line->MakeEstimateLines(headings, 0))};
        EXPECT_EQ(info.script.shownDescriptions.back(), "Pipe");
        // Only the "Craft@" text starts with 'H'. One such column drops the headings of the whole
        // section: button 1 falls back to "Column 2" although its own column says "Large".
        if (text[0] == 'H') {
            EXPECT_EQ(choose.shown.back().headings[1], "Column 2");
        }
    }

    // One price that is not 0: the dialog picks it by itself; the stored price is taken.
    CParagraph* m3 = book.Add(6);
    m3->SetFromString("Block\t\t0\t7.004\t0", "", 0);
    // No press is queued, since 7.004 is the only price that is not 0. It comes out as 7.0, the
    // price as the line stored it.
    info.script.steps.push_back(OkWith());
    size_t shownBefore = choose.shown.size();
    Result r{std::unique_ptr<CParagraphList>(m3->MakeEstimateLines(nullptr, 0))};
    ASSERT_EQ(choose.shown.size(), shownBefore + 1);
    EXPECT_TRUE(choose.shown.back().ranByItself);
    EXPECT_DOUBLE_EQ(r.Lines()[1]->GetCostRecord()->UnitMaterial, 7.0);

    // A price button whose value is 0 gives no price.
    CParagraph* tiny = book.Add(6);
    // Two prices other than 0 leave nothing to pick automatically, so the press on the first
    // button decides.
    tiny->SetFromString("Zero\t\t0\t5\t6", "", 0);
    choose.presses.push_back(0);
    info.script.steps.push_back(OkWith());
    Result t{std::unique_ptr<CParagraphList>(tiny->MakeEstimateLines(nullptr, 0))};
    EXPECT_DOUBLE_EQ(t.Lines()[1]->GetCostRecord()->UnitMaterial, 0);
}

TEST(CostToEstimate, TitlesDescriptionsQuietAndCancel)
{
    CostBookDoc book;
    CParagraph* page = Heading(book, 2, "Framing");
    const CParagraph* headings[2] = {page, nullptr};
    CParagraph* hourly = book.Add(14);
    // The second argument carries attributes that are split up on conversion: the origin goes to
    // the title and description lines, the UPC to the cost line.
    hourly->SetFromString("Studs\t\tCA@.25\tLF\t1.10\t2.50\t3.60", "5HUT[Origin(3,145,2210);UPC(77)]", 0);

    CostInfoScope info;
    SetPasteCostlineTitles(0);
    // Setting extra asks for the page title as a line of its own, so three lines come back, and
    // the choice is kept for the next call.
    info.script.steps.push_back(OkWith([](ScriptedCostInfo& dlg, ParaParseStruct&) { dlg.extra = 1; }));
    {
        Result r{std::unique_ptr<CParagraphList>(hourly->MakeEstimateLines(headings, 0))};
        auto lines = r.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0]->GetText(), "Framing");
        EXPECT_EQ(lines[1]->GetText(), "Studs");
        EXPECT_EQ(lines[0]->GetAttributes()->Format(), "Origin(3,145,2210)");
        EXPECT_EQ(lines[1]->GetAttributes()->Format(), "Origin(3,145,2210)");
        EXPECT_DOUBLE_EQ(lines[2]->GetCostRecord()->TotalTotalOnly, 3.6);
        EXPECT_EQ(lines[2]->GetAttributes()->GetUpc(), "77");
        EXPECT_EQ(info.script.typeCodes.back(), 26);
        // Still 0, because the value is recorded as the editor opens, before the step sets it to
        // 1.
        EXPECT_EQ(info.script.shownExtras.back(), 0u);
    }
    EXPECT_EQ(GetPasteCostlineTitles(), 1);
    // The check box comes back set; clearing the description removes its line.
    info.script.steps.push_back(OkWith([](ScriptedCostInfo& dlg, ParaParseStruct&) {
        dlg.extra = 0;
        dlg.description = "  ";
    }));
    {
        Result r{std::unique_ptr<CParagraphList>(hourly->MakeEstimateLines(headings, 0))};
        EXPECT_EQ(info.script.shownExtras.back(), 1u);
        auto lines = r.Lines();
        // With the title switched off and the description blank, only the cost line is left.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->GetType(), 26);
    }
    EXPECT_EQ(GetPasteCostlineTitles(), 0);

    // Quiet: no dialog; the hourly line keeps its record, a multi-price line gets no price.
    size_t shown = info.script.typeCodes.size();
    {
        Result r{std::unique_ptr<CParagraphList>(hourly->MakeEstimateLines(headings, 1))};
        // Index 1 is the cost line because the previous step turned titles off again; with a title
        // line it would be the description.
        EXPECT_DOUBLE_EQ(r.Lines()[1]->GetCostRecord()->UnitLabor, 2.5);
        CParagraph* m2 = book.Add(4);
        m2->SetFromString("\t\t\t\t5\t6", "", 0);
        Result q{std::unique_ptr<CParagraphList>(m2->MakeEstimateLines(headings, 1))};
        auto lines = q.Lines();
        ASSERT_EQ(lines.size(), 1u); // a blank text gives no description line
        EXPECT_DOUBLE_EQ(lines[0]->GetCostRecord()->UnitMaterial, 0);
        EXPECT_DOUBLE_EQ(lines[0]->GetCostRecord()->Qty, 1);
    }
    EXPECT_EQ(info.script.typeCodes.size(), shown);

    // Cancel in either dialog raises and leaves nothing behind (the sanitizer build checks leaks).
    EXPECT_THROW(hourly->MakeEstimateLines(headings, 0), CUserException);
    ChooseCostScope choose;
    CParagraph* m2 = book.Add(4);
    m2->SetFromString("Two\t\t5\t6", "", 0);
    // A press of -1 cancels the price dialog, so the cost editor is not reached. The press of 0
    // further down chooses a price, and the cancel then comes from the editor.
    choose.presses.push_back(-1);
    EXPECT_THROW(m2->MakeEstimateLines(headings, 0), CUserException);
    choose.presses.push_back(0);
    EXPECT_THROW(m2->MakeEstimateLines(headings, 0), CUserException);
}
