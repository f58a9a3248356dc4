/*
 * Checks the lines and amounts that the totals paragraphs of an estimate produce, from column
 * totals and subtotals to markups, taxes and the grand total. Some paragraphs get their figures
 * through SetCosts, while markups, taxes and the final totals follow the cost total and rates held
 * by the EstimateDoc. Changing a document field between two GetLineText calls therefore changes
 * the next line. Display bit 2 applies the document's adjustment factors, and bit 8 hides the cost
 * categories. Other checks go the opposite way and read a caption and an amount back from a source
 * line with SetFromString.
 */
#include "CostTestDocs.h"

#include "costdesk/model/CostParagraph.h"
#include "platform/file/file.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

// Spells out the padding of the fixed-text lines, whose numbers are right-aligned: 14 blanks
// before "12.5" and 15 before "0.0" both end at column 18.
std::string Sp(size_t n) { return std::string(n, ' '); }

// The order matters: ExpectLines pairs each mode with the expected string at the same index.
const uint32_t kModes[4] = {0, PO_TAB_EXPORT, PO_FIXED_TEXT, PO_COMMA_EXPORT};

// The last argument is stored as given and not checked against the categories. The subtotal marker
// test passes 3344.5, which already contains them, while the subtotal test passes 234.56 to be
// added on top.
ParaParseStruct Sums(double hours, double material, double labor, double equipment, double total)
{
    ParaParseStruct r;
    r.TotalHours = hours;
    r.TotalMaterial = material;
    r.TotalLabor = labor;
    r.TotalEquipment = equipment;
    r.TotalTotalOnly = total;
    // Unit fields as for a quantity of 1, so that the column percentages treat the record as
    // split into categories unless it holds total-only costs alone.
    r.UnitMaterial = material;
    r.UnitLabor = labor;
    r.UnitEquipment = equipment;
    r.UnitTotalOnly = total;
    return r;
}

// Line `line` of the paragraph in each mode with the display bits.
void ExpectLines(CParagraph& p, int line, uint32_t bits, const std::vector<std::string>& expected)
{
    // The expected list must hold four strings, one for each mode, as it is indexed without a
    // check.
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(testing::Message() << "line " << line << " bits " << bits << " mode " << m);
        EXPECT_EQ(p.GetLineText(line, kModes[m] | bits, 0), expected[static_cast<size_t>(m)]);
    }
}

} // namespace

TEST(EstimateTotals, CaptionsAtCreation)
{
    const std::pair<int, const char*> captions[] = {
        {22, ""},
        {30, "Total Manhours, Material, Labor, and Equipment:"},
        {31, "Total Only (Subcontract) Costs:"},
        {33, "Subtotal:"},
        {27, "Estimate Total:"},
        {23, "Overhead"},
        {42, "Contingency"},
        {24, "Profit"},
        {34, "Tax on Materials:"},
        {35, "Tax on Labor:"},
        {36, "Tax on Equipment:"},
        {37, "Tax on Total Only Costs:"},
        {38, "Tax on the Contract Price"},
        {39, "Grand Total:"},
    };
    for (const auto& [code, caption] : captions) {
        std::unique_ptr<CParagraph> p(CreateParagraphObject(code));
        EXPECT_EQ(p->GetText(), caption) << code;
        // Filling in the starting caption must not count as an edit.
        EXPECT_FALSE(p->IsModified()) << code;
    }
    std::unique_ptr<CParagraph> markup(CreateParagraphObject(23));
    EXPECT_DOUBLE_EQ(markup->GetCostRecord()->Qty, 0);
    EXPECT_EQ(markup->GetCostRecord()->Unit, "1");
    // A program's own string table wins over the built-in texts.
    platform::ui::Strings().Add(146, "Totals:");
    // Created after the entry is replaced, so that it picks up the new text. The old wording is
    // put back below because ColumnTotals compares against it.
    std::unique_ptr<CParagraph> renamed(CreateParagraphObject(30));
    EXPECT_EQ(renamed->GetText(), "Totals:");
    platform::ui::Strings().Add(146, "Total Manhours, Material, Labor, and Equipment:");
}

TEST(EstimateTotals, SubtotalMarkerLines)
{
    EstimateDoc doc;
    doc.materialFactor = 2.0;
    doc.hoursFactor = 2.0;
    auto* marker = static_cast<CParagraphPT_SUBTOTAL_MARKER*>(doc.Add(22, "Sitework"));
    ParaParseStruct s = Sums(12.5, 1234.5, 2000, 10, 3344.5); // 100.00 of it total-only
    marker->SetCosts(&s, 0);
    // One line for the name and one for the amounts.
    EXPECT_EQ(marker->GetLineCount(0), 2);
    ExpectLines(*marker, 0, 0,
                {"**Subtotal: Sitework", "**Subtotal: Sitework", "**Subtotal: Sitework", "\"**Subtotal: Sitework\""});
    // The factors of 2 set above do not show without bit 2. The comma-separated form also drops
    // the thousands separators, so 1,234.50 becomes 1234.50.
    ExpectLines(*marker, 1, 0,
                {"\t12.5\t1,234.50\t2,000.00\t10.00\t3,344.50", "\t\t12.5\t\t1,234.50\t2,000.00\t10.00\t3,344.50",
                 Sp(14) + "12.5" + Sp(14) + "1,234.50" + Sp(5) + "2,000.00" + Sp(8) + "10.00" + Sp(5) + "3,344.50",
                 "\"\",\"\",\"12.5\",\"\",\"1234.50\",\"2000.00\",\"10.00\",\"3344.50\""});
    // Hiding the categories turns the hours into 0.0 and the amounts into dashes, but the total
    // still includes them.
    ExpectLines(*marker, 1, 8,
                {"\t0.0\t--\t--\t--\t3,344.50", "\t\t0.0\t\t--\t--\t--\t3,344.50",
                 Sp(15) + "0.0" + Sp(20) + "--" + Sp(11) + "--" + Sp(11) + "--" + Sp(5) + "3,344.50",
                 "\"\",\"\",\"0.0\",\"\",\"--\",\"--\",\"--\",\"3344.50\""});
    // Adjusted: material doubled, the total-only remainder kept.
    ExpectLines(*marker, 1, 2,
                {"\t25.0\t2,469.00\t2,000.00\t10.00\t4,579.00", "\t\t25.0\t\t2,469.00\t2,000.00\t10.00\t4,579.00",
                 Sp(14) + "25.0" + Sp(14) + "2,469.00" + Sp(5) + "2,000.00" + Sp(8) + "10.00" + Sp(5) + "4,579.00",
                 "\"\",\"\",\"25.0\",\"\",\"2469.00\",\"2000.00\",\"10.00\",\"4579.00\""});
    // Both bits together: the categories are hidden, yet the total is the adjusted one, 2 x
    // 1,234.50 + 2,000 + 10 + 100 = 4,579.
    EXPECT_EQ(marker->GetLineText(1, 8 | 2, 0), "\t0.0\t--\t--\t--\t4,579.00");
    EXPECT_EQ(marker->GetLayoutIndex(1, 8 | 2), 4);
    EXPECT_EQ(marker->FormatOutputLine(5, 0), 0);

    // Source lines.
    EXPECT_EQ(marker->SetFromString("**Subtotal: Sitework \t1,234.50", "SMKR", 0), 1);
    EXPECT_EQ(marker->GetText(), "Sitework");
    EXPECT_DOUBLE_EQ(marker->GetCostRecord()->TotalTotalOnly, 1234.5);
    marker->SetFromString("Sitework", "SMKR", 0);
    EXPECT_EQ(marker->GetText(), "Sitework");
    // A line without an amount resets the total to 0; the 1234.5 read before must not survive.
    EXPECT_DOUBLE_EQ(marker->GetCostRecord()->TotalTotalOnly, 0);

    // The Subtotal dialog renames it.
    struct Dlg : CSubtotalRequest {
        int answer;
        explicit Dlg(int a) : answer(a) {}
        int DoModal() override
        {
            // The new name is stored whatever the answer, so only the returned value decides
            // whether the marker takes it: 1 accepts, 2 leaves "Sitework".
            text = "Concrete";
            return answer;
        }
    };
    int answer = 2;
    // The factory captures answer by reference, so assigning 1 further down changes what the next
    // dialog returns without a new factory.
    SetSubtotalRequestFactory([&answer]() { return std::unique_ptr<CSubtotalRequest>(new Dlg(answer)); });
    EXPECT_EQ(marker->EditProperties(), 0);
    EXPECT_EQ(marker->GetText(), "Sitework");
    answer = 1;
    // Emptied first, so that an entry found afterwards must come from the accepted dialog.
    doc.changed.clear();
    EXPECT_EQ(marker->EditProperties(), 1);
    EXPECT_EQ(marker->GetText(), "Concrete");
    EXPECT_FALSE(doc.changed.empty());
    // The factory refers to a local variable, so it has to be removed before the test returns.
    SetSubtotalRequestFactory(nullptr);
}

TEST(EstimateTotals, ColumnTotals)
{
    EstimateDoc doc;
    doc.materialFactor = 2.0;
    CParagraph* split = doc.Add(30);
    ParaParseStruct n = Sums(2, 100, 50, 25, 175);
    split->SetCosts(&n, 0);
    ExpectLines(*split, 0, 0,
                {"Total Manhours, Material, Labor, and Equipment:", "Total Manhours, Material, Labor, and Equipment:",
                 "Total Manhours, Material, Labor, and Equipment:",
                 "\"Total Manhours, Material, Labor, and Equipment:\""});
    EXPECT_EQ(split->GetLineText(1, 0, 0), "\t2.0\t100.00\t50.00\t25.00\t175.00");
    // Adjusted: totals rebuilt from the scaled categories.
    EXPECT_EQ(split->GetLineText(1, 2, 0), "\t2.0\t200.00\t50.00\t25.00\t275.00");
    // The result is the number of fields read, here five, with the total in the last one.
    EXPECT_EQ(split->SetFromString("3\t10\t20\t30\t60", "ETMM", 0), 5);
    EXPECT_DOUBLE_EQ(split->GetCostRecord()->TotalTotalOnly, 60);
    // Six fields are one too many: the result is 0 and the record keeps its earlier total of 60.
    EXPECT_EQ(split->SetFromString("1\t2\t3\t4\t5\t6", "ETMM", 0), 0);
    EXPECT_DOUBLE_EQ(split->GetCostRecord()->TotalTotalOnly, 60);

    CParagraph* only = doc.Add(31);
    ParaParseStruct t = Sums(0, 0, 0, 0, 1500);
    only->SetCosts(&t, 0);
    EXPECT_EQ(only->GetLineCount(0), 1);
    ExpectLines(*only, 0, 0,
                {"Total Only (Subcontract) Costs:\t1,500.00", "Total Only (Subcontract) Costs:\t\t\t\t\t\t\t1,500.00",
                 "Total Only (Subcontract) Costs:" + Sp(30) + Sp(10) + "1,500.00",
                 "\"Total Only (Subcontract) Costs:\",\"\",\"\",\"\",\"\",\"\",\"\",\"1500.00\""});
    // Hours on a total-only line have no column of their own and appear inside the caption, with
    // two decimals.
    t.TotalHours = 2.5;
    only->SetCosts(&t, 0);
    EXPECT_EQ(only->GetLineText(0, 0, 0), "Total Only (Subcontract) Costs: (2.50 Hours)\t1,500.00");
    // The factor scales the amount only, 1,500 x 1.1 = 1,650; the hours in the caption stay at
    // 2.50.
    doc.totalOnlyFactor = 1.1;
    EXPECT_EQ(only->GetLineText(0, 2, 0), "Total Only (Subcontract) Costs: (2.50 Hours)\t1,650.00");
}

TEST(EstimateTotals, SubtotalAndEstimateTotal)
{
    EstimateDoc doc;
    CParagraph* subtotal = doc.Add(33);
    ParaParseStruct c = Sums(0, 600, 300, 100, 234.56); // total-only costs 234.56
    subtotal->SetCosts(&c, 0);
    ExpectLines(*subtotal, 0, 0,
                {"\tSubtotal:\t1,234.56", "\t\t\tSubtotal:\t\t\t\t1,234.56", Sp(34) + "Subtotal:" + Sp(28) + "1,234.56",
                 "\"\",\"\",\"\",\"\",\"\",\"Subtotal:\",\"\",\"1234.56\""});
    // Only the material grows: 600 x 1.5 = 900, and 900 + 300 + 100 + 234.56 = 1,534.56.
    doc.materialFactor = 1.5;
    EXPECT_EQ(subtotal->GetLineText(0, 2, 0), "\tSubtotal:\t1,534.56");

    doc.materialFactor = 1.0;
    doc.costTotal = c;
    doc.overheadRate = 10;
    // No SetCosts call is made for this paragraph; its amount follows from the cost total and
    // overhead rate placed in the document.
    CParagraph* total = doc.Add(27);
    // 1,234.56 + 123.46 overhead.
    ExpectLines(*total, 0, 0,
                {"\tEstimate Total:\t1,358.02", "\t\t\tEstimate Total:\t\t\t\t1,358.02",
                 Sp(28) + "Estimate Total:" + Sp(28) + "1,358.02",
                 "\"\",\"\",\"\",\"\",\"\",\"Estimate Total:\",\"\",\"1358.02\""});
    EXPECT_EQ(total->SetFromString("Estimate Total:\t10,000.00", "ETTL", 0), 1);
    EXPECT_EQ(total->GetText(), "Estimate Total:");
    EXPECT_DOUBLE_EQ(total->GetCostRecord()->TotalTotalOnly, 10000);
}

TEST(EstimateTotals, MarkupLines)
{
    EstimateDoc doc;
    doc.costTotal = Sums(0, 1234.56, 0, 0, 0);
    doc.overheadRate = 10;
    auto* overhead = static_cast<CMarkupBaseParagraph*>(doc.Add(23));
    // A second argument of 1 makes the value a percentage, which the label then shows. With 0, as
    // for the contingency further down, it is a fixed amount.
    overhead->SetRate(10, 1);
    ExpectLines(*overhead, 0, 0,
                {"\t10.00% Overhead:\t123.46", "\t\t\t10.00% Overhead:\t\t\t\t123.46",
                 Sp(27) + "10.00% Overhead:" + Sp(30) + "123.46",
                 "\"\",\"\",\"\",\"\",\"\",\"10.00% Overhead:\",\"\",\"123.46\""});
    doc.materialFactor = 2;
    // 10 % of the doubled material, 2,469.12, is 246.912, shown as 246.91.
    EXPECT_EQ(overhead->GetLineText(0, 2, 0), "\t10.00% Overhead:\t246.91");

    doc.materialFactor = 1;
    doc.costTotal = Sums(0, 1000, 0, 0, 0);
    auto* contingency = static_cast<CMarkupBaseParagraph*>(doc.Add(42));
    doc.contingencyValue = 5;
    contingency->SetRate(5, 1);
    EXPECT_EQ(contingency->GetLineText(0, 0, 0), "\t5.00% Contingency:\t55.00"); // 5 % of 1,000 + 100
    doc.contingencyValue = 500;
    doc.contingencyPercent = 0;
    // As a fixed amount the 500 is printed as it stands and the label loses its percentage. The
    // document's value and percent flag are changed to match.
    contingency->SetRate(500, 0);
    contingency->SetText("Allowance, site");
    EXPECT_EQ(contingency->GetLineText(0, 0, 0), "\tAllowance, site:\t500.00");
    // The label is quoted in the comma-separated form, so a comma stays inside its field.
    EXPECT_EQ(contingency->GetLineText(0, PO_COMMA_EXPORT, 0),
              "\"\",\"\",\"\",\"\",\"\",\"Allowance, site:\",\"\",\"500.00\"");

    doc.profitRate = 10;
    CParagraph* profit = doc.Add(24);
    static_cast<CMarkupBaseParagraph*>(profit)->SetRate(10, 1);
    EXPECT_EQ(profit->GetLineText(0, 0, 0), "\t10.00% Profit:\t160.00"); // (1,000 + 100 + 500) x 10 %

    // Source lines and the label normalisation after an archive pass.
    EXPECT_EQ(overhead->SetFromString("10.00% Overhead:\t123.46", "OVHD", 0), 1);
    // Only the number is taken off the front, so the percent sign and the colon remain in the text
    // until PostSerialize tidies it.
    EXPECT_EQ(overhead->GetText(), "% Overhead:");
    EXPECT_DOUBLE_EQ(overhead->GetCostRecord()->TotalTotalOnly, 123.46);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    const std::pair<const char*, const char*> labels[] = {
        {"% Overhead:", "Overhead"}, {"Overhead:", "Overhead"}, {"10.00% Overhead:", "10.00% Overhead"}};
    // A leading "% " and the closing colon are removed, but a label that still has its number
    // keeps it: "10.00% Overhead:" becomes "10.00% Overhead".
    for (const auto& [before, after] : labels) {
        overhead->SetText(before);
        overhead->PostSerialize(ar, 2);
        EXPECT_EQ(overhead->GetText(), after);
    }
    ar.Close();
    overhead->SetFromString("Overhead:\t5", "OVHD", 0);
    // Reading a source line does not remove the colon by itself; that happens in PostSerialize.
    EXPECT_EQ(overhead->GetText(), "Overhead:");
}

TEST(EstimateTotals, TaxLinesAndGrandTotal)
{
    EstimateDoc doc;
    doc.costTotal = Sums(0, 1000, 2000, 500, 7500); // 11,000.00 with no markup
    // Each tax has its own slot: 0 is used for materials, 3 for total-only costs and 4 for the
    // contract price.
    doc.taxRates[0] = 6.5;
    doc.taxRates[4] = 2;
    CParagraph* materials = doc.Add(34);
    ExpectLines(*materials, 0, 0,
                {"\t6.50% Tax on Materials:\t65.00", "\t\t\t6.50% Tax on Materials:\t\t\t\t65.00",
                 Sp(20) + "6.50% Tax on Materials:" + Sp(31) + "65.00",
                 "\"\",\"\",\"\",\"\",\"\",\"6.50% Tax on Materials:\",\"\",\"65.00\""});
    CParagraph* contract = doc.Add(38);
    // This tax is charged on the whole price and not on one category: 2 % of 11,000 is 220.
    EXPECT_EQ(contract->GetLineText(0, 0, 0), "\t2.00% Tax on the Contract Price\t220.00");
    CParagraph* subs = doc.Add(37);
    // The rate is set after the paragraph was added and still counts, since the tax is worked out
    // when the line is requested: 1 % of 7,500 is 75.
    doc.taxRates[3] = 1;
    EXPECT_EQ(subs->GetLineText(0, 0, 0), "\t1.00% Tax on Total Only Costs:\t75.00");
    CParagraph* grand = doc.Add(39);
    // The price plus the three taxes: 11,000 + 65 + 220 + 75 = 11,360.
    EXPECT_EQ(grand->GetLineText(0, 0, 0), "\tGrand Total:\t11,360.00");
    doc.materialFactor = 2;
    // Adjusted: cost total 12,000; taxes 130 + 75 + 240.
    EXPECT_EQ(grand->GetLineText(0, 2, 0), "\tGrand Total:\t12,445.00");
    EXPECT_EQ(materials->GetLineText(0, 2, 0), "\t6.50% Tax on Materials:\t130.00");

    EXPECT_EQ(materials->SetFromString("Tax on Materials:\t65.00", "TAXM", 0), 1);
    EXPECT_EQ(materials->GetText(), "Tax on Materials:");
    EXPECT_DOUBLE_EQ(materials->GetCostRecord()->TotalTotalOnly, 65);
    materials->SetFromString("65.00", "TAXM", 0);
    // A line with nothing but a number leaves the caption empty and does not keep the earlier one.
    EXPECT_EQ(materials->GetText(), "");
}
