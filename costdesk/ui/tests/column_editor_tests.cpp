#include "costdesk/ui/testsupport/ScriptedCostDialogs.h"

#include "costdesk/model/CostParagraph.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

TEST(CostColumnEditor, RulesOfTheDialog)
{
    struct Dlg : CCostColumnsDlg {
        Dlg() : CCostColumnsDlg(IDD_COST_COLUMNS_4) {}
        int RunModal() override { return 2; }
    } dlg;
    dlg.values[0] = 12.5;
    dlg.unit = "Ea";
    dlg.description = " Block\t";
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.description, "Block");
    EXPECT_EQ(dlg.GetColumnText(0), "12.50");
    EXPECT_EQ(dlg.EndWithOk(), 2); // nothing changed: as Cancel
    std::string message;
    EXPECT_FALSE(dlg.ExchangeColumn(0, "12x", message));
    EXPECT_EQ(message, "Only digits, comma, sign, and decimal point are allowed");
    EXPECT_FALSE(dlg.ExchangeColumn(0, "1-2", message));
    EXPECT_EQ(message, "Invalid Number Entered");
    EXPECT_DOUBLE_EQ(dlg.values[0], 12.5);
    EXPECT_TRUE(dlg.ExchangeColumn(0, "12.55", message));
    EXPECT_EQ(dlg.EndWithOk(), 1);
    EXPECT_TRUE(dlg.ExchangeColumn(0, "12.50", message));
    EXPECT_FALSE(dlg.ExchangeUnit("TENLETTERS", message));
    EXPECT_TRUE(dlg.ExchangeUnit("SF", message));
    EXPECT_EQ(dlg.EndWithOk(), 1);
    // A later showing keeps the first starting values.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.EndWithOk(), 1);
}

TEST(CostColumnEditor, EditColumnsOnAMultiPriceLine)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope(prompt);
    TestDoc doc;
    std::unique_ptr<CParagraph> line(CreateParagraphObject(6));
    line->SetOwner(&doc);
    ASSERT_EQ(line->SetFromString("Block\t\t\t1\t2\t3", "3M[MATFACT(AR10)]", 0), 4);
    auto* book = static_cast<CCostBookParagraph*>(line.get());
    CostColumnsScope columns;

    // No change: as Cancel, the line unchanged.
    columns.steps.push_back([](CCostColumnsDlg& d) { return d.EndWithOk(); });
    EXPECT_EQ(book->EditCosts(nullptr), 0);

    // Section heading with five fields: four edits in resource 134; the fourth value lands in
    // UnitTotalOnly; the shown (adjusted) values are stored.
    std::unique_ptr<CParagraph> section(CreateParagraphObject(3));
    section->SetText("Sizes\t\tA\tB\tC\tD\tE");
    const CParagraph* headings[2] = {nullptr, section.get()};
    columns.steps.push_back([](CCostColumnsDlg& d) {
        EXPECT_EQ(d.GetResource(), 134);
        EXPECT_TRUE(d.IsColumnShown(3));
        EXPECT_FALSE(d.IsColumnShown(4));
        EXPECT_FALSE(d.showUnit);
        EXPECT_EQ(d.GetColumnText(0), "1.10");
        std::string m;
        EXPECT_TRUE(d.ExchangeColumn(3, "9", m));
        return d.EndWithOk();
    });
    EXPECT_EQ(book->EditCosts(headings), 1);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitTotalOnly, 9.0);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitMaterial, 1.1);
    EXPECT_FALSE(line->GetAttributes()->GetNoMatrix());

    // A description longer than before asks; No shows the dialog again with what was typed,
    // and OK there is an edit, not a Cancel.
    const std::string longer(120, 'x');
    columns.steps.push_back([&](CCostColumnsDlg& d) {
        d.description = longer;
        return d.EndWithOk();
    });
    columns.steps.push_back([&](CCostColumnsDlg& d) {
        EXPECT_EQ(d.description, longer);
        return d.EndWithOk();
    });
    prompt.Answer(platform::ui::IDNO);
    prompt.Answer(platform::ui::IDYES);
    EXPECT_EQ(book->EditCosts(nullptr), 1);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, "Given description is too long.  Truncate it?");
    EXPECT_EQ(prompt.Asked()[0].type, platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION);
    EXPECT_EQ(line->GetText().substr(0, 3), "xxx");
    EXPECT_LT(line->GetText().size(), longer.size());
}

TEST(CostColumnEditor, FitDescriptionToColumns)
{
    TestDoc doc;
    const CStyle* style = doc.GetTypeDefault(6, 0);
    std::string d = "Blk";
    // Shorter: padded with tabs up to the old width.
    EXPECT_EQ(FitDescriptionToColumns(d, "Block of concrete\t", style, 0, nullptr, ' '), 0);
    EXPECT_EQ(d.substr(0, 4), "Blk\t");
    // Indentation: five tabs keep three, five blanks keep five.
    d = "Blk";
    FitDescriptionToColumns(d, "\t\t\t\t\tBlock\t", style, 5, nullptr, '\t');
    EXPECT_EQ(d.substr(0, 6), "\t\t\tBlk");
    d = "Blk";
    FitDescriptionToColumns(d, "     Block\t", style, 5, nullptr, ' ');
    EXPECT_EQ(d.substr(0, 8), "     Blk");
}

TEST(CostColumnEditor, HourlyEditorTakesTheRecordAsEntered)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope(prompt);
    TestDoc doc;
    std::unique_ptr<CParagraph> line(CreateParagraphObject(19));
    line->SetOwner(&doc);
    ASSERT_EQ(line->SetFromString("\t\t\tPour\t\tCL@1.5\tCY\t80\t30\t12.5\t0", "6HUET[MATFACT(AR10)]", 0), 7);
    std::unique_ptr<CParagraph> page(CreateParagraphObject(2));
    page->SetText("Concrete");
    const CParagraph* headings[2] = {page.get(), nullptr};
    auto* book = static_cast<CCostBookParagraph*>(line.get());

    CostInfoScope info;
    EXPECT_EQ(book->EditCosts(headings), 0); // cancelled
    EXPECT_FALSE(line->GetAttributes()->GetNoMatrix());

    const std::string longer(120, 'x');
    info.script.steps.push_back(OkWith([&](ScriptedCostInfo& dlg, ParaParseStruct& r) {
        dlg.description = longer;
        r.UnitMaterial = 90;
    }));
    info.script.steps.push_back(OkWith([](ScriptedCostInfo& dlg, ParaParseStruct& r) {
        dlg.description = "Pour";
        r.UnitMaterial = 90;
    }));
    prompt.Answer(platform::ui::IDNO);
    EXPECT_EQ(book->EditCosts(headings), 1);
    EXPECT_EQ(info.script.typeCodes.back(), 19);
    EXPECT_EQ(info.script.shownTitles.back(), "Concrete");
    // The second showing starts from the description the user left.
    EXPECT_EQ(info.script.shownDescriptions.back(), longer);
    EXPECT_DOUBLE_EQ(info.script.shownRecords.back().UnitMaterial, 80); // the stored record
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(line->GetAttributes()->GetNoMatrix());
    // Stored as entered (the adjusted figure typed), totals rebuilt, three tabs of indentation.
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitMaterial, 90);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitTotalOnly, 132.5);
    EXPECT_EQ(line->GetText().substr(0, 7), "\t\t\tPour");
    EXPECT_EQ(line->GetCosts().UnitMaterial, 90); // NOMTX: shown as entered
}
