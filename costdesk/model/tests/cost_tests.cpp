/*
 * Pins down how costbook lines of numbered kinds are parsed from tab-separated text, priced,
 * displayed, measured and exported. A test creates a paragraph by kind code or adds one to a small
 * test document, feeds it a line and its tag through SetFromString, and then reads the cost
 * record, the column masks or the display text. The owner matters: a document can supply craft
 * rates and inherited material keys, so it has to be set up before the parse or query that uses
 * it. The tests of refused lines go through ParseTaggedLine instead, between creating and
 * destroying the paragraph prototypes.
 */
#include "CostTestDocs.h"

#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/TaggedLines.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

using Ptr = std::unique_ptr<CParagraph>;

// The description brings its own two tabs, so the first field gets no tab in front: fields
// {"CA@.5", "EA"} give "Item\t\tCA@.5\tEA".
std::string Line(const std::vector<std::string>& fields, const std::string& description = "Item\t\t")
{
    std::string s = description;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) s += '\t';
        s += fields[i];
    }
    return s;
}

std::string Display(CParagraph& p) { return p.GetLineText(0, 0, 0); }

} // namespace

// ---- costbook kinds ----

TEST(CostBookKinds, FieldCountsOfAllFifteenKinds)
{
    // The field count includes the description, so code 14 with 6 fields means a description and
    // five more. SetFromString returns that same count on success and 0 on a mismatch.
    struct Kind {
        int code;
        int fields;
        bool extraFieldIgnored; // the split reads at most seven fields
    };
    const Kind kinds[] = {{4, 3, false},  {5, 4, false},  {6, 4, false},  {7, 4, false},  {8, 5, false},
                          {9, 5, false},  {12, 5, false}, {13, 6, false}, {14, 6, false}, {15, 6, false},
                          {16, 6, false}, {19, 7, true},  {20, 7, true},  {41, 5, false}, {43, 7, true}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.code);
        auto fields = [](int n) {
            // Builds n - 1 fields because Line adds the description. For n = 6 the result is
            // CA@.5, EA, 2.25, 3.25, 4.25.
            std::vector<std::string> f{"CA@.5", "EA"};
            while (static_cast<int>(f.size()) < n - 1) f.push_back(std::to_string(f.size()) + ".25");
            // Shrinks the list only for n = 2, the too-short line of code 4, where the two
            // starting fields are already one too many.
            f.resize(static_cast<size_t>(n - 1));
            return f;
        };
        Ptr p(CreateParagraphObject(k.code));
        EXPECT_EQ(p->SetFromString(Line(fields(k.fields)), "", 0), k.fields);
        EXPECT_EQ(p->GetText(), "Item\t\t");
        Ptr fewer(CreateParagraphObject(k.code));
        EXPECT_EQ(fewer->SetFromString(Line(fields(k.fields - 1)), "", 0), 0);
        Ptr more(CreateParagraphObject(k.code));
        // For a seven-field kind the eighth field is never read, so the line still matches with 7.
        // For the shorter kinds the extra field is counted, and the mismatch gives 0.
        EXPECT_EQ(more->SetFromString(Line(fields(k.fields + 1)), "", 0), k.extraFieldIgnored ? 7 : 0);
    }
}

TEST(CostBookKinds, HourlyLineParseAndDisplay)
{
    const std::string data = "Framing\t\tCA@.25\tLF\t1.10\t2.50\t3.60";
    Ptr free(CreateParagraphObject(14));
    ASSERT_EQ(free->SetFromString(data, "5HUT", 0), 6);
    const ParaParseStruct* r = free->GetCostRecord();
    EXPECT_EQ(r->CraftCode, "CA");
    EXPECT_DOUBLE_EQ(r->UnitHours, 0.25);
    EXPECT_EQ(r->Unit, "LF");
    // No owner can supply a rate here, so it is derived from the line: 2.50 labor / 0.25 hours =
    // 10.
    EXPECT_DOUBLE_EQ(r->LaborRate, 10.0);
    EXPECT_DOUBLE_EQ(r->UnitLabor, 2.5);
    EXPECT_DOUBLE_EQ(r->UnitTotalOnly, 3.6);
    // Hours take four characters, not a fixed number of decimals: .250 here, but 1.50 for the 1.5
    // hours of the code 19 line in the next test.
    EXPECT_EQ(Display(*free), "Framing\t\tCA@.250\tLF\t1.10\t2.50\t3.60");

    CostBookDoc book;
    CParagraph* noRate = book.Add(14);
    ASSERT_EQ(noRate->SetFromString(data, "5HUT", 0), 6);
    // With an owning book that has no rate for the craft, the rate stays 0 instead of being
    // derived, and the labor price from the line is kept.
    EXPECT_DOUBLE_EQ(noRate->GetCostRecord()->LaborRate, 0.0);
    EXPECT_DOUBLE_EQ(noRate->GetCostRecord()->UnitLabor, 2.5);

    // The rate must be in the book before the line is parsed. Labor then becomes 0.25 x 40 =
    // 10.00, replacing the 2.50 in the text, and the total becomes 1.10 + 10.00 = 11.10.
    book.rates["CA"] = 40.0;
    CParagraph* rated = book.Add(14);
    ASSERT_EQ(rated->SetFromString(data, "5HUT", 0), 6);
    EXPECT_DOUBLE_EQ(rated->GetCostRecord()->LaborRate, 40.0);
    EXPECT_DOUBLE_EQ(rated->GetCostRecord()->UnitLabor, 10.0);
    EXPECT_DOUBLE_EQ(rated->GetCostRecord()->UnitTotalOnly, 11.1);
    EXPECT_EQ(Display(*rated), "Framing\t\tCA@.250\tLF\t1.10\t10.00\t11.10");
}

TEST(CostBookKinds, HourlyTotalsAndCraftField)
{
    Ptr p(CreateParagraphObject(14));
    ASSERT_EQ(p->SetFromString("Framing\t\tCA@.25\tLF\t1.10\t2.50\t9.99", "", 0), 6);
    // The total in the text, 9.99, gives way to the sum of its parts, 1.10 + 2.50.
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->UnitTotalOnly, 3.6);
    ColumnSpec spec;
    p->GetColumnSpec(spec);
    EXPECT_EQ(spec.BlendedMask, 0u);

    // With material and labor both 0 there is nothing to add up, so the stated total survives. The
    // column masks follow the data: the line now counts as one blended price at bit 3, and totals
    // are no longer recalculated. Parsing into the same paragraph also shows that nothing of the
    // earlier line remains.
    ASSERT_EQ(p->SetFromString("Framing\t\tCA@.25\tLF\t0\t0\t9.99", "", 0), 6);
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->UnitTotalOnly, 9.99);
    p->GetColumnSpec(spec);
    EXPECT_EQ(spec.MaterialMask | spec.LaborMask | spec.EquipmentMask, 0u);
    EXPECT_EQ(spec.BlendedMask, 0x08u);
    EXPECT_FALSE(spec.RecalcTotals);
    EXPECT_EQ(Display(*p), "Framing\t\tCA@.250\tLF\t--\t--\t9.99");

    // Without "@" the hours are 0 and only two characters are the craft.
    ASSERT_EQ(p->SetFromString("Framing\t\tCAR\tLF\t1\t2\t3", "", 0), 6);
    EXPECT_EQ(p->GetCostRecord()->CraftCode, "CA");
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->UnitHours, 0.0);

    Ptr humlet(CreateParagraphObject(19));
    ASSERT_EQ(humlet->SetFromString("Pour\t\tCL@1.5\tCY\t80\t30\t12.5\t0", "", 0), 7);
    EXPECT_DOUBLE_EQ(humlet->GetCostRecord()->UnitEquipment, 12.5);
    // The stated total of 0 is replaced by 80 + 30 + 12.5.
    EXPECT_DOUBLE_EQ(humlet->GetCostRecord()->UnitTotalOnly, 122.5);
    EXPECT_EQ(Display(*humlet), "Pour\t\tCL@1.50\tCY\t80.00\t30.00\t12.50\t122.50");
}

TEST(CostBookKinds, MultiPriceRecordsAndDisplay)
{
    Ptr m4(CreateParagraphObject(9));
    ASSERT_EQ(m4->SetFromString("Pipe\t\t1,234.50\t2\t0\t4", "4M", 0), 5);
    const ParaParseStruct* r = m4->GetCostRecord();
    EXPECT_EQ(r->Unit, "Ea");
    // For the multi-price kinds the record's slots are filled by position, whatever their names
    // say: price 1 goes to UnitMaterial, 2 to UnitEquipment, 3 to UnitLabor and 4 to
    // UnitTotalOnly. The line has no unit field, yet the record reads "Ea".
    EXPECT_DOUBLE_EQ(r->UnitMaterial, 1234.5);
    EXPECT_DOUBLE_EQ(r->UnitEquipment, 2.0);
    EXPECT_DOUBLE_EQ(r->UnitLabor, 0.0);
    EXPECT_DOUBLE_EQ(r->UnitTotalOnly, 4.0);
    EXPECT_EQ(Display(*m4), "Pipe\t\t1,234.50\t2.00\t--\t4.00");

    Ptr m6(CreateParagraphObject(20));
    ASSERT_EQ(m6->SetFromString("Pipe\t\t1\t0\t3\t4\t0\t0", "6M", 0), 7);
    // A zero shows as "--" in the second price but as "0.00" in the fifth and sixth, so the dash
    // does not apply to all columns.
    EXPECT_EQ(Display(*m6), "Pipe\t\t1.00\t--\t3.00\t4.00\t0.00\t0.00");
    Ptr m5(CreateParagraphObject(15));
    ASSERT_EQ(m5->SetFromString("Pipe\t\t1\t2\t3\t4\t5", "5M", 0), 6);
    // The four unit slots are used up by the first four prices, so the fifth is held in
    // TotalMaterial.
    EXPECT_DOUBLE_EQ(m5->GetCostRecord()->TotalMaterial, 5.0);
    EXPECT_EQ(Display(*m5), "Pipe\t\t1.00\t2.00\t3.00\t4.00\t5.00");

    Ptr u3t(CreateParagraphObject(41)), u3m(CreateParagraphObject(12));
    ASSERT_EQ(u3t->SetFromString("Sub\t\tLS\t100\t0\t300", "4UT", 0), 5);
    ASSERT_EQ(u3m->SetFromString("Sub\t\tLS\t100\t0\t300", "4UM", 0), 5);
    EXPECT_EQ(Display(*u3t), "Sub\t\tLS\t100.00\t--\t300.00");
    EXPECT_EQ(Display(*u3t), Display(*u3m));

    // A 3E and a 3M line with the same data hold equal records.
    Ptr e3(CreateParagraphObject(5)), m3(CreateParagraphObject(6));
    e3->SetFromString("Saw\t\t10\t20\t30", "", 0);
    m3->SetFromString("Saw\t\t10\t20\t30", "", 0);
    // The record alone cannot tell equipment prices from material prices. That difference lies in
    // the kind's column masks, 0x07 under equipment for code 5 and under material for code 6.
    EXPECT_TRUE(e3->GetCostRecord()->IsEquivalent(*m3->GetCostRecord()));
    EXPECT_EQ(Display(*e3), Display(*m3));

    // HU3M: craft, unit and three prices; without owner the labor rate is P3 / hours.
    Ptr hu3m(CreateParagraphObject(13));
    ASSERT_EQ(hu3m->SetFromString("Door\t\tCA@.5\tEa\t100\t20\t15", "5HUM", 0), 6);
    EXPECT_DOUBLE_EQ(hu3m->GetCostRecord()->UnitLabor, 15.0);
    EXPECT_DOUBLE_EQ(hu3m->GetCostRecord()->LaborRate, 30.0);
    EXPECT_EQ(Display(*hu3m), "Door\t\tCA@.500\tEa\t100.00\t20.00\t15.00");
    EstimateDoc estimate;
    CParagraph* owned = estimate.Add(13);
    owned->SetFromString("Door\t\tCA@.5\tEa\t100\t20\t15", "5HUM", 0);
    // The same line that gave 15 / 0.5 = 30 without an owner gives no derived rate once a document
    // owns it.
    EXPECT_DOUBLE_EQ(owned->GetCostRecord()->LaborRate, 0.0);
}

TEST(CostBookKinds, ColumnSpecifications)
{
    struct Row {
        int code;
        uint32_t material, labor, equipment, blended;
    };
    // Each mask has one bit per price column. Codes 15 and 20 skip bits: 0x2F is bits 0 to 3 and 5
    // for five prices, 0xAF adds bit 7 for the sixth.
    const Row rows[] = {{4, 0x05, 0, 0, 0},  {7, 0x05, 0, 0, 0},  {6, 0x07, 0, 0, 0}, {12, 0x07, 0, 0, 0},
                        {13, 0x07, 0, 0, 0}, {9, 0x0F, 0, 0, 0},  {16, 0x0F, 0, 0, 0}, {15, 0x2F, 0, 0, 0},
                        {20, 0xAF, 0, 0, 0}, {8, 0, 0x0F, 0, 0},  {5, 0, 0, 0x07, 0},  {41, 0, 0, 0, 0x07}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        Ptr p(CreateParagraphObject(row.code));
        ColumnSpec s;
        // The paragraph has not parsed anything yet, so for these kinds the masks are fixed by the
        // kind and not by the data.
        p->GetColumnSpec(s);
        EXPECT_EQ(s.MaterialMask, row.material);
        EXPECT_EQ(s.LaborMask, row.labor);
        EXPECT_EQ(s.EquipmentMask, row.equipment);
        EXPECT_EQ(s.BlendedMask, row.blended);
        EXPECT_FALSE(s.RecalcTotals);
        EXPECT_FALSE(s.SumUnitTotal);
    }
    for (int code : {14, 43, 19}) {
        Ptr p(CreateParagraphObject(code));
        // These kinds need a parsed line with nonzero prices first, since their masks depend on
        // the record. Code 14 takes one price fewer than 43 and 19.
        p->SetFromString(code == 14 ? "A\t\tCA@1\tEa\t1\t2\t3" : "A\t\tCA@1\tEa\t1\t2\t3\t4", "", 0);
        ColumnSpec s;
        p->GetColumnSpec(s);
        EXPECT_EQ(s.MaterialMask, 0x01u);
        EXPECT_EQ(s.LaborMask, 0x02u);
        EXPECT_EQ(s.EquipmentMask, code == 19 ? 0x04u : 0u);
        EXPECT_TRUE(s.RecalcTotals && s.SumUnitTotal);
    }
}

TEST(CostBookKinds, AdjustmentsReachTheirCategoryOnly)
{
    // A material adjustment moves the prices of a 4M line, not those of a 3E line.
    Ptr m4(CreateParagraphObject(9)), e3(CreateParagraphObject(5));
    m4->SetFromString("A\t\t10\t20\t30\t40", "4M[MATFACT(AR10)]", 0);
    e3->SetFromString("A\t\t10\t20\t30", "3E[MATFACT(AR10)]", 0);
    // AR10 raises a price by ten percent, 10 to 11.00 and 40 to 44.00, and the display shows the
    // adjusted amounts.
    EXPECT_EQ(Display(*m4), "A\t\t11.00\t22.00\t33.00\t44.00");
    EXPECT_EQ(Display(*e3), "A\t\t10.00\t20.00\t30.00");

    // A labor factor on a 4L line adjusts its four labor prices and rebuilds no other slot.
    Ptr l4(CreateParagraphObject(8));
    ASSERT_EQ(l4->SetFromString("A\t\t10\t20\t30\t40", "4L[LABFACT(AR10)]", 0), 5);
    const ParaParseStruct& r = l4->GetCosts();
    // UnitMaterial moves under a labor factor because this kind keeps labor prices in all four
    // slots, matching its labor mask of 0x0F.
    EXPECT_DOUBLE_EQ(r.UnitMaterial, 11.0);
    EXPECT_DOUBLE_EQ(r.UnitEquipment, 22.0);
    EXPECT_DOUBLE_EQ(r.UnitLabor, 33.0);
    EXPECT_DOUBLE_EQ(r.UnitTotalOnly, 44.0);
}

TEST(CostBookKinds, RefusedSourceLines)
{
    // The prototypes are set up before the first ParseTaggedLine call and destroyed at the end,
    // after the last returned paragraph has been read.
    ASSERT_EQ(CreateParagraphPrototypes(), 1);
    std::string error;
    // A blank inside a money field makes two fields.
    EXPECT_EQ(ParseTaggedLine("2M", "A\t\t1, 234.00\t5", 0, &error), nullptr);
    // The split price leaves four fields where this tag takes three.
    EXPECT_EQ(error, "Failed to Parse\n");
    // Over-long fields refuse the line: in the description and in a price.
    error.clear();
    // The message is cleared first, so the text checked next comes from this call and not from the
    // refusal before it.
    EXPECT_EQ(ParseTaggedLine("2M", std::string(200, 'x') + "\t\t1\t2", 0, &error), nullptr);
    EXPECT_EQ(error, "Failed to Parse\n");
    EXPECT_EQ(ParseTaggedLine("2M", "A\t\t1\t" + std::string(128, '9'), 0, &error), nullptr);
    // The limit for a price field lies between 127 characters, which are accepted, and 128, which
    // are refused.
    EXPECT_NE(ParseTaggedLine("2M", "A\t\t1\t" + std::string(127, '9'), 0, &error), nullptr);
    // No tab after the description: nothing follows it.
    EXPECT_EQ(ParseTaggedLine("2M", "A 1 2", 0, &error), nullptr);
    // Four tabs and a digit: empty description, the prices follow.
    CParagraph* p = ParseTaggedLine("2M", "\t\t\t\t12.5\t7", 0, &error);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetText(), "\t\t\t\t");
    EXPECT_DOUBLE_EQ(p->GetCostRecord()->UnitMaterial, 12.5);
    DestroyParagraphPrototypes();
}

TEST(CostBookKinds, LineMetricsRangeAndExport)
{
    // Declared before the paragraph, so the document is destroyed after the paragraph that has it
    // as owner.
    TestDoc doc;
    Ptr p(CreateParagraphObject(6));
    p->SetOwner(&doc);
    p->SetFromString("Block\t\t1\t2\t3", "", 0);
    const std::string display = "Block\t\t1.00\t2.00\t3.00";
    EXPECT_EQ(p->GetLineCount(0), 1);
    EXPECT_EQ(p->GetLineCharCount(0, 0), static_cast<int>(display.size()));
    EXPECT_FALSE(p->NeedsLayout());
    EXPECT_FALSE(p->IsModified());
    // Counting lines and characters needs no device context. The check has to stand before the
    // height and width queries to show that.
    EXPECT_FALSE(ReferenceDCExists());
    ASSERT_GE(p->GetLineExtents().size(), 2u);
    // The height is packed in the upper 16 bits of the second extent entry.
    EXPECT_EQ(p->GetLineHeight(0, 0), static_cast<int32_t>(p->GetLineExtents()[1] >> 16));
    EXPECT_GT(p->GetLineWidth(0, 0), 0);

    std::string out;
    // The end position is exclusive: 5 to 10 gives the two tabs and "1.0".
    EXPECT_EQ(p->GetRangeText(0, 5, 0, 10, 0, out), 1);
    EXPECT_EQ(out, display.substr(5, 5));
    // An end before the start yields an empty text, and the output string is overwritten, not
    // appended to.
    p->GetRangeText(0, 5, 0, 3, 0, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(p->GetExportText(0, 0), display + "\r\n");
    std::string rtf = p->GetExportText(PO_RICH_TEXT, 0);
    EXPECT_EQ(rtf.substr(0, 5), "\\pard");
    EXPECT_NE(rtf.find("Block\\tab \\tab 1.00\\tab 2.00\\tab 3.00\\par"), std::string::npos);
    // Rich text ends at the paragraph mark, without the line break that the plain export adds.
    EXPECT_EQ(rtf.substr(rtf.size() - 4), "\\par");

    CFixedMetricDC dc;
    EXPECT_EQ(p->Draw(&dc, 0, 0, 0), 1);
    EXPECT_EQ(p->CharFromX(&dc, 0, 0, 0), 0);
    EXPECT_EQ(p->XFromChar(&dc, 0, 0, 5), 500); // five characters of a 200-high font
}

TEST(CostBookKinds, InheritedMaterialKeys)
{
    CostBookDoc book;
    CParagraph* keyed = book.Add(6);
    keyed->SetFromString("A\t\t1\t2\t3", "3M[MATKEY(1-1-5)]", 0);
    // This line has an attribute record but no material keys of its own, while the next has no
    // record at all. The two cases differ in whether inherited keys can be stored.
    CParagraph* withRecord = book.Add(6);
    withRecord->SetFromString("B\t\t1\t2\t3", "3M[UPC(123)]", 0);
    CParagraph* bare = book.Add(6);
    bare->SetFromString("C\t\t1\t2\t3", "3M", 0);
    ASSERT_NE(withRecord->GetAttributes(), nullptr);
    ASSERT_EQ(bare->GetAttributes(), nullptr);

    EXPECT_EQ(withRecord->GetMaterialMatrixIds().ToString(), "1-1-5");
    // The first query took the keys from the earlier line of the book and stored them in this
    // line's record, so the lookup counter must stand still on the second query.
    EXPECT_EQ(withRecord->GetAttributes()->GetMatKeys().ToString(), "1-1-5");
    int before = book.lookups;
    EXPECT_EQ(withRecord->GetMaterialMatrixIds().ToString(), "1-1-5");
    EXPECT_EQ(book.lookups, before); // found in the record now
    EXPECT_EQ(bare->GetMaterialMatrixIds().ToString(), "1-1-5");
    // Without a record the keys are still found, but asking for them must not create one.
    EXPECT_EQ(bare->GetAttributes(), nullptr);

    EstimateDoc estimate;
    CParagraph* other = estimate.Add(6);
    other->SetFromString("D\t\t1\t2\t3", "3M[UPC(123)]", 0);
    // No line in this document carries keys, so the result is empty even though the line has a
    // record.
    EXPECT_TRUE(other->GetMaterialMatrixIds().IsEmpty());
}
