// The job-cost text of old estimates: frame lines, paragraph lines, markups, taxes and the
// adjusted variant.
#include "FormatShiftTestSupport.h"

using namespace formatshift;
using namespace fstest;

namespace {

// The variant name takes a field of its own, so each column name stands one field further right
// here than its value in a cost line: LaborRate is field 2, LABOR_RATE is 1.
const char kPlainHeader[] =
    "KEYLINE|NOT ADJUSTED|LaborRate|Per Unit|CraftCode|UnitHours|Unit|UnitMaterial|UnitLabor|UnitEquipment|"
    "UnitTotal|Qty|CraftCode|TotalHours|Unit|TotalMaterial|TotalLabor|TotalEquipment|Total|\r\n";

// An estimate whose subtotal gives base 1000.00: material, labor and equipment lines of 250 + 300
// + 50 and a total-only line of 400.
Estimate MarkupEstimate()
{
    // The tests address these paragraphs by index: 2 is the subtotal, 3 and 4 the markups, 5 the
    // estimate total, 6 to 10 the taxes, 11 the grand total. A paragraph put in between would move
    // them. The material tax line carries a stored 7, so that a test can see what becomes of
    // stored values.
    Estimate e;
    e.overhead = 10;
    e.profit = 5;
    e.paragraphs = {
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 25, 30, 5)),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 0, 0, 0, 400)),
        Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}),
        Costed(23, "CParagraphPT_MARKUP_OVERHEAD", {}),
        Costed(24, "CParagraphPT_MARKUP_PROFIT", {}),
        Costed(27, "CParagraphPT_ESTIMATE_TOTAL", {}),
        Costed(34, "CParagraphPT_TAX_MATERIALS", LineCosts(1, 7, 0, 0)),
        Costed(35, "CParagraphPT_TAX_LABOR", {}),
        Costed(36, "CParagraphPT_TAX_EQUIPMENT", {}),
        Costed(37, "CParagraphPT_TAX_SUBS", {}),
        Costed(38, "CParagraphPT_TAX_CONTRACT", {}),
        Costed(39, "CParagraphPT_GRAND_TOTAL", {}),
    };
    return e;
}

} // namespace

TEST(JobCostExport, EmptyEstimateGivesTheFourFrameLines)
{
    Estimate e;
    EXPECT_EQ(TextOf(e, 0), std::string(kPlainHeader) +
                                "ADJUSTMENTS|HRS|1.0000|MAT|1.0000|LAB|1.0000|EQP|1.0000|TOT|1.0000|\r\n"
                                "MARKUPS|OVERHEAD|0.0000|PROFIT|0.0000|\r\n"
                                "TAXES|CONTRACT|0.0000|MAT|0.0000|LAB|0.0000|EQP|0.0000|SUB|0.0000|\r\n");

    // Every setting in its place, the factors printed in both variants.
    e.eqpFactor = 1.1;
    // Each setting gets a value of its own, so two that are swapped in the text would show.
    e.labFactor = 1.2;
    e.hrsFactor = 1.3;
    e.matFactor = 1.4;
    e.totFactor = 1.5;
    e.profit = 5;
    e.overhead = 10;
    e.eqpTax = 1;
    e.labTax = 2;
    e.subTax = 3;
    e.matTax = 4;
    e.contractTax = 6.125;
    const std::string settings = "ADJUSTMENTS|HRS|1.3000|MAT|1.4000|LAB|1.2000|EQP|1.1000|TOT|1.5000|\r\n"
                                 "MARKUPS|OVERHEAD|10.0000|PROFIT|5.0000|\r\n"
                                 "TAXES|CONTRACT|6.1250|MAT|4.0000|LAB|2.0000|EQP|1.0000|SUB|3.0000|\r\n";
    EXPECT_EQ(TextOf(e, 0), kPlainHeader + settings);
    std::string adjustedHeader = kPlainHeader;
    adjustedHeader.replace(adjustedHeader.find("NOT ADJUSTED"), 12, "ADJUSTED");
    EXPECT_EQ(TextOf(e, 1), adjustedHeader + settings);
}

TEST(JobCostExport, ParagraphLinesByKind)
{
    Estimate e;
    StoredCosts line = LineCosts(2.5, 1.5, 2, 0.25);
    line.CraftCode = "CA\xE9";
    e.paragraphs = {
        Text(0, "", "CParagraphPT_TEXT"),
        Text(2, "Site work \xBD", "CParagraphPT_HEADING1"),
        Costed(26, "CParagraphPT_ESTCOST", line, "not printed"),
        Text(26, "", "CParagraphPT_ESTCOST"),
        Text(0, "A|B\r\nC", "CParagraphPT_TEXT"),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Sub|total"),
        Text(29, "----", "CParagraphPT_DIVIDER"),
    };
    const std::vector<std::string> lines = Lines(TextOf(e, 0));
    ASSERT_EQ(lines.size(), 4u + 7u);
    EXPECT_EQ(lines[4], "TXT|");
    EXPECT_EQ(lines[5], "HDR1|Site work \xBD");
    // The unit total is 1.5 + 2 + 0.25 = 3.75, and 2.5 times that is 9.375. Each column is rounded
    // by itself, so the printed total 9.37 is one cent less than the sum of the printed parts,
    // 3.75 + 5.00 + 0.63 = 9.38.
    EXPECT_EQ(lines[6], "ECST|40.0000|Per Unit|CA\xE9|0.2500|EA|1.5000|2.0000|0.2500|3.7500|2.5000|CA\xE9|0.6250|EA|"
                        "3.7500|5.0000|0.6300|9.3700|")
        << "the working copy rounds to cents on the double: 0.625 up, 9.375 (937.4999.. cents) down";
    EXPECT_EQ(lines[7], "ECST|0.0000|Per Unit||0.0000||0.0000|0.0000|0.0000|0.0000|1.0000||0.0000||0.0000|0.0000|"
                        "0.0000|0.0000|")
        << "a line archived without costs prints a new line's record";
    // Field and line breaks inside a paragraph text are written as blanks, so the count holds.
    EXPECT_EQ(lines[8], "TXT|A B  C");
    // 19 fields are the tag, 17 cost columns and the text after the last bar. A cost line without
    // text also has 19, as its closing bar leaves an empty last field.
    EXPECT_EQ(Fields(lines[9]).size(), 19u);
    EXPECT_EQ(Fields(lines[9])[TRAILING_TEXT], "Sub total");
    EXPECT_EQ(lines[10], "DIVD|----");
}

TEST(JobCostExport, MarkersSubtotalAndTotalsInThePlainText)
{
    Estimate e;
    // The first marker sums the lines above it: quantity 10 + 2, material 25 + 2, total 75 + 6.
    // The second follows with no cost line in between and gives zeros, so a marker starts the sum
    // anew. Markers do not affect the subtotal: it takes in all three cost lines, 81 + 125 = 206.
    e.paragraphs = {
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1)),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(2, 1, 1, 1)),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "First"),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Second"),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 0, 0, 0, 125)),
        Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}),
    };
    const std::string text = TextOf(e, 0);
    const auto first = ParagraphFields(text, 2);
    EXPECT_EQ(first[QTY], "12.0000");
    EXPECT_EQ(first[TOTAL_MATERIAL], "27.0000");
    EXPECT_EQ(first[TOTAL], "81.0000");
    EXPECT_EQ(first[TRAILING_TEXT], "First");
    const auto second = ParagraphFields(text, 3);
    for (int column : {QTY, UNIT_MATERIAL, TOTAL_HOURS, TOTAL_MATERIAL, TOTAL}) EXPECT_EQ(second[column], "0.0000");
    EXPECT_EQ(second[CRAFT], "");
    // SUBT prints the MMLE lines' costs with the total-only lines' total plus M + L + E.
    const auto subtotal = ParagraphFields(text, 5);
    EXPECT_EQ(subtotal[TOTAL_MATERIAL], "27.0000");
    EXPECT_EQ(subtotal[TOTAL_LABOR], "42.0000");
    EXPECT_EQ(subtotal[TOTAL_EQUIPMENT], "12.0000");
    EXPECT_EQ(subtotal[TOTAL], "206.0000");
    EXPECT_EQ(subtotal.size(), 19u);
}

TEST(JobCostExport, MarkupsAndEstimateTotal)
{
    const std::string text = TextOf(MarkupEstimate(), 0);
    EXPECT_EQ(ParagraphFields(text, 2)[TOTAL], "1000.0000") << "the base";
    // Overhead is 10 % of 1000. Profit is 5 % of 1000 + 100, so overhead has to be worked out
    // first. In both lines the quantity column shows the rate.
    const auto overhead = ParagraphFields(text, 3);
    EXPECT_EQ(overhead[QTY], "10.0000");
    EXPECT_EQ(overhead[TOTAL], "100.0000");
    EXPECT_EQ(overhead[TOTAL_MATERIAL], "250.0000") << "other columns print the base record";
    const auto profit = ParagraphFields(text, 4);
    EXPECT_EQ(profit[QTY], "5.0000");
    EXPECT_EQ(profit[TOTAL], "55.0000");
    const auto total = ParagraphFields(text, 5);
    EXPECT_EQ(total[QTY], "65.0000");
    EXPECT_EQ(total[TOTAL], "1155.0000");

    // Without a SUBT line the archived estimate total is the base.
    Estimate archived = MarkupEstimate();
    // Drops the subtotal, so the later paragraphs move up by one: overhead is now 2, the estimate
    // total 4.
    archived.paragraphs.erase(archived.paragraphs.begin() + 2);
    // The base becomes 100 + 200 + 50 + 50 = 400; the 650 given here does not enter into it.
    archived.total = LineCosts(1, 100, 200, 50, 650);
    archived.total.TotalTotalOnly = 50; // total-only part; the base adds M + L + E
    const std::string fromArchive = TextOf(archived, 0);
    EXPECT_EQ(ParagraphFields(fromArchive, 2)[TOTAL], "40.0000");
    EXPECT_EQ(ParagraphFields(fromArchive, 4)[TOTAL], "462.0000") << "400 + 40 + 22";
}

TEST(JobCostExport, TaxesOnKnownTotals)
{
    // No rates: tax lines print 0 and the grand total is the estimate total.
    std::string text = TextOf(MarkupEstimate(), 0);
    for (size_t line = 6; line <= 10; ++line) EXPECT_EQ(ParagraphFields(text, line)[TOTAL], "0.0000") << line;
    EXPECT_EQ(ParagraphFields(text, 11)[TOTAL], "1155.0000");
    EXPECT_EQ(ParagraphFields(text, 6)[TOTAL_MATERIAL], "7.0000") << "a tax line keeps its stored values";

    Estimate e = MarkupEstimate();
    // Each rate meets its own base: 250 of material, 300 of labor, 50 of equipment, 400
    // total-only, and for the contract tax the whole estimate total 1155, markups included.
    e.matTax = 8.25;
    e.labTax = 5;
    e.eqpTax = 4;
    e.subTax = 5;
    e.contractTax = 2;
    text = TextOf(e, 0);
    EXPECT_EQ(ParagraphFields(text, 6)[TOTAL], "20.6200") << "250 at 8.25 %: 20.625 in doubles lies below the half";
    EXPECT_EQ(ParagraphFields(text, 7)[TOTAL], "15.0000");
    EXPECT_EQ(ParagraphFields(text, 8)[TOTAL], "2.0000");
    EXPECT_EQ(ParagraphFields(text, 9)[TOTAL], "20.0000") << "the total-only part at 5 %";
    EXPECT_EQ(ParagraphFields(text, 10)[TOTAL], "23.1000") << "the estimate total at 2 %";
    // The estimate total plus the taxes as printed: 1155.00 + 20.62 + 15.00 + 2.00 + 20.00 +
    // 23.10.
    EXPECT_EQ(ParagraphFields(text, 11)[TOTAL], "1235.7200");
}

TEST(JobCostExport, AdjustedLinesRebuildTheirTotals)
{
    // The parts add up to 10.01 + 2 + 1 = 13.01, but 99 and 999 are stored as totals. The plain
    // text prints the stored figures; the adjusted text adds up the parts even when all factors
    // are 1, and gives 13.01 and 3 x 13.01 = 39.03.
    StoredCosts stored = LineCosts(3, 10.01, 2, 1, 99);
    stored.TotalTotalOnly = 999;
    Estimate e;
    e.paragraphs = {Costed(26, "CParagraphPT_ESTCOST", stored), Costed(26, "CParagraphPT_ESTCOST", LineCosts(2, 0, 0, 0, 50))};

    const auto plain = ParagraphFields(TextOf(e, 0), 0);
    EXPECT_EQ(plain[UNIT_TOTAL], "99.0000");
    EXPECT_EQ(plain[TOTAL], "999.0000");
    const auto sameFactors = ParagraphFields(TextOf(e, 1), 0);
    EXPECT_EQ(sameFactors[UNIT_TOTAL], "13.0100");
    EXPECT_EQ(sameFactors[TOTAL], "39.0300");

    e.matFactor = 1.2345;
    e.hrsFactor = 2;
    e.totFactor = 3;
    const std::string text = TextOf(e, 1);
    const auto adjusted = ParagraphFields(text, 0);
    EXPECT_EQ(adjusted[UNIT_MATERIAL], "12.3573") << "10.01 x 1.2345, not rounded to cents";
    // Worked out from the unrounded 12.357345 x 3 = 37.072035; the printed 12.3573 would give
    // 37.0719.
    EXPECT_EQ(adjusted[TOTAL_MATERIAL], "37.0720");
    EXPECT_EQ(adjusted[UNIT_HOURS], "0.5000");
    // 37.0720 + 6 + 3. The hours factor 2 doubles the hours but leaves the labor cost at 6, and
    // the TOT factor 3 does not touch a line that has unit costs.
    EXPECT_EQ(adjusted[TOTAL], "46.0720");
    const auto totalOnly = ParagraphFields(text, 1);
    EXPECT_EQ(totalOnly[UNIT_TOTAL], "150.0000") << "a total-only line takes the TOT factor";
    EXPECT_EQ(totalOnly[TOTAL], "300.0000");
}

TEST(JobCostExport, AdjustedMarkerKeepsItsTotalOnlyRemainder)
{
    Estimate e;
    e.matFactor = 2;
    e.totFactor = 3;
    e.hrsFactor = 2;
    e.paragraphs = {
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1)),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 0, 0, 0, 125)),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Group"),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 1, 1, 1)),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Only costs"),
    };
    const std::string plain = TextOf(e, 0);
    EXPECT_EQ(ParagraphFields(plain, 2)[UNIT_TOTAL], "132.5000");
    EXPECT_EQ(ParagraphFields(plain, 2)[TOTAL], "200.0000");
    const std::string adjusted = TextOf(e, 1);
    const auto group = ParagraphFields(adjusted, 2);
    // The remainder is what the unit costs leave of the unit total: 132.5 - 7.5 = 125, scaled by
    // TOT to 375. With material doubled the unit costs are 5 + 4 + 1 = 10, which makes 385.
    EXPECT_EQ(group[UNIT_TOTAL], "385.0000");
    // The same in the totals: 50 + 40 + 10 = 100 of costs, plus 125 x 3 = 375.
    EXPECT_EQ(group[TOTAL], "475.0000");
    EXPECT_EQ(group[TOTAL_MATERIAL], "50.0000");
    EXPECT_EQ(group[TOTAL_HOURS], "5.5000");
    EXPECT_EQ(group[TRAILING_TEXT], "Group");
    // Unit costs that make up the whole unit total leave no remainder to scale by TOT.
    const auto costsOnly = ParagraphFields(adjusted, 4);
    EXPECT_EQ(costsOnly[UNIT_TOTAL], "4.0000");
    EXPECT_EQ(costsOnly[TOTAL], "4.0000");
}

TEST(JobCostExport, AdjustedMarkupsAndTaxesUseTheAdjustedBase)
{
    Estimate e = MarkupEstimate();
    e.matFactor = 2;
    e.totFactor = 0.5;
    e.matTax = 10;
    e.subTax = 10;
    const std::string text = TextOf(e, 1);
    // Base: material 500, labor 300, equipment 50, total-only 400 x 0.5.
    EXPECT_EQ(ParagraphFields(text, 2)[TOTAL], "1050.0000");
    // Markups follow the adjusted base: 10 % of 1050 is 105, then 5 % of 1155 is 57.75.
    EXPECT_EQ(ParagraphFields(text, 3)[TOTAL], "105.0000");
    EXPECT_EQ(ParagraphFields(text, 4)[TOTAL], "57.7500");
    EXPECT_EQ(ParagraphFields(text, 5)[TOTAL], "1212.7500");
    EXPECT_EQ(ParagraphFields(text, 6)[TOTAL], "50.0000");
    EXPECT_EQ(ParagraphFields(text, 9)[TOTAL], "20.0000") << "the adjusted total-only part";
    // 1212.75 + 50 + 20; the other tax rates are 0.
    EXPECT_EQ(ParagraphFields(text, 11)[TOTAL], "1282.7500");
}
