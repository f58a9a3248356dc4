// The reduced estimate model: rounding, money text, the cost record's copy and sum, the archive
// load and the recalculation of subtotal records.
#include "FormatShiftTestSupport.h"

#include <clocale>
#include <cmath>
#include <limits>

using namespace formatshift;
using namespace fstest;

// Feeds known numbers through the estimate model and checks what comes out. The first three tests
// work on values in memory; the others fill an Estimate fixture, turn it into archive bytes and
// load those into a CEstimateDoc. They then compare the document's settings, paragraphs and
// totals, or the cause of the thrown CArchiveException. Loading also recalculates the totals, so a
// test that merely loads already sees recalculated records, and one that then calls
// RecalcEstimateTotals is looking at a second pass.
TEST(RoundTo, HalvesGoUpOnTheStoredValue)
{
    // A half goes towards positive infinity, so -2.5 gives -2 and not -3. A decimal such as 1.005
    // has no exact double; the stored value is slightly below the half and rounds to 1.00, while
    // -7.45 is stored slightly below its half and goes down to -7.5. A negative n rounds left of
    // the decimal point: 1250 at -2 gives 1300.
    const struct {
        double x;
        int n;
        double expected;
    } cases[] = {
        {2.5, 0, 3},          {-2.5, 0, -2},       {1234.5, -2, 1200},  {1250, -2, 1300},  {1.005, 2, 1.00},
        {2.675, 2, 2.67},     {0.125, 2, 0.13},    {-0.125, 2, -0.12},  {1.23456, 4, 1.2346},
        {0.2505, 3, 0.251},   {15000, -4, 20000},  {-7.45, 1, -7.5},    {99.995, 2, 99.99},
    };
    for (const auto& c : cases) EXPECT_NEAR(RoundTo(c.x, c.n), c.expected, 1e-9) << c.x << " at " << c.n;
}

TEST(CurrencyFormat, FourPlacesWithoutLocaleAndWithTheClamp)
{
    // The clamp is not symmetric: text is replaced above 999,999,999.99 but already below
    // -99,999,999.99, since the minus sign takes one digit's room. Infinity falls under the upper
    // clamp and NaN prints as zero. Values smaller than 0.0001 in size print as zero without a
    // sign, even -0.00009, which rounding alone would turn into -0.0001.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5000"},
        {-0.5, "-0.5000"},
        {0, "0.0000"},
        {1234567, "1234567.0000"},
        {-3.25, "-3.2500"},
        {0.00005, "0.0000"},
        {-0.00009, "0.0000"},
        {0.0001, "0.0001"},
        {0.03125, "0.0313"},   // an exact half, away from zero
        {-0.03125, "-0.0313"},
        {2.00005, "2.0000"},   // the stored double lies below the half
        {0.99995, "1.0000"},   // and this one above it
        {9.99996, "10.0000"},
        {999999999.99, "999999999.9900"},
        {1e12, ">999,999,999.99"},
        {-99999999.99, "-99999999.9900"},
        {-1e9, "<-99,999,999.99"},
        {std::numeric_limits<double>::infinity(), ">999,999,999.99"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0000"},
    };
    // A comma-decimal locale must not reach the text.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& c : cases) EXPECT_EQ(CCurrency(c.value).Format(4, false, false), c.text) << c.value;
    // setlocale returns null when the machine lacks the locale. The setting is then unchanged, the
    // cases have run under the current one, and there is nothing to put back.
    if (previous) std::setlocale(LC_NUMERIC, "C");

    // Format can change the object it prints: 0.00005 is below the fourth place, so the held value
    // itself becomes 0 and later arithmetic sees 0 too.
    CCurrency tiny(0.00005);
    tiny.Format(4, false, false);
    EXPECT_EQ(tiny.GetValue(), 0.0) << "a value below the smallest place is reset";

    EXPECT_EQ(CCurrency(1234567.891).Format(2, true, false), "1,234,567.89");
    // Halves go away from zero here, unlike in RoundTo: -123456.5 becomes -123,457, where RoundTo
    // would give -123456.
    EXPECT_EQ(CCurrency(-123456.5).Format(0, true, false), "-123,457");
    // With the third argument true the clamp is off, so 1e12 is written out in full with its
    // separators.
    EXPECT_EQ(CCurrency(1e12).Format(2, true, true), "1,000,000,000,000.00");
}

TEST(CostRecord, CopiesRoundAndSumsTakeTheLastTexts)
{
    // Each value has one digit more than its field keeps, so a copy that skips the rounding or
    // uses the wrong number of places shows up. Quantities keep four places, unit hours three, and
    // the labor rate and money two.
    ParaParseStruct source;
    source.Qty = 2.00006;
    source.LaborRate = 40.556;
    source.UnitHours = 0.2506;
    source.UnitMaterial = 3.456;
    source.TotalTotalOnly = 10.004;
    source.TotalHours = 1.0004;
    source.CraftCode = "CA";
    source.Unit = "LF";
    ParaParseStruct copy = source;
    EXPECT_NEAR(copy.Qty, 2.0001, 1e-12);
    EXPECT_NEAR(copy.LaborRate, 40.56, 1e-12);
    EXPECT_NEAR(copy.UnitHours, 0.251, 1e-12);
    EXPECT_NEAR(copy.UnitMaterial, 3.46, 1e-12);
    EXPECT_NEAR(copy.TotalTotalOnly, 10.0, 1e-12);
    EXPECT_NEAR(copy.TotalHours, 1.0, 1e-12);
    EXPECT_EQ(copy.CraftCode, "CA");
    EXPECT_EQ(copy.Unit, "LF");

    ParaParseStruct sum;
    // A rate set beforehand shows that += leaves the target's own rate alone, neither adding
    // 40.556 nor replacing the 7.
    sum.LaborRate = 7;
    sum += source;
    sum += source;
    // The sum adds the unrounded source values: 2 x 2.00006 is 4.00012, while adding rounded
    // copies would give 4.0002. The same holds for the material, 2 x 3.456 = 6.912 and not 6.92.
    EXPECT_DOUBLE_EQ(sum.Qty, 4.00012);
    EXPECT_DOUBLE_EQ(sum.UnitMaterial, 6.912);
    EXPECT_EQ(sum.LaborRate, 7) << "the labor rate is no sum";
    EXPECT_EQ(sum.Unit, "LF");
    sum.Clear();
    EXPECT_EQ(sum.Qty, 0);
    EXPECT_EQ(sum.TotalHours, 0);
    EXPECT_TRUE(sum.CraftCode.empty() && sum.Unit.empty());
}

TEST(OldEstimateLoad, ReadsTheSettingsInArchiveOrder)
{
    // The factors, percentages and taxes all differ from one another, so two settings read in
    // swapped order cannot pass unnoticed.
    Estimate e;
    e.eqpFactor = 1.1;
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
    e.contractTax = 6;
    e.total = LineCosts(3, 1.004, 2, 0);
    CEstimateDoc doc;
    LoadInto(doc, e);
    EXPECT_EQ(doc.m_equipmentFactor, 1.1);
    EXPECT_EQ(doc.m_laborFactor, 1.2);
    EXPECT_EQ(doc.m_hoursFactor, 1.3);
    EXPECT_EQ(doc.m_materialFactor, 1.4);
    EXPECT_EQ(doc.m_totalOnlyFactor, 1.5);
    EXPECT_EQ(doc.m_profitPercent, 5);
    EXPECT_EQ(doc.m_overheadPercent, 10);
    EXPECT_EQ(doc.m_equipmentTax, 1);
    EXPECT_EQ(doc.m_laborTax, 2);
    EXPECT_EQ(doc.m_subcontractTax, 3);
    EXPECT_EQ(doc.m_materialTax, 4);
    EXPECT_EQ(doc.m_contractTax, 6);
    // Stored values stay unrounded; TotalTotalOnly and TotalEquipment sit in their archived order.
    EXPECT_EQ(doc.m_estimateTotal.UnitMaterial, 1.004);
    // The unit total-only cost is 1.004 + 2 + 0 = 3.004, so the total is 9.012 while the equipment
    // total is 0. Reading these two neighbours in the wrong order would exchange 9.012 and 0.
    EXPECT_EQ(doc.m_estimateTotal.TotalTotalOnly, 3 * 3.004);
    EXPECT_EQ(doc.m_estimateTotal.TotalEquipment, 0);
    EXPECT_EQ(doc.m_estimateTotal.CraftCode, "CA");
    EXPECT_TRUE(doc.m_paragraphs.empty());
}

TEST(OldEstimateLoad, HeaderTextMustBePvkestUpToItsZeroByte)
{
    // The text is compared as a whole and in its exact case, up to the first zero byte. Bytes
    // behind that zero do not count, which is why the garbage case loads. The header of 32 letters
    // fills the field and leaves no zero byte at all.
    const struct {
        std::string header;
        bool loads;
    } cases[] = {
        {std::string("PVKEST", 6), true},
        {std::string("PVKEST\0garbage", 14), true},
        {"PVKESTX", false},
        {"pvkest", false},
        {"PVKES", false},
        {std::string(32, 'P'), false},
    };
    for (const auto& c : cases) {
        Estimate e;
        e.headerText = c.header;
        CEstimateDoc doc;
        if (c.loads) {
            EXPECT_NO_THROW(LoadInto(doc, e)) << c.header;
        } else {
            // The try block is written out because EXPECT_THROW would check the exception's type
            // but not its m_cause.
            try {
                LoadInto(doc, e);
                ADD_FAILURE() << c.header << " loaded";
            } catch (const CArchiveException& error) {
                EXPECT_EQ(error.m_cause, CArchiveException::badIndex) << c.header;
            }
        }
    }
}

TEST(OldEstimateLoad, ParagraphsTakeTheArchivedTypeAndKeepTheStreamInStep)
{
    Estimate e;
    // Type code 0 leaves the paragraph with the type of its class. The cost record behind it must
    // still be consumed, or the following paragraphs would be read from the middle of its values.
    Paragraph announced = Text(0, "note", "CParagraphPT_TEXT");
    announced.hasCosts = 1; // a record on a type without one: read past
    announced.costs = LineCosts(9, 9, 9, 9);
    e.paragraphs = {
        announced,
        Costed(26, "CTabbedParagraph", LineCosts(2, 1, 0, 0)), // an intermediate class takes type 26
        Text(26, "", "CTextParagraph"),                          // type 26 without costs: a new line's record
        Text(2, "heading", "CParagraphPT_TEXT"),                 // the stored code replaces the class's
    };
    e.nullEntries = 1;
    CEstimateDoc doc;
    LoadInto(doc, e);
    // The archive announces five entries, four paragraphs and one null, so the stored count is not
    // the size of the loaded list.
    ASSERT_EQ(doc.m_paragraphs.size(), 4u) << "the empty entry is skipped";
    EXPECT_EQ(doc.m_paragraphs[0]->GetType(), PT_TEXT);
    EXPECT_EQ(doc.m_paragraphs[0]->GetCosts(), nullptr);
    EXPECT_EQ(doc.m_paragraphs[0]->GetText(), "note");
    ASSERT_NE(doc.m_paragraphs[1]->GetCosts(), nullptr);
    EXPECT_EQ(doc.m_paragraphs[1]->GetCosts()->Qty, 2);
    ASSERT_NE(doc.m_paragraphs[2]->GetCosts(), nullptr);
    // The archive held no record for this line, so the quantity of 1 comes from the model's
    // default for a new line, not from the file.
    EXPECT_EQ(doc.m_paragraphs[2]->GetCosts()->Qty, 1);
    EXPECT_EQ(doc.m_paragraphs[2]->GetCosts()->TotalMaterial, 0);
    EXPECT_EQ(doc.m_paragraphs[3]->GetType(), PT_HEADING1);
}

TEST(OldEstimateLoad, DamagedArchivesFailWithTheirArchiveCause)
{
    // Puts a good cost line in front of the paragraph under test. By the time the load fails, one
    // paragraph has already been read, which gives the check for an emptied document something to
    // prove.
    auto withParagraph = [](Paragraph p) {
        Estimate e;
        e.paragraphs = {Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 1, 1, 1)), std::move(p)};
        return e;
    };
    Paragraph unknown = Text(0, "x", "CParagraphPT_COST_HUMLT");
    Paragraph wrongSchema = Text(0, "x", "CParagraphPT_TEXT");
    wrongSchema.schema = 1;
    Paragraph badType = Text(45, "x", "CParagraphPT_TEXT");
    Paragraph bigType = Text(0xFFFF, "x", "CParagraphPT_TEXT");
    Estimate repeated = withParagraph(Text(0, "x", "CParagraphPT_TEXT"));
    // The list then ends with a reference to its first paragraph instead of a new object, and the
    // loader refuses that with badClass.
    repeated.repeatFirst = true;
    const struct {
        const char* name;
        Estimate estimate;
        int cause;
    } cases[] = {
        {"unknown class", withParagraph(unknown), CArchiveException::badClass},
        {"base class", withParagraph(Text(0, "x", "CParagraph")), CArchiveException::badClass},
        {"wrong schema", withParagraph(wrongSchema), CArchiveException::badSchema},
        {"type code 45", withParagraph(badType), CArchiveException::badClass},
        {"type code 65535", withParagraph(bigType), CArchiveException::badClass},
        {"an object already read", repeated, CArchiveException::badClass},
    };
    for (const auto& c : cases) {
        CEstimateDoc doc;
        try {
            LoadInto(doc, c.estimate);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const CArchiveException& error) {
            EXPECT_EQ(error.m_cause, c.cause) << c.name;
        }
        EXPECT_TRUE(doc.m_paragraphs.empty()) << c.name << ": the document is emptied";
    }

    // Every cut of a good archive ends at the end of the file, never past it.
    Estimate good = withParagraph(Text(0, "tail", "CParagraphPT_TEXT"));
    // The second list and the map are filled so that the cuts below also fall inside the parts
    // that follow the paragraphs.
    good.secondList = {Text(0, "aside", "CTextParagraph")};
    good.map = {{1, Text(0, "mapped", "CTextParagraph")}};
    std::vector<uint8_t> bytes = good.Build();
    // The last cut removes just one byte, from the count of the empty second map. The loader
    // therefore has to read right to the end of the archive, even where nothing it keeps is left.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CMemFile file(bytes.data(), static_cast<UINT>(cut));
        CEstimateDoc doc;
        try {
            doc.Load(file);
            ADD_FAILURE() << "a cut at " << cut << " loaded";
        } catch (const CArchiveException& error) {
            // ASSERT stops at the first wrong cut, since one misread would otherwise repeat for
            // many of the following lengths.
            ASSERT_EQ(error.m_cause, CArchiveException::endOfFile) << cut;
        }
    }
    CMemFile whole(bytes.data(), static_cast<UINT>(bytes.size()));
    CEstimateDoc doc;
    EXPECT_NO_THROW(doc.Load(whole));
    EXPECT_EQ(doc.m_paragraphs.size(), 2u);
}

TEST(RecalcEstimateTotals, MarkersHoldTheLinesSinceThePreviousOne)
{
    // The first two markers are loaded with costs of 99 pieces, which have to be overwritten and
    // not added to. The second one directly follows the first and so has no lines of its own.
    Estimate e;
    e.paragraphs = {
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1)),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(2, 1, 1, 1)),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", LineCosts(99, 9, 9, 9), "First"),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", LineCosts(99, 9, 9, 9), "Second"),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 0, 0, 0, 125)),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Third"),
        Costed(30, "CParagraphPT_EST_TOTAL_MMLE", {}),
        Costed(31, "CParagraphPT_EST_TOTAL_SUBS", {}),
    };
    CEstimateDoc doc;
    LoadInto(doc, e);
    // A result of 1 means the pass reached the end. The load has already run one pass, so sums
    // that did not start again from zero would come out doubled below.
    EXPECT_EQ(doc.RecalcEstimateTotals(), 1);
    const ParaParseStruct& first = *doc.m_paragraphs[2]->GetCosts();
    EXPECT_DOUBLE_EQ(first.Qty, 12);
    // Material is 10 x 2.5 + 2 x 1 = 27, labor 10 x 4 + 2 x 1 = 42, and total-only 10 x 7.5 + 2 x
    // 3 = 81. Unit values are added as well: 0.25 + 0.25 gives 0.5 hours.
    EXPECT_DOUBLE_EQ(first.TotalMaterial, 27);
    EXPECT_DOUBLE_EQ(first.TotalLabor, 42);
    EXPECT_DOUBLE_EQ(first.TotalTotalOnly, 81);
    EXPECT_DOUBLE_EQ(first.UnitHours, 0.5);
    EXPECT_EQ(first.CraftCode, "CA");
    const ParaParseStruct& second = *doc.m_paragraphs[3]->GetCosts();
    EXPECT_EQ(second.Qty, 0);
    EXPECT_EQ(second.TotalTotalOnly, 0);
    EXPECT_EQ(second.UnitMaterial, 0);
    EXPECT_TRUE(second.CraftCode.empty());
    const ParaParseStruct& third = *doc.m_paragraphs[5]->GetCosts();
    EXPECT_DOUBLE_EQ(third.TotalTotalOnly, 125);
    EXPECT_DOUBLE_EQ(third.Qty, 1);
    // Lines with any material, labor or equipment cost count as MMLE, the others as SUBS.
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[6]->GetCosts()->TotalTotalOnly, 81);
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[7]->GetCosts()->TotalTotalOnly, 125);
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[7]->GetCosts()->TotalMaterial, 0);
}

TEST(RecalcEstimateTotals, SubtotalReplacesTheArchivedEstimateTotal)
{
    Estimate e;
    // The archived total of 500 is far from anything the lines add up to, so it is plain whether
    // it was kept or replaced.
    e.total = LineCosts(1, 500, 500, 0);
    e.paragraphs = {
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1)),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 0, 0, 0, 125)),
    };
    {
        CEstimateDoc doc;
        LoadInto(doc, e);
        EXPECT_EQ(doc.m_estimateTotal.TotalMaterial, 500) << "without SUBT the archived total stays";
    }
    e.paragraphs.push_back(Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}));
    // The overhead follows the subtotal, so its material of 3 is missing from m_estimateTotal (25)
    // but included in the final total line (28).
    e.paragraphs.push_back(Costed(23, "CParagraphPT_MARKUP_OVERHEAD", LineCosts(1, 3, 0, 0)));
    e.paragraphs.push_back(Costed(27, "CParagraphPT_ESTIMATE_TOTAL", {}));
    CEstimateDoc doc;
    LoadInto(doc, e);
    const ParaParseStruct& total = doc.m_estimateTotal;
    EXPECT_DOUBLE_EQ(total.TotalMaterial, 25);
    EXPECT_DOUBLE_EQ(total.TotalLabor, 40);
    EXPECT_DOUBLE_EQ(total.TotalEquipment, 10);
    // The first line's own total-only amount of 10 x 7.5 = 75 is left out; counting it would give
    // 200. Likewise the quantity is 10 and not 11, because it leaves out the SUBS line.
    EXPECT_DOUBLE_EQ(total.TotalTotalOnly, 125) << "total-only of the SUBS lines";
    EXPECT_DOUBLE_EQ(total.UnitTotalOnly, 125);
    EXPECT_DOUBLE_EQ(total.Qty, 10) << "the MMLE lines' quantity";
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[2]->GetCosts()->TotalTotalOnly, 125);
    // The overhead line keeps its costs without its total and adds them to the all-lines sum.
    EXPECT_EQ(doc.m_paragraphs[3]->GetCosts()->TotalTotalOnly, 0);
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[4]->GetCosts()->TotalMaterial, 25 + 3);
    EXPECT_DOUBLE_EQ(doc.m_paragraphs[4]->GetCosts()->TotalTotalOnly, 125) << "SUBT keeps only the total-only part";
}

TEST(RecalcEstimateTotals, UnhandledKindsStopThePassButNotTheLoad)
{
    // One stopper has no cost record and the other has one, so carrying costs does not make a kind
    // acceptable to the pass.
    for (const Paragraph& stopper :
         {Text(40, "fixed", "CParagraphPT_TEXT_NOEDIT"), Costed(5, "CTextParagraph", LineCosts(1, 1, 1, 1))}) {
        Estimate e;
        e.paragraphs = {
            Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1)),
            stopper,
            Costed(22, "CParagraphPT_SUBTOTAL_MARKER", LineCosts(7, 0, 0, 0, 3)),
        };
        CEstimateDoc doc;
        ASSERT_NO_THROW(LoadInto(doc, e)) << stopper.type;
        // A result of 0 reports the stopped pass. Had it gone on, the marker would hold the
        // estimate line's 75 total-only instead of its archived 7 x 3 = 21.
        EXPECT_EQ(doc.RecalcEstimateTotals(), 0) << stopper.type;
        EXPECT_EQ(doc.m_paragraphs[2]->GetCosts()->Qty, 7) << "the marker keeps its loaded record";
        EXPECT_EQ(doc.m_paragraphs[2]->GetCosts()->TotalTotalOnly, 21);
    }
}
