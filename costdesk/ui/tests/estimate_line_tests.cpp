/*
 * Pins down how a cost estimate line parses tab-separated text, extends its costs, formats itself
 * for screen and exports, measures its lines and is edited through a dialog. SetFromString fills a
 * cost record; formatting turns that record into text variants, some with the document's factors
 * applied, and the width, length and height queries must agree with those texts. An EstimateDoc
 * supplies the factors and the paragraphs above a line, and records changes and craft rate
 * updates. The dialog is a scripted one, so an edit is a callback working on the record.
 */
#include "costdesk/ui/testsupport/ScriptedCostDialogs.h"

#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/Graphics.h"
#include "costdesk/model/ModelServices.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

using Ptr = std::unique_ptr<CParagraph>;

// Adds a paragraph of type 26, which the static_cast relies on being a CParagraphPT_ESTCOST, and
// fills it from source. SetFromString returns the number of fields it took, 0 for refused text;
// EXPECT only reports that, and the line is returned all the same.
CParagraphPT_ESTCOST* AddLine(EstimateDoc& doc, const std::string& source)
{
    auto* line = static_cast<CParagraphPT_ESTCOST*>(doc.Add(26));
    EXPECT_GT(line->SetFromString(source, "ECST", 0), 0);
    return line;
}

} // namespace

TEST(EstimateLine, SetFromString)
{
    Ptr fresh(CreateParagraphObject(26));
    EXPECT_DOUBLE_EQ(fresh->GetCostRecord()->Qty, 1.0);
    EXPECT_EQ(fresh->GetLineText(0, PO_TAB_EXPORT, 0).substr(0, 5), "1.00\t");

    Ptr p(CreateParagraphObject(26));
    // The fields are quantity, craft, hours per unit, unit, then material, labor, equipment and
    // total per unit. The typed total of 0 gives way to the sum 1.5 + 2 + 0 = 3.5. Extended
    // figures are quantity times unit value, such as 10 * .25 = 2.5 hours.
    EXPECT_EQ(p->SetFromString("10\tCL\t.25\tSF\t1.5\t2\t0\t0", "", 0), 8);
    const ParaParseStruct* r = p->GetCostRecord();
    EXPECT_DOUBLE_EQ(r->Qty, 10);
    EXPECT_EQ(r->CraftCode, "CL");
    EXPECT_EQ(r->Unit, "SF");
    EXPECT_DOUBLE_EQ(r->UnitHours, 0.25);
    EXPECT_DOUBLE_EQ(r->UnitTotalOnly, 3.5);
    EXPECT_DOUBLE_EQ(r->TotalMaterial, 15);
    EXPECT_DOUBLE_EQ(r->TotalLabor, 20);
    EXPECT_DOUBLE_EQ(r->TotalEquipment, 0);
    EXPECT_DOUBLE_EQ(r->TotalTotalOnly, 35);
    EXPECT_DOUBLE_EQ(r->TotalHours, 2.5);

    // Empty fields do not count: the three tabs act as one separator, so CL is the second field
    // and becomes the craft. The unit SF of the earlier text is gone, since an accepted text does
    // not keep old values.
    EXPECT_EQ(p->SetFromString("5\t\t\tCL", "", 0), 2);
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->Qty, 5);
    EXPECT_EQ(p->GetCostRecord()->CraftCode, "CL");
    EXPECT_EQ(p->GetCostRecord()->Unit, "");
    // A craft code keeps two characters, so CLX is stored as CL.
    EXPECT_EQ(p->SetFromString("1\tCLX", "", 0), 2);
    EXPECT_EQ(p->GetCostRecord()->CraftCode, "CL");

    // Nine fields, or a text beyond 259 characters, leave the line unchanged.
    EXPECT_EQ(p->SetFromString("1\t2\t3\t4\t5\t6\t7\t8\t9", "", 0), 0);
    // This text has 302 characters. The quantity checked next is still the 1 of the last accepted
    // text and not the 2 given here.
    EXPECT_EQ(p->SetFromString("2\t" + std::string(300, 'x'), "", 0), 0);
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->Qty, 1);
    EXPECT_EQ(p->GetCostRecord()->CraftCode, "CL");
}

TEST(EstimateLine, NineVariantsInFourModes)
{
    EstimateDoc doc;
    // The factors act on material and hours: 1500 becomes 3000, and 250.0 hours become 500.0.
    // Labor stays at 2000 although the hours double, so the adjusted total is 3000 + 2000 + 500 =
    // 5500, against 4000 without factors.
    doc.materialFactor = 2.0;
    doc.hoursFactor = 2.0;
    CParagraphPT_ESTCOST* line = AddLine(doc, "1000\tCL\t.25\tSF\t1.5\t2\t.5");
    struct Case {
        int index;
        // The screen text starts with a tab and puts @ after the craft; the tab export has
        // neither. The fixed text pads its columns and shortens the label to PerUnit. The comma
        // export quotes each field and leaves out the thousands commas.
        const char* text[4]; // modes 0 (screen), 1 (tab), 2 (fixed), 3 (comma)
    };
    // Variants 0 and 1 are the extended and per-unit figures, 3 and 4 the same with the factors
    // applied, and 2 is a blank line. 5 to 8 show only the total, with -- for its parts and .0000
    // for the hours: 5 and 6 extended without and with factors, 7 and 8 likewise per unit.
    const Case cases[] = {
        {0,
         {"\t1000.00\tCL@\t250.0\tSF\t1,500.00\t2,000.00\t500.00\t4,000.00",
          "1000.00\tCL\t250.0\tSF\t1,500.00\t2,000.00\t500.00\t4,000.00",
          "1000.00  CL@ 250.0       SF     1,500.00     2,000.00       500.00     4,000.00",
          "\"1000.00\",\"CL\",\"250.0\",\"SF\",\"1500.00\",\"2000.00\",\"500.00\",\"4000.00\""}},
        {1,
         {"\tPer Unit:\tCL@\t.2500\tSF\t1.50\t2.00\t0.50\t4.00", "Per Unit:\tCL\t.2500\tSF\t1.50\t2.00\t0.50\t4.00",
          "PerUnit  CL@ .2500       SF         1.50         2.00         0.50         4.00",
          "\"Per Unit:\",\"CL\",\".2500\",\"SF\",\"1.50\",\"2.00\",\"0.50\",\"4.00\""}},
        {2, {"", "", "", ""}},
        {3,
         {"\t1000.00\tCL@\t500.0\tSF\t3,000.00\t2,000.00\t500.00\t5,500.00",
          "1000.00\tCL\t500.0\tSF\t3,000.00\t2,000.00\t500.00\t5,500.00",
          "1000.00  CL@ 500.0       SF     3,000.00     2,000.00       500.00     5,500.00",
          "\"1000.00\",\"CL\",\"500.0\",\"SF\",\"3000.00\",\"2000.00\",\"500.00\",\"5500.00\""}},
        {4,
         {"\tPer Unit:\tCL@\t.5000\tSF\t3.00\t2.00\t0.50\t5.50", "Per Unit:\tCL\t.5000\tSF\t3.00\t2.00\t0.50\t5.50",
          "PerUnit  CL@ .5000       SF         3.00         2.00         0.50         5.50",
          "\"Per Unit:\",\"CL\",\".5000\",\"SF\",\"3.00\",\"2.00\",\"0.50\",\"5.50\""}},
        {5,
         {"\t1000.00\tCL@\t.0000\tSF\t--\t--\t--\t4,000.00", "1000.00\tCL\t.0000\tSF\t--\t--\t--\t4,000.00",
          "1000.00  CL@ .0000       SF           --           --           --     4,000.00",
          "\"1000.00\",\"CL\",\".0000\",\"SF\",\"--\",\"--\",\"--\",\"4000.00\""}},
        {6,
         {"\t1000.00\tCL@\t.0000\tSF\t--\t--\t--\t5,500.00", "1000.00\tCL\t.0000\tSF\t--\t--\t--\t5,500.00",
          "1000.00  CL@ .0000       SF           --           --           --     5,500.00",
          "\"1000.00\",\"CL\",\".0000\",\"SF\",\"--\",\"--\",\"--\",\"5500.00\""}},
        {7,
         {"\tPer Unit:\tCL@\t.0000\tSF\t--\t--\t--\t4.00", "Per Unit:\tCL\t.0000\tSF\t--\t--\t--\t4.00",
          "PerUnit  CL@ .0000       SF           --           --           --         4.00",
          "\"Per Unit:\",\"CL\",\".0000\",\"SF\",\"--\",\"--\",\"--\",\"4.00\""}},
        {8,
         {"\tPer Unit:\tCL@\t.0000\tSF\t--\t--\t--\t5.50", "Per Unit:\tCL\t.0000\tSF\t--\t--\t--\t5.50",
          "PerUnit  CL@ .0000       SF           --           --           --         5.50",
          "\"Per Unit:\",\"CL\",\".0000\",\"SF\",\"--\",\"--\",\"--\",\"5.50\""}},
    };
    const uint32_t modes[4] = {0, PO_TAB_EXPORT, PO_FIXED_TEXT, PO_COMMA_EXPORT};
    for (const Case& c : cases) {
        for (int m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << " mode " << m);
            // Display bits in the flags are replaced by the variant's own.
            EXPECT_EQ(line->FormatOutputLine(c.index, modes[m] | 0xF), 1);
            EXPECT_EQ(line->DisplayText(), c.text[m]);
        }
    }
    // The variants run from 0 to 8, so 9 is refused with 0. The blank variant 2 returned 1 above:
    // an empty text is still a valid line.
    EXPECT_EQ(line->FormatOutputLine(9, 0), 0);
    // Rich text shows the screen line.
    line->FormatOutputLine(0, PO_RICH_TEXT);
    EXPECT_EQ(line->DisplayText(), cases[0].text[0]);
}

TEST(EstimateLine, LinesPerDisplayOptionAndEmptyTexts)
{
    EstimateDoc doc;
    CParagraphPT_ESTCOST* line = AddLine(doc, "2");
    ParaParseStruct r = *line->GetCostRecord();
    r.UnitMaterial = 1;
    line->SetCosts(&r, 1);
    // The extended line is there even without options. Option 1 puts the per-unit line in front of
    // it and option 4 a blank line after it, so 1 | 4 gives three lines and 4 alone gives two.
    EXPECT_EQ(line->GetLineCount(0), 1);
    EXPECT_EQ(line->GetLineCount(1 | 4), 3);
    EXPECT_EQ(line->GetLineText(0, 1 | 4, 0).substr(0, 11), "\tPer Unit:\t");
    EXPECT_EQ(line->GetLineText(1, 1 | 4, 0).substr(0, 6), "\t2.00\t");
    EXPECT_EQ(line->GetLineText(2, 1 | 4, 0), "");
    EXPECT_EQ(line->GetLineCount(4), 2);
    EXPECT_EQ(line->GetLineText(1, 4, 0), "");
    // Layout keeps one entry per variant: the blank line has the extended line's height.
    EXPECT_EQ(line->GetLineCharCount(2, 1 | 4), 0);
    EXPECT_EQ(line->GetLineHeight(2, 1 | 4), line->GetLineHeight(0, 0));
    EXPECT_EQ(line->GetLineWidth(2, 1 | 4), 0);
    EXPECT_EQ(line->GetLineCharCount(0, 8), static_cast<int>(line->GetLineText(0, 8, 0).size()));

    // An empty craft and an empty unit are "--", quoted in the comma export like every field.
    EXPECT_EQ(line->GetLineText(0, PO_COMMA_EXPORT, 0), "\"2.00\",\"--\",\".0000\",\"--\",\"2.00\",\"0.00\",\"0.00\",\"2.00\"");
    // The export joins every output line.
    EXPECT_EQ(line->GetExportText(PO_TAB_EXPORT | 1, 0),
              "Per Unit:\t--\t.0000\t--\t1.00\t0.00\t0.00\t1.00\r\n2.00\t--\t.0000\t--\t2.00\t0.00\t0.00\t2.00\r\n");
}

// A line's width and length are those of the text it shows, for every combination of display
// options, however the lines were asked for; asking never changes the text last formatted.
TEST(EstimateLine, WidthsAndLengthsAreThoseOfTheShownText)
{
    EstimateDoc doc;
    doc.materialFactor = 2.0;
    doc.hoursFactor = 3.0;
    CParagraphPT_ESTCOST* line = AddLine(doc, "1000\tCL\t.25\tSF\t1.5\t2\t.5");
    // The size of one device pixel in logical units, at least 1. Widths are rounded up to whole
    // pixels: with a step of 15, a text 100 units wide would take 105.
    const int32_t stepX = std::max(1, LOGICAL_UNITS_PER_INCH / GetDevicePixelsPerInchX());
    // Measures a text on its own device context, so the expected width does not come from the
    // line's own layout.
    auto shownWidth = [&](const std::string& text) {
        CFixedMetricDC dc;
        CSize size;
        GetTabbedTextExtent(size, &dc, line->GetStyle(), text.c_str(), static_cast<int>(text.size()));
        return (size.cx + stepX - 1) / stepX * stepX;
    };
    const int32_t height = line->GetLineHeight(0, 0);
    EXPECT_GT(height, 0);
    // 0 to 15 runs through each combination of the four option bits.
    for (uint32_t options = 0; options < 16; ++options) {
        for (int n = 0; n < line->GetLineCount(options); ++n) {
            SCOPED_TRACE(testing::Message() << "options " << options << " line " << n);
            // Held as a copy, so the queries that follow cannot alter the text they are compared
            // with.
            const std::string text = line->GetLineText(n, options, 0);
            EXPECT_EQ(line->GetLineCharCount(n, options), static_cast<int>(text.size()));
            EXPECT_EQ(line->GetLineWidth(n, options), shownWidth(text));
            EXPECT_EQ(line->GetLineHeight(n, options), height);
        }
    }

    // A width asked for between formatting a line and reading its text leaves that text.
    doc.materialFactor = 5.0;
    // Asks for a new layout, so the queries below meet a line that has yet to be laid out with the
    // factor of 5.
    line->SetModified(1);
    line->SetNeedsLayout(true);
    line->FormatLine(0, 1);
    const std::string perUnit = line->DisplayText();
    ASSERT_EQ(perUnit.substr(0, 11), "\tPer Unit:\t");
    EXPECT_EQ(line->GetLineWidth(0, 2), shownWidth(line->GetLineText(0, 2, 0)));
    line->FormatLine(0, 1);
    EXPECT_EQ(line->DisplayText(), perUnit);
    EXPECT_EQ(line->GetLineCharCount(0, 8 | 2), static_cast<int>(line->GetLineText(0, 8 | 2, 0).size()));
    line->FormatLine(0, 1);
    // No FormatLine follows this query, so if it formatted into the display text, the next check
    // would show it.
    line->GetLineWidth(0, 0);
    EXPECT_EQ(line->DisplayText(), perUnit);

    // New costs laid out again are measured anew.
    ParaParseStruct r = *line->GetCostRecord();
    // A longer quantity makes the text differ from the earlier one, and the ASSERT below makes
    // sure of that. Measurements left over from the old text would then fail the comparison.
    r.Qty = 123456;
    line->SetCosts(&r, 1);
    line->SetNeedsLayout(true);
    const std::string longer = line->GetLineText(0, 0, 0);
    ASSERT_NE(longer.find("123456.00"), std::string::npos);
    EXPECT_EQ(line->GetLineWidth(0, 0), shownWidth(longer));
    EXPECT_EQ(line->GetLineCharCount(0, 0), static_cast<int>(longer.size()));
}

TEST(EstimateLine, LaborRateAndDescription)
{
    EstimateDoc doc;
    // The description is gathered from the paragraphs above the line back to a blank one, trimmed
    // and joined in document order. Three spaces count as blank, so Old note is left out.
    doc.Add(0, "Old note");
    doc.Add(0, "   ");
    doc.Add(0, "  Concrete ");
    doc.Add(0, "Forms");
    CParagraphPT_ESTCOST* line = AddLine(doc, "1\tCA\t.021\tSF");
    EXPECT_EQ(line->GetDescription(), "Concrete, Forms");
    // The paragraph directly above is another cost line, so there is no text to gather.
    CParagraphPT_ESTCOST* next = AddLine(doc, "1");
    EXPECT_EQ(next->GetDescription(), "");
    Ptr ownerless(CreateParagraphObject(26));
    EXPECT_EQ(ownerless->GetDescription(), "");
    EstimateDoc single;
    single.Add(0, "Only");
    // A blank directly above the line does not end the search; a blank ends it once text has been
    // found.
    single.Add(0, "");
    EXPECT_EQ(AddLine(single, "1")->GetDescription(), "Only");

    // Emptied so that the check below sees only changes reported by SetLaborRate.
    doc.changed.clear();
    // The rate is rounded to cents, 45.68, and the unit labor is worked out from it: .021 hours *
    // 45.68 = .959, rounded to .96.
    line->SetLaborRate(45.678);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->LaborRate, 45.68);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitLabor, 0.96);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitTotalOnly, 0.96);
    EXPECT_FALSE(doc.changed.empty());
    // A rate of 0 is stored but does not recompute the labor, which would otherwise drop to 0 and
    // lose the cost.
    line->SetLaborRate(0);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->LaborRate, 0);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitLabor, 0.96);

    // Craft codes are compared with regard to case, so ca leaves this CA line alone. The matching
    // call below gives .021 * 100 = 2.1.
    line->ApplyCraftRate("ca", 10);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->LaborRate, 0);
    line->ApplyCraftRate("CA", 100);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitLabor, 2.1);
}

TEST(EstimateLine, EditCostInfo)
{
    // Put in place before the first edit, because an edit without a dialog reports through the
    // prompt service.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope(prompt);
    EstimateDoc doc;
    CParagraphPT_ESTCOST* line = AddLine(doc, "2\tCA\t.5\tEa\t10\t8");
    {
        // No dialog: the message, nothing changed.
        EXPECT_EQ(line->EditProperties(), 0);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, "Required DLLs are not properly installed.  Please Reinstall");
    }
    // From here on the scripted dialog is available; with no steps queued it behaves as if
    // cancelled.
    CostInfoScope info;
    // Cancel changes nothing.
    EXPECT_EQ(line->EditProperties(), 0);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitMaterial, 10);

    CParagraphAttributes attributes;
    attributes.Parse("MATFACT(AR10)");
    line->SetAttributes(attributes);
    // The step plays the user, changing the record and then choosing OK. The new material cost is
    // a changed unit cost, and the new labor rate is what reaches doc.rateUpdates.
    info.script.steps.push_back(OkWith([](ScriptedCostInfo& dlg, ParaParseStruct& r) {
        dlg.description = "Typed";
        r.UnitMaterial = 12;
        r.LaborRate = 30;
    }));
    std::string title = "Title", description;
    uint32_t extra = 1;
    EXPECT_EQ(line->EditCostInfo(&title, &description, &extra), 1);
    EXPECT_EQ(info.script.typeCodes.back(), 26);
    EXPECT_EQ(info.script.shownTitles.back(), "Title");
    EXPECT_EQ(info.script.shownDescriptions.back(), "");
    EXPECT_EQ(info.script.shownExtras.back(), 1u);
    // The dialog saw the stored record and the effective adjustments.
    EXPECT_DOUBLE_EQ(info.script.shownRecords.back().UnitMaterial, 10);
    EXPECT_EQ(info.script.shownAdjustments.back().Material.ToString(), "AR10");
    EXPECT_EQ(description, "Typed");
    // Unit costs changed: NOMTX, the labor adjustment excluded, the record stored as typed.
    const CParagraphAttributes* a = line->GetAttributes();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetNoMatrix());
    EXPECT_TRUE(a->GetAdjustments().Labor.GetExcludeFlag());
    // The 12 is kept as typed, with no adjustment taken out of it, and the total follows as 2 * 12
    // = 24.
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitMaterial, 12);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->TotalMaterial, 24);
    ASSERT_EQ(doc.rateUpdates.size(), 1u);
    EXPECT_EQ(doc.rateUpdates[0].first, "CA");
    EXPECT_DOUBLE_EQ(doc.rateUpdates[0].second, 30);
}

TEST(EstimateLine, EditCostInfoTakesAdjustmentsOut)
{
    EstimateDoc doc;
    CParagraphPT_ESTCOST* line = AddLine(doc, "1\t--\t0\tEa\t10");
    CParagraphAttributes attributes;
    attributes.Parse("MATFACT(AR10)");
    line->SetAttributes(attributes);
    CostInfoScope info;
    // The dialog edits adjusted figures; only the quantity changes, so no NOMTX, and the
    // material adjustment is taken out of what it hands back.
    info.script.steps.push_back(OkWith([](ScriptedCostInfo&, ParaParseStruct& r) {
        // The stored 10 raised by the adjustment: 10 * 1.10 = 11.
        EXPECT_DOUBLE_EQ(r.UnitMaterial, 11);
        r.Qty = 3;
    }));
    EXPECT_EQ(line->EditProperties(), 1);
    EXPECT_FALSE(line->GetAttributes()->GetNoMatrix());
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->Qty, 3);
    // Taking the adjustment out turns 11 back into 11 / 1.10 = 10. If 11 were stored, the
    // adjustment, which stays on the line, would be applied to it a second time.
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitMaterial, 10);
    // The step left the labor rate alone, so the document is told of no new rate.
    EXPECT_TRUE(doc.rateUpdates.empty());
}
