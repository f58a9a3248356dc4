#include "costdesk/model/CostAmounts.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

// The sanitizer build runs a tenth of the values: it is many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRuns = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRuns = 1;
#else
constexpr int kRuns = 10;
#endif
#else
constexpr int kRuns = 10;
#endif

// An estimate cost line whose column setup the test chooses.
struct SpecLine : CParagraphPT_ESTCOST {
    SpecLine() : CParagraphPT_ESTCOST(nullptr, TypeCode) {}
    void GetColumnSpec(ColumnSpec& out) const override
    {
        if (useOwnSpec)
            out = spec;
        else
            CParagraphPT_ESTCOST::GetColumnSpec(out);
    }
    bool useOwnSpec = false;
    ColumnSpec spec;
};

// Values of the kinds estimates hold, and the ones next to the edges of rounding: whole units of
// the places and other places, halves, a few ulps off either, next to powers of ten, both signs
// and zeros, tiny and huge, not finite.
class Values {
public:
    explicit Values(uint64_t seed) : m_rng(seed) {}

    double Next(int places)
    {
        double v = Magnitude(places);
        switch (Pick(8)) {
        case 0: v = -v; break;
        case 1: v = std::nextafter(v, 0.0); break;
        case 2: v = std::nextafter(v, 1e300); break;
        default: break;
        }
        return v;
    }

    uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

private:
    // Whole numbers spread over many digit counts, small ones most often.
    double Whole()
    {
        const double digits = std::uniform_real_distribution<double>(0.0, 11.0)(m_rng);
        return std::floor(std::pow(10.0, digits));
    }
    double Magnitude(int places)
    {
        static const double kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
        switch (Pick(24)) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return (Whole() * 10 + 5) / kScale[places + 1]; // a half of the last place
        case 3: return (Whole() * 10 + 5) / kScale[places + 2];
        case 4: { // next to a power of ten, below and above
            const double power = std::pow(10.0, static_cast<int>(Pick(16)) - 5);
            const double step = 5 / kScale[Pick(6) + 1];
            return Pick(2) ? power - step : power + step;
        }
        case 5: return std::pow(10.0, static_cast<int>(Pick(16)) - 5);
        case 6: return std::uniform_real_distribution<double>(0.0, 10000.0)(m_rng);
        case 7: return std::pow(10.0, std::uniform_real_distribution<double>(-12.0, 12.0)(m_rng));
        case 8: return Whole() / kScale[Pick(7)]; // other places
        case 9: return (Whole() / 100) / 10;      // hours as cents over ten
        case 10: {
            static const double kEdges[] = {0x1p28, 0x1p27, 0x1p33, 1e15, 1e-300, 4.9e-324, 0x1p-60,
                                            std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN()};
            return kEdges[Pick(std::size(kEdges))];
        }
        case 11: return Whole() / kScale[2];
        default: return Whole() / kScale[places]; // whole units of the places
        }
    }

    std::mt19937_64 m_rng;
};

bool SameBits(const CostAmounts& a, const CostAmounts& b)
{
    return std::memcmp(a.v, b.v, sizeof(double) * CostAmounts::Count) == 0;
}

// The line's amounts copy (into copy, its amounts into expected) against GetLineCostAmounts, and
// its whole cost copy against it: the same amounts and labor rate, with the record r's texts.
bool LineCopiesAgree(const CParagraph& line, const ParaParseStruct& r, ParaParseStruct& copy, CostAmounts& expected)
{
    line.CopyCostAmounts(copy);
    expected.From(copy);
    CostAmounts actual, amounts;
    GetLineCostAmounts(line, actual);
    ParaParseStruct full;
    full.CraftCode = "old";
    line.CopyCosts(full);
    amounts.From(full);
    const double laborRates[2] = {full.LaborRate.GetValue(), copy.LaborRate.GetValue()};
    return SameBits(expected, actual) && SameBits(expected, amounts) &&
           std::memcmp(&laborRates[0], &laborRates[1], sizeof(double)) == 0 && full.CraftCode == r.CraftCode &&
           full.Unit == r.Unit;
}

std::string Describe(const ParaParseStruct& r)
{
    char text[400];
    std::snprintf(text, sizeof text, "qty %a hours %a material %a labor %a equipment %a unit total %a", r.Qty.GetValue(),
                  r.UnitHours.GetValue(), r.UnitMaterial.GetValue(), r.UnitLabor.GetValue(), r.UnitEquipment.GetValue(),
                  r.UnitTotalOnly.GetValue());
    return text;
}

CAdjustment RandomAdjustment(Values& values)
{
    CAdjustment a;
    switch (values.Pick(6)) {
    case 0: break;
    case 1: a.Set(values.Next(4), false, false); break;
    case 2: a.Set(values.Next(4), true, false); break;
    case 3: a.Set(values.Next(2), false, true); break;
    case 4: a.Set(values.Next(2), true, true); break;
    default:
        a.Set(values.Next(2), values.Pick(2) != 0, true);
        a.SetExcludeFlag(true);
        break;
    }
    return a;
}

} // namespace

// The amounts worked out from their units are those of the record copy, bit for bit, over millions
// of values: lines with the split columns and total-only lines, with and without adjustments,
// and lines of other column setups.
TEST(CostAmounts, SameAsTheRecordCopy)
{
    Values values(20261215);
    const ColumnSpec kSpecs[] = {
        ColumnSpec(CF_UnitMaterial, CF_UnitLabor, CF_UnitEquipment, 0, true),
        ColumnSpec(0, 0, 0, CF_UnitTotalOnly, false),
        ColumnSpec(CF_UnitMaterial, CF_UnitLabor, CF_UnitEquipment, 0, false),
        ColumnSpec(CF_UnitMaterial | CF_TotalMaterial, CF_UnitLabor, CF_UnitEquipment, 0, true),
        ColumnSpec(CF_TotalMaterial, CF_TotalLabor, CF_TotalEquipment, 0), // price rows: no rebuild
        ColumnSpec(0, 0, 0, CF_UnitTotalOnly, true),
    };
    auto line = std::make_unique<SpecLine>();
    constexpr int kLines = 200000 * kRuns;
    int worked = 0, workedTotalOnly = 0, fullWorked = 0;
    for (int i = 0; i < kLines; ++i) {
        ParaParseStruct& r = *line->GetCostRecord();
        r.Qty = values.Next(4);
        r.UnitHours = values.Next(3);
        r.LaborRate = values.Next(2);
        const bool totalOnly = values.Pick(5) == 0;
        r.UnitMaterial = totalOnly ? 0.0 : values.Next(2);
        r.UnitLabor = totalOnly ? (values.Pick(2) ? 0.0 : -0.0) : values.Next(2);
        r.UnitEquipment = totalOnly || values.Pick(3) == 0 ? 0.0 : values.Next(2);
        r.UnitTotalOnly = values.Next(2);
        r.TotalMaterial = values.Next(2);
        r.TotalTotalOnly = values.Next(2);
        r.TotalHours = values.Next(3);

        line->useOwnSpec = values.Pick(10) == 0;
        if (line->useOwnSpec) {
            line->spec = kSpecs[values.Pick(std::size(kSpecs))];
            line->spec.SetReverse(values.Pick(8) == 0);
        }
        if (values.Pick(6) == 0) {
            CAdjustmentSet set;
            set.Set(RandomAdjustment(values), RandomAdjustment(values), RandomAdjustment(values));
            line->SetAttributeAdjustments(set);
        } else {
            line->ClearAttributes();
        }

        r.CraftCode = values.Pick(2) ? "CARP" : "";
        r.Unit = values.Pick(2) ? "SF" : "EA";

        // The amounts and the whole copy, texts and labor rate too, whichever way each is made.
        ParaParseStruct copy;
        CostAmounts expected, actual;
        ASSERT_TRUE(LineCopiesAgree(*line, r, copy, expected)) << "line " << i << ": " << Describe(r);
        ParaParseStruct full;
        fullWorked += !line->GetAttributes() && RebuiltLineCosts(*line, full);

        ColumnSpec spec;
        line->GetColumnSpec(spec);
        if (AdjustmentsChangeNothing(line->GetEffectiveAdjustments()) && RebuiltCostAmounts(r, spec, actual)) {
            ASSERT_TRUE(SameBits(expected, actual)) << "line " << i << ": " << Describe(r);
            ++worked;
            workedTotalOnly += spec.BlendedMask != 0;
        }
    }
    // Most lines are worked out from their units, total-only lines among them.
    EXPECT_GT(worked, kLines / 4);
    EXPECT_GT(workedTotalOnly, kLines / 50);
    EXPECT_GT(fullWorked, kLines / 4);
}

// The estimate's usual figures, each rounding tie of the amounts and hours included: whole cents
// and quantities to four places, small enough that many products end on a half.
TEST(CostAmounts, TiesOfTheProductsAndSums)
{
    std::mt19937 rng(7);
    auto line = std::make_unique<SpecLine>();
    for (int i = 0; i < 100000 * kRuns; ++i) {
        ParaParseStruct& r = *line->GetCostRecord();
        auto money = [&](int high) {
            const int cents = std::uniform_int_distribution<int>(-high / 10, high)(rng);
            return cents / 100.0;
        };
        r.Qty = std::uniform_int_distribution<int>(-200, 200000)(rng) / 10000.0;
        r.UnitHours = std::uniform_int_distribution<int>(0, 40000)(rng) / 1000.0;
        r.UnitMaterial = money(2000);
        r.UnitLabor = money(2000);
        r.UnitEquipment = rng() % 3 ? 0.0 : money(500);
        r.UnitTotalOnly = money(5000);
        ParaParseStruct copy;
        line->CopyCostAmounts(copy);
        CostAmounts expected, actual;
        expected.From(copy);
        ColumnSpec spec;
        line->GetColumnSpec(spec);
        ASSERT_TRUE(RebuiltCostAmounts(r, spec, actual)) << Describe(r);
        ASSERT_TRUE(SameBits(expected, actual)) << "line " << i << ": " << Describe(r);
    }
}

// A line of the estimate cost class itself, whose column setup follows from its record (the
// total-only column for a total-only record, else the split columns): its amounts are the record
// copy's, bit for bit, with and without attributes, and for a continuation read through its root;
// the whole copy (texts and labor rate too) is the same whichever way it is made.
TEST(CostAmounts, EstimateCostLineSameAsTheRecordCopy)
{
    Values values(20261216);
    auto line = std::make_unique<CParagraphPT_ESTCOST>();
    auto continuation = std::make_unique<CParagraphPT_ESTCOST>();
    ASSERT_TRUE(continuation->SetContinuationOf(line.get()));
    constexpr int kLines = 50000 * kRuns;
    int totalOnlyLines = 0, fullWorked = 0, fullWorkedTotalOnly = 0, unitsKnown = 0;
    for (int i = 0; i < kLines; ++i) {
        ParaParseStruct& r = *line->GetCostRecord();
        r.Qty = values.Next(4);
        r.UnitHours = values.Next(3);
        r.LaborRate = values.Next(values.Pick(4) == 0 ? 4 : 2);
        r.CraftCode = values.Pick(2) ? "CARP" : "";
        r.Unit = values.Pick(2) ? "SF" : "EA";
        const bool totalOnly = values.Pick(4) == 0;
        r.UnitMaterial = totalOnly ? 0.0 : values.Next(2);
        r.UnitLabor = totalOnly ? (values.Pick(2) ? 0.0 : -0.0) : values.Next(2);
        r.UnitEquipment = totalOnly || values.Pick(3) == 0 ? 0.0 : values.Next(2);
        r.UnitTotalOnly = values.Pick(8) == 0 ? 0.0 : values.Next(2);
        r.TotalMaterial = values.Next(2);
        r.TotalTotalOnly = values.Next(2);
        r.TotalHours = values.Next(3);
        if (values.Pick(8) == 0) {
            CAdjustmentSet set;
            set.Set(RandomAdjustment(values), RandomAdjustment(values), RandomAdjustment(values));
            line->SetAttributeAdjustments(set);
        } else {
            line->ClearAttributes();
        }
        totalOnlyLines += line->IsTotalOnly();

        ParaParseStruct copy;
        CostAmounts expected, actual, throughRoot;
        ASSERT_TRUE(LineCopiesAgree(*line, r, copy, expected)) << "line " << i << ": " << Describe(r);
        GetLineCostAmounts(*continuation, throughRoot);
        ASSERT_TRUE(SameBits(expected, throughRoot)) << "line " << i << ": " << Describe(r);
        // Without texts: the same amounts and labor rate, out's texts left as they were.
        ParaParseStruct rebuilt;
        rebuilt.CraftCode = "kept";
        if (!line->GetAttributes() && RebuiltLineCosts(*line, rebuilt, false)) {
            actual.From(rebuilt);
            const double rates[2] = {rebuilt.LaborRate.GetValue(), copy.LaborRate.GetValue()};
            ASSERT_TRUE(SameBits(expected, actual) && std::memcmp(&rates[0], &rates[1], sizeof(double)) == 0 &&
                        rebuilt.CraftCode == "kept" && rebuilt.Unit.empty())
                << "line " << i << ": " << Describe(r);
            ++fullWorked;
            fullWorkedTotalOnly += line->IsTotalOnly();
            // The amounts in ten-thousandths, where the rebuild knows them, write each value's text.
            CostTenThousandths units;
            ParaParseStruct again;
            ASSERT_TRUE(RebuiltLineCosts(*line, again, false, &units));
            if (units.known) {
                ++unitsKnown;
                for (int k = 0; k < CostAmounts::Count; ++k) {
                    char fromValue[kMoneyTextCapacity], fromUnits[kMoneyTextCapacity];
                    const size_t a = JobCostMoneyText(actual.v[k], fromValue);
                    const size_t b = JobCostUnitsText(units.v[k], fromUnits);
                    ASSERT_EQ(std::string(fromUnits, b), std::string(fromValue, a))
                        << "amount " << k << " of line " << i << ": " << Describe(r);
                }
            }
        }
    }
    EXPECT_GT(unitsKnown, fullWorked / 10);
    EXPECT_GT(totalOnlyLines, kLines / 10);
    // Most lines without attributes are rebuilt from their units, total-only lines among them.
    EXPECT_GT(fullWorked, kLines / 4);
    EXPECT_GT(fullWorkedTotalOnly, kLines / 20);
}
