/*
 * Builds twin pseudo-random estimates from one seed, recalculates one through the document and the
 * other through the reference routine, and requires them to agree paragraph by paragraph. The
 * generator in VariedEstimate is the only source of variation, so the twins match as long as both
 * builds take the same draws in the same order. Records are compared by their bits, without a
 * tolerance, so even a changed order of floating-point operations can fail the test.
 */
#include "EstimateTestSupport.h"
#include "RecalculationReference.h"

#include "costdesk/model/ParagraphAttributes.h"

#include <cstring>
#include <random>
#include <string>

namespace {

// An estimate of varied lines, the same for the same seed: amounts in whole cents and not, halves
// of a cent, negative and zero ones, total-only lines, lines with adjustments (labor factors among
// them) and lines whose adjustments are inactive or left out, subtotal markers, text lines, and the
// figures as a file holds them, not rounded.
std::unique_ptr<CEstimateDoc> VariedEstimate(uint32_t seed, int lines, bool foreign)
{
    auto doc = std::make_unique<CEstimateDoc>();
    EXPECT_TRUE(doc->OnNewDocument());
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto money = [&](int high) -> double {
        // The lower bound makes a few amounts negative: money(5000) draws -250 to 5000 cents. A
        // draw of 1234 becomes 12.345 in case 0, 1.234 in case 2 and 12.34 by default.
        const int cents = std::uniform_int_distribution<int>(-high / 20, high)(rng);
        switch (pick(10)) {
        case 0: return cents / 100.0 + 0.005;                                              // a half cent
        case 1: return std::uniform_real_distribution<double>(-1.0, high / 100.0)(rng);    // any value
        case 2: return cents / 1000.0;                                                     // three places
        case 3: return 0.0;
        default: return cents / 100.0;
        }
    };
    auto adjustment = [&]() {
        CAdjustment a;
        switch (pick(6)) {
        case 0: a.Set(std::uniform_int_distribution<int>(-300, 300)(rng) / 10.0, false, true); break;
        case 1: a.Set(money(5000), true, true); break;
        case 2: a.Set(12.5, false, false); break;
        case 3:
            a.Set(7.5, false, true);
            a.SetExcludeFlag(true);
            break;
        default: break;
        }
        return a;
    };
    static const char* const kCrafts[] = {"CA", "EL", "PL", "LB", "", "IW"};
    doc->m_markups.m_overhead = 10;
    doc->m_markups.m_profit = 7.5;
    doc->m_markups.m_contingency = 3;
    doc->m_taxRates.m_rates[CTaxRates::Materials] = 6.25;
    doc->m_taxRates.m_rates[CTaxRates::Contract] = 1.5;
    // Every paragraph below goes in before this one position, which keeps them in creation order
    // and ahead of the type 28 paragraph.
    const POSITION end = doc->GetFirstPositionOfType(28);
    // Declared after doc, so it ends first on return; it refers to the heap object, which stays in
    // place when the pointer is handed to the caller.
    CParagraphDoc::SuspendUpdatesScope suspend(*doc);
    for (int i = 0; i < lines; ++i) {
        if (pick(12) == 0) {
            CParagraph* text = CreateParagraphObject(pick(2) ? 0 : 22);
            text->SetOwner(doc.get());
            text->SetText("Section " + std::to_string(i));
            doc->InsertParagraphBefore(end, text);
        }
        if (foreign && i == lines / 2) {
            CParagraph* costbookLine = CreateParagraphObject(4);
            costbookLine->SetOwner(doc.get());
            doc->InsertParagraphBefore(end, costbookLine);
        }
        CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(doc.get());
        doc->InsertParagraphBefore(end, line);
        ParaParseStruct& r = *line->GetCostRecord();
        // Usually four decimals from -1.0000 to 500.0000; one time in eight a value from 0 to 300
        // that is not cut to a number of places.
        r.Qty = pick(8) ? std::uniform_int_distribution<int>(-10000, 5000000)(rng) / 10000.0
                        : std::uniform_real_distribution<double>(0.0, 300.0)(rng);
        r.CraftCode = kCrafts[pick(6)];
        r.Unit = pick(2) ? "EA" : "LF";
        r.LaborRate = money(9500);
        r.UnitHours = pick(4) ? std::uniform_int_distribution<int>(0, 40000)(rng) / 1000.0 : money(300) / 10.0;
        const bool totalOnly = pick(5) == 0;
        r.UnitMaterial = totalOnly ? 0.0 : money(25000);
        r.UnitLabor = totalOnly ? 0.0 : money(15000);
        // The condition groups as (totalOnly || pick(3)), so about one in three of the lines with
        // components gets an equipment amount.
        r.UnitEquipment = totalOnly || pick(3) ? 0.0 : money(5000);
        r.UnitTotalOnly = totalOnly ? money(90000) : r.UnitMaterial + r.UnitLabor + r.UnitEquipment;
        r.TotalMaterial = r.Qty * r.UnitMaterial;
        // Drawn without regard to quantity or unit price, so a total that one recalculation
        // replaces and the other leaves stale shows up as a difference.
        r.TotalTotalOnly = money(100000);
        r.TotalHours = r.Qty * r.UnitHours;
        // About one line in eight gets adjustments directly and one in eight through attributes
        // set to no matrix; the rest get neither.
        switch (pick(8)) {
        case 0: {
            CAdjustmentSet set;
            set.Set(adjustment(), adjustment(), adjustment());
            line->SetAttributeAdjustments(set);
            break;
        }
        case 1: {
            CParagraphAttributes attributes;
            attributes.SetNoMatrix();
            CAdjustmentSet set;
            set.Set(adjustment(), adjustment(), adjustment());
            attributes.SetAdjustments(set);
            line->SetAttributes(attributes);
            break;
        }
        default: break;
        }
    }
    return doc;
}

void ExpectSameRecord(const ParaParseStruct& a, const ParaParseStruct& b, const std::string& where)
{
    const CCurrency ParaParseStruct::*const kFields[] = {
        &ParaParseStruct::Qty,           &ParaParseStruct::LaborRate,     &ParaParseStruct::UnitHours,
        &ParaParseStruct::UnitMaterial,  &ParaParseStruct::UnitLabor,     &ParaParseStruct::UnitEquipment,
        &ParaParseStruct::UnitTotalOnly, &ParaParseStruct::TotalMaterial, &ParaParseStruct::TotalLabor,
        &ParaParseStruct::TotalEquipment, &ParaParseStruct::TotalTotalOnly, &ParaParseStruct::TotalHours};
    for (size_t i = 0; i < std::size(kFields); ++i) {
        const double x = (a.*kFields[i]).GetValue(), y = (b.*kFields[i]).GetValue();
        // Comparing bytes tells 0.0 from -0.0, which == would treat as equal, and accepts a NaN
        // with the same bits on both sides. The printed field number is the index in kFields: 0 is
        // Qty, 11 is TotalHours.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << where << ", field " << i << ": " << x << " and " << y;
    }
    EXPECT_EQ(a.CraftCode, b.CraftCode) << where;
    EXPECT_EQ(a.Unit, b.Unit) << where;
}

} // namespace

// The document's recalculation gives every paragraph the figures, texts and hidden state of the
// plain one, bit for bit, also in a second pass and past a line of a costbook kind.
TEST_F(EstimateTest, RecalculationGivesThePlainFigures)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // Seeds 4, 8 and 12 carry the type 4 line; both routines must then return false, and the
        // figures are still compared.
        const bool foreign = seed % 4 == 0;
        auto ours = VariedEstimate(seed, 3000, foreign);
        auto plain = VariedEstimate(seed, 3000, foreign);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(ours->Recalculate(0), !foreign);
            ASSERT_EQ(ReferenceRecalculate(*plain), !foreign);
            const std::string where = "seed " + std::to_string(seed) + " pass " + std::to_string(pass);
            ExpectSameRecord(ours->m_costTotal, plain->m_costTotal, where + ", cost total");
            POSITION a = ours->GetHeadPosition(), b = plain->GetHeadPosition();
            for (int index = 0; a && b; ++index) {
                const CParagraph* x = ours->GetNext(a);
                const CParagraph* y = plain->GetNext(b);
                const std::string at = where + ", paragraph " + std::to_string(index);
                ASSERT_EQ(x->GetType(), y->GetType()) << at;
                EXPECT_EQ(x->IsHidden(), y->IsHidden()) << at;
                // Fatal, because the next line dereferences both records once x has one.
                ASSERT_EQ(x->GetCostRecord() != nullptr, y->GetCostRecord() != nullptr) << at;
                if (x->GetCostRecord()) ExpectSameRecord(*x->GetCostRecord(), *y->GetCostRecord(), at);
            }
            // The loop stops at the end of the shorter list, so this check is what catches a
            // difference in length.
            EXPECT_TRUE(!a && !b) << where;
            if (::testing::Test::HasFailure()) return;
        }
    }
}
