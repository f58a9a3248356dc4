// The rebuilt amounts of an estimate cost line in whole units of the places each value keeps.
//
// RoundDecimalTo<N>(x) for 0 < |x| < 2^33 is fl(q / 10^N) with its sign, q being x's six-decimal
// integer (half up) cut to N decimals half up, and fl the nearest double. So when x is the double
// nearest to k / 10^N for a whole k, |x - k / 10^N| <= ulp(x) / 2 <= 2^-21 < 0.5e-6: the six-decimal
// integer is k * 10^(6-N) exactly, q = k, and x is kept. The values a line is rebuilt from are kept
// that way (or rounded once), and the products and sums of such values are rounded from their
// units in integers, each by an argument given where it is made; what falls outside the bounds
// those arguments need goes the way of the record copy.
#include "costdesk/model/CostAmounts.h"

#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Paragraph.h"

#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace {

constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
// The values a line is rebuilt from, and the amounts rebuilt, stay below this.
constexpr double kLimit = 0x1p28;

// True when r (|r| < 2^28) is the double nearest to units / 10^N for whole units, which are set.
template <int N> inline bool UnitsOf(double r, int64_t& units)
{
    constexpr double scale = kScale[N];
    const double a = r < 0 ? -r : r;
    if (!(a < kLimit)) return false;
    // A whole number near a * 10^N (below 2^42, so adding 2^52 leaves it to the nearest whole),
    // then the check that a is that number's nearest double: the division is correctly rounded.
    const double k = (a * scale + 0x1p52) - 0x1p52;
    if (k / scale != a) return false;
    const auto whole = static_cast<int64_t>(k);
    units = r < 0 ? -whole : whole;
    return true;
}

// RoundDecimalTo<N>(x) into r, with r's units; false when x is out of bounds. A nonzero x that
// UnitsOf names is kept (see the head of the file); 0 and -0 become 0.
template <int N> inline bool RoundValue(double x, double& r, int64_t& units)
{
    if (x == 0.0) {
        r = 0.0;
        units = 0;
        return true;
    }
    if (UnitsOf<N>(x, units)) {
        r = x;
        return true;
    }
    r = RoundDecimalTo<N>(x);
    return UnitsOf<N>(r, units);
}

// r rounded again to its places where it is a RoundDecimalTo result below 2^33: kept, but -0
// becomes 0.
inline double Again(double r) { return r == 0.0 ? 0.0 : r; }

// RoundDecimalTo<2>(p) for p = fl(x * y), x the double nearest to a / 10^4 and y to b / 100, with
// the result's cents; false when |p| is not below 2^28.
// x * y * 10^6 = ab (1 + e) with |e| <= (1 + 2^-53)^3 - 1 < 3.1 * 2^-53, and |ab| < 2^28 * 10^6 *
// (1 + 2^-50) < 2^48 (so a * b does not overflow): |ab e| < 0.1, the six-decimal integer of p is
// |ab| exactly, and a p of 0 (ab = 0) rounds to 0. A nonzero p has the sign of ab.
inline bool RoundMoneyProduct(double p, int64_t a, int64_t b, double& out, int64_t& cents)
{
    if (!(p < kLimit && p > -kLimit)) return false;
    const int64_t ab = a * b;
    if (ab == 0) {
        out = 0.0;
        cents = 0;
        return true;
    }
    const auto six = static_cast<uint64_t>(ab < 0 ? -ab : ab);
    const auto q = static_cast<int64_t>((six + 5000) / 10000);
    const double r = static_cast<double>(q) / 100.0;
    out = ab < 0 ? -r : r;
    cents = ab < 0 ? -q : q;
    return true;
}

// RoundDecimalTo<3>(p) for p = fl(x * y), x the double nearest to a / 10^4 and y to h / 1000;
// false when |p| is not below 2^27.
// p * 10^6 = (ah / 10)(1 + e) with |e| < 3.1 * 2^-53 and |ah| / 10 < 2^27 * 10^6 (1 + 2^-50) <
// 1.35 * 10^14: within 0.05 of ah / 10. Unless |ah| ends in 5, ah / 10 is at least 0.1 from a
// half, and the six-decimal integer is |ah| / 10 rounded to the nearest whole; a tie is left to
// the routine.
inline bool RoundHoursProduct(double p, int64_t a, int64_t h, double& out)
{
    if (!(p < 0x1p27 && p > -0x1p27)) return false;
    const int64_t ah = a * h;
    if (ah == 0) {
        out = 0.0;
        return true;
    }
    const auto seven = static_cast<uint64_t>(ah < 0 ? -ah : ah);
    if (seven % 10 == 5) {
        out = RoundDecimalTo<3>(p);
        return true;
    }
    const uint64_t six = (seven + 5) / 10;
    const double r = static_cast<double>(static_cast<int64_t>((six + 500) / 1000)) / 1000.0;
    out = ah < 0 ? -r : r;
    return true;
}

// RoundDecimalTo<2>(s) for s = fl(fl(x + y) + z), x, y and z the doubles nearest to whole cents
// adding up to n, each of magnitude at most 2^28 + 1.
// Each of x, y, z is within 2^-25 (half its ulp) of its cents, the two sums (below 2^30) round by
// at most 2^-24 each: s is within 3.5 * 2^-24 < 0.21 * 10^-6 of n / 100, so its six-decimal
// integer is |n| * 10^4 and it rounds to fl(|n| / 100) with the sign of s (n itself when n != 0;
// a nonzero s is a multiple of 2^-59, as its terms are, well above the least RoundDecimalTo works;
// a zero s, n being 0 then, gives 0).
inline double RoundCentSum(double s, int64_t n)
{
    const double r = static_cast<double>(n < 0 ? -n : n) / 100.0;
    return s < 0 ? -r : r;
}

using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));

inline void StorePair(CostAmounts& out, int index, double first, double second)
{
    const Pair pair = {first, second};
    std::memcpy(out.v + index, &pair, sizeof pair);
}

// UnitsOf for two values at once: the lanes that pass are set in the mask, units holds the units
// with the values' signs, and kept the values as RoundDecimalTo keeps them (-0 made 0).
inline PairMask UnitsOfPair(Pair x, Pair scale, Pair& units, Pair& kept)
{
    const auto bits = (PairMask)x;
    const auto a = (Pair)(bits & PairMask{INT64_MAX, INT64_MAX});
    const Pair two52 = {0x1p52, 0x1p52};
    const Pair k = (a * scale + two52) - two52;
    units = (Pair)((PairMask)k | (bits & PairMask{INT64_MIN, INT64_MIN}));
    kept = (Pair)(bits & (x != Pair{0.0, 0.0}));
    return (k / scale == a) & (a < Pair{kLimit, kLimit});
}

// RebuiltCostAmounts for a record whose quantity, unit hours and unit costs (and, on the
// total-only column, unit total) are all kept by their rounding, the usual case: every step in
// whole units as above, two values at a time where they go alike. False when some value is not
// kept so or out of bounds, with out unspecified.
// units, when given, gets the amounts in ten-thousandths (known cleared for an hours tie).
[[gnu::always_inline]] inline bool FromWholeUnits(const ParaParseStruct& record, bool split, CostAmounts& out,
                                                  CostTenThousandths* units = nullptr)
{
    const Pair qtyHours = {record.Qty.GetValue(), record.UnitHours.GetValue()};
    const Pair materialLabor = {record.UnitMaterial.GetValue(), record.UnitLabor.GetValue()};
    const Pair equipmentTotal = {record.UnitEquipment.GetValue(), record.UnitTotalOnly.GetValue()};
    Pair unitsQH, unitsML, unitsET, keptQH, keptML, keptET;
    const PairMask okQH = UnitsOfPair(qtyHours, Pair{10000.0, 1000.0}, unitsQH, keptQH);
    const PairMask okML = UnitsOfPair(materialLabor, Pair{100.0, 100.0}, unitsML, keptML);
    const PairMask okET = UnitsOfPair(equipmentTotal, Pair{100.0, 100.0}, unitsET, keptET);
    // The split columns do not read the stored unit total.
    const PairMask ok = okQH & okML & (split ? okET | PairMask{0, -1} : okET);

    // The products in millionths (money) and ten-millionths (hours), bounded as RoundMoneyProduct
    // and RoundHoursProduct bound them: a rounded product of whole numbers below 2^48 (or 2^50) is
    // the exact one.
    const Pair qtyUnits = {unitsQH[0], unitsQH[0]};
    const Pair productsML = qtyUnits * unitsML;
    const Pair productsET = qtyUnits * Pair{unitsET[0], split ? 0.0 : unitsET[1]};
    const Pair productHours = qtyUnits * Pair{0.0, unitsQH[1]};
    auto magnitude = [](Pair v) { return (Pair)((PairMask)v & PairMask{INT64_MAX, INT64_MAX}); };
    const Pair moneyLimit = {0x1p48, 0x1p48};
    const PairMask fits = ok & (magnitude(productsML) < moneyLimit) & (magnitude(productsET) < moneyLimit) &
                          (magnitude(productHours) < Pair{0x1p50, 0x1p50});
    if (!(fits[0] & fits[1])) return false;

    const auto material = static_cast<int64_t>(unitsML[0]), labor = static_cast<int64_t>(unitsML[1]);
    const auto equipment = static_cast<int64_t>(unitsET[0]);
    if (!split && (material | labor | equipment) != 0) return false;
    const auto m = static_cast<int64_t>(productsML[0]), l = static_cast<int64_t>(productsML[1]);
    const auto e = static_cast<int64_t>(productsET[0]), t = static_cast<int64_t>(productsET[1]);
    const auto h = static_cast<int64_t>(productHours[1]);
    // Half up on the magnitude: the division cuts toward zero.
    auto cents = [](int64_t six) { return (six + (six < 0 ? -5000 : 5000)) / 10000; };
    const int64_t totalMaterial = cents(m), totalLabor = cents(l), totalEquipment = cents(e);
    // Split: the total of the three amounts' cents (RoundCentSum; 0 for a line without unit costs).
    // Total-only: the quantity times the unit total.
    const int64_t total = split ? totalMaterial + totalLabor + totalEquipment : cents(t);
    const int64_t unitCents = split ? material + labor + equipment : 0;
    const auto seven = static_cast<uint64_t>(h < 0 ? -h : h);
    const auto thousandths = static_cast<int64_t>(((seven + 5) / 10 + 500) / 1000);

    // A zero's sign goes: the amounts are kept as 0, as is the total-only unit total.
    const Pair amounts = Pair{static_cast<double>(totalMaterial), static_cast<double>(totalLabor)} / 100.0;
    const Pair equipmentAndTotal = Pair{static_cast<double>(totalEquipment), static_cast<double>(total)} / 100.0;
    const Pair unitAndHours =
        Pair{static_cast<double>(unitCents), static_cast<double>(thousandths)} / Pair{100.0, 1000.0};

    double unitTotalValue = split ? unitAndHours[0] : keptET[1];
    // The summed unit total of 0 keeps the sign of the sum (RoundCentSum).
    if (split && unitCents == 0 && (keptET[0] + keptML[1]) + keptML[0] < 0) unitTotalValue = -0.0;
    double hoursValue = h < 0 ? -unitAndHours[1] : unitAndHours[1];
    // A tie is left to the routine (see RoundHoursProduct); the product is in its range.
    if (seven % 10 == 5) rounding_detail::RoundSmall<3>(keptQH[0] * keptQH[1], hoursValue);

    StorePair(out, CostAmounts::Qty, keptQH[0], keptQH[1]);
    std::memcpy(out.v + CostAmounts::UnitMaterial, &keptML, sizeof keptML);
    StorePair(out, CostAmounts::UnitEquipment, keptET[0], unitTotalValue);
    std::memcpy(out.v + CostAmounts::TotalMaterial, &amounts, sizeof amounts);
    std::memcpy(out.v + CostAmounts::TotalEquipment, &equipmentAndTotal, sizeof equipmentAndTotal);
    StorePair(out, CostAmounts::TotalHours, hoursValue, 0.0);
    if (units) {
        // Each value above is the double nearest to these (kept values by UnitsOfPair's check, the
        // others divided from them); a zero's sign makes no text of its own.
        int64_t* u = units->v;
        u[CostAmounts::Qty] = static_cast<int64_t>(unitsQH[0]);
        u[CostAmounts::UnitHours] = static_cast<int64_t>(unitsQH[1]) * 10;
        u[CostAmounts::UnitMaterial] = material * 100;
        u[CostAmounts::UnitLabor] = labor * 100;
        u[CostAmounts::UnitEquipment] = equipment * 100;
        u[CostAmounts::UnitTotalOnly] = split ? unitCents * 100 : static_cast<int64_t>(unitsET[1]) * 100;
        u[CostAmounts::TotalMaterial] = totalMaterial * 100;
        u[CostAmounts::TotalLabor] = totalLabor * 100;
        u[CostAmounts::TotalEquipment] = totalEquipment * 100;
        u[CostAmounts::TotalTotalOnly] = total * 100;
        u[CostAmounts::TotalHours] = (h < 0 ? -thousandths : thousandths) * 10;
        // A tie of the hours went to the routine, whose result is not known in units here.
        units->known = seven % 10 != 5;
    }
    return true;
}

} // namespace

void CostAmounts::From(const ParaParseStruct& r)
{
    v[Qty] = r.Qty;
    v[UnitHours] = r.UnitHours;
    v[UnitMaterial] = r.UnitMaterial;
    v[UnitLabor] = r.UnitLabor;
    v[UnitEquipment] = r.UnitEquipment;
    v[UnitTotalOnly] = r.UnitTotalOnly;
    v[TotalMaterial] = r.TotalMaterial;
    v[TotalLabor] = r.TotalLabor;
    v[TotalEquipment] = r.TotalEquipment;
    v[TotalTotalOnly] = r.TotalTotalOnly;
    v[TotalHours] = r.TotalHours;
    v[Count] = 0.0;
}

void CostAmounts::To(ParaParseStruct& r) const
{
    r.Qty = v[Qty];
    r.UnitHours = v[UnitHours];
    r.UnitMaterial = v[UnitMaterial];
    r.UnitLabor = v[UnitLabor];
    r.UnitEquipment = v[UnitEquipment];
    r.UnitTotalOnly = v[UnitTotalOnly];
    r.TotalMaterial = v[TotalMaterial];
    r.TotalLabor = v[TotalLabor];
    r.TotalEquipment = v[TotalEquipment];
    r.TotalTotalOnly = v[TotalTotalOnly];
    r.TotalHours = v[TotalHours];
}

bool AdjustmentsChangeNothing(const CAdjustmentSet& set)
{
    // Apply, ApplyBlended and the labor rate's rebuild act only on an active kind.
    auto inactive = [](const CAdjustment& a) {
        return a.GetKind() != CAdjustment::AbsoluteActive && a.GetKind() != CAdjustment::PercentActive;
    };
    return inactive(set.Material) && inactive(set.Labor) && inactive(set.Equipment);
}

namespace {

enum class SpecKind { Other, Split, TotalOnly };

// The copy (AssignRebuilding) rounds the quantity to 4 places, the unit hours to 3 and the unit
// costs to 2; ApplyFactors with nothing to apply sums the unit total where the column setup asks
// and runs ComputeTotals; RoundAgain keeps what it kept, rounds the hours and the summed unit total
// once and keeps the amounts (a -0 of those it keeps becomes 0). This is done for the two column
// setups of estimate lines.
inline SpecKind KindOf(const ColumnSpec& spec)
{
    if (!spec.RecalcTotals || spec.Reverse) return SpecKind::Other;
    if (spec.MaterialMask == CF_UnitMaterial && spec.LaborMask == CF_UnitLabor &&
        spec.EquipmentMask == CF_UnitEquipment && spec.BlendedMask == 0 && spec.SumUnitTotal)
        return SpecKind::Split;
    if (spec.MaterialMask == 0 && spec.LaborMask == 0 && spec.EquipmentMask == 0 &&
        spec.BlendedMask == CF_UnitTotalOnly && !spec.SumUnitTotal)
        return SpecKind::TotalOnly;
    return SpecKind::Other;
}

// RebuiltCostAmounts for any values: each one rounded first (or kept), then the products and sums
// from the units.
[[gnu::noinline]] bool FromRoundedValues(const ParaParseStruct& record, bool split, CostAmounts& out)
{
    double qty, hours, material, labor, equipment;
    int64_t qtyUnits, hourUnits, materialCents, laborCents, equipmentCents;
    if (!RoundValue<4>(record.Qty, qty, qtyUnits) || !RoundValue<3>(record.UnitHours, hours, hourUnits) ||
        !RoundValue<2>(record.UnitMaterial, material, materialCents) ||
        !RoundValue<2>(record.UnitLabor, labor, laborCents) ||
        !RoundValue<2>(record.UnitEquipment, equipment, equipmentCents))
        return false;
    const bool splitLine = material != 0.0 || labor != 0.0 || equipment != 0.0;

    double totalMaterial, totalLabor, totalEquipment, totalTotal, unitTotal, totalHours;
    int64_t totalMaterialCents, totalLaborCents, totalEquipmentCents;
    if (!RoundMoneyProduct(qty * material, qtyUnits, materialCents, totalMaterial, totalMaterialCents) ||
        !RoundMoneyProduct(qty * labor, qtyUnits, laborCents, totalLabor, totalLaborCents) ||
        !RoundMoneyProduct(qty * equipment, qtyUnits, equipmentCents, totalEquipment, totalEquipmentCents) ||
        !RoundHoursProduct(qty * hours, qtyUnits, hourUnits, totalHours))
        return false;
    if (split) {
        // The unit total is the sum of the three unit costs; the total of a line without any is
        // the quantity times that sum's zero, rounded: 0.
        unitTotal = RoundCentSum((equipment + labor) + material, equipmentCents + laborCents + materialCents);
        totalTotal = splitLine ? RoundCentSum((totalMaterial + totalLabor) + totalEquipment,
                                              totalMaterialCents + totalLaborCents + totalEquipmentCents)
                               : 0.0;
    } else {
        // The total-only column: its unit total is kept as the copy rounded it (a line with unit
        // costs has it summed over, which is left to the copy).
        if (splitLine) return false;
        int64_t unitTotalCents, totalCents;
        if (!RoundValue<2>(record.UnitTotalOnly, unitTotal, unitTotalCents) ||
            !RoundMoneyProduct(qty * unitTotal, qtyUnits, unitTotalCents, totalTotal, totalCents))
            return false;
        unitTotal = Again(unitTotal);
    }

    // Stored two at a time, as the sums read them.
    StorePair(out, CostAmounts::Qty, Again(qty), Again(hours));
    StorePair(out, CostAmounts::UnitMaterial, Again(material), Again(labor));
    StorePair(out, CostAmounts::UnitEquipment, Again(equipment), unitTotal);
    StorePair(out, CostAmounts::TotalMaterial, Again(totalMaterial), Again(totalLabor));
    StorePair(out, CostAmounts::TotalEquipment, Again(totalEquipment), Again(totalTotal));
    StorePair(out, CostAmounts::TotalHours, totalHours, 0.0);
    return true;
}

} // namespace

bool RebuiltCostAmounts(const ParaParseStruct& record, const ColumnSpec& spec, CostAmounts& out)
{
    const SpecKind kind = KindOf(spec);
    if (kind == SpecKind::Other) return false;
    return FromWholeUnits(record, kind == SpecKind::Split, out) ||
           FromRoundedValues(record, kind == SpecKind::Split, out);
}

// GetLineCostAmounts for any line (below).
static void AnyLineCostAmounts(const CParagraph& paragraph, CostAmounts& out);

void GetLineCostAmounts(const CParagraph& paragraph, CostAmounts& out)
{
    // The usual line: an estimate cost line of that very class (no override of its column setup)
    // without attributes (so without adjustments), whose values are whole units. Its column setup
    // follows from the record as CParagraphPT_ESTCOST::GetColumnSpec gives it: the total-only
    // column for a total-only record, else the split columns.
    const ParaParseStruct* record = paragraph.GetCostRecord();
    if (record && !paragraph.GetAttributes() && typeid(paragraph) == typeid(CParagraphPT_ESTCOST)) {
        const bool totalOnly = record->UnitMaterial == 0.0 && record->UnitLabor == 0.0 &&
                               record->UnitEquipment == 0.0 && record->UnitTotalOnly != 0.0;
        if (FromWholeUnits(*record, !totalOnly, out)) return;
    }
    AnyLineCostAmounts(paragraph, out);
}

// GetLineCostAmounts for any line: the column setup asked of the line, the adjustments worked out
// where it has attributes, and the record copy where the units do not serve.
[[gnu::noinline]] static void AnyLineCostAmounts(const CParagraph& paragraph, CostAmounts& out)
{
    if (const ParaParseStruct* record = paragraph.GetCostRecord()) {
        ColumnSpec spec;
        paragraph.GetColumnSpec(spec);
        const SpecKind kind = KindOf(spec);
        const bool split = kind == SpecKind::Split;
        // A line without attributes has no adjustments.
        if (!paragraph.GetAttributes()) {
            if (kind != SpecKind::Other &&
                (FromWholeUnits(*record, split, out) || FromRoundedValues(*record, split, out)))
                return;
        } else {
            // The adjustments (maybe area factors looked up) are worked out once.
            const CAdjustmentSet adjustments = paragraph.GetEffectiveAdjustments();
            if (kind != SpecKind::Other && AdjustmentsChangeNothing(adjustments) &&
                (FromWholeUnits(*record, split, out) || FromRoundedValues(*record, split, out)))
                return;
            ParaParseStruct copy;
            paragraph.CopyCostAmounts(copy, adjustments, spec);
            out.From(copy);
            return;
        }
    }
    ParaParseStruct copy;
    paragraph.CopyCostAmounts(copy);
    out.From(copy);
}

bool RebuiltLineCosts(const CParagraph& paragraph, ParaParseStruct& out, bool texts, CostTenThousandths* units)
{
    if (units) units->known = false;
    // Without attributes a line has no adjustments: the copy rounds the labor rate to the cent,
    // nothing changes it, and rounding it again keeps it where RoundingKeeps says so.
    const ParaParseStruct* record = paragraph.GetCostRecord();
    if (!record || record == &out || paragraph.GetAttributes()) return false;
    const double laborRate = RoundDecimalTo<2>(record->LaborRate);
    if (!RoundingKeeps(laborRate, 2)) return false;
    CostAmounts amounts;
    if (typeid(paragraph) == typeid(CParagraphPT_ESTCOST)) {
        // The column setup follows from the record (as in GetLineCostAmounts).
        const bool split = !(record->UnitMaterial == 0.0 && record->UnitLabor == 0.0 &&
                             record->UnitEquipment == 0.0 && record->UnitTotalOnly != 0.0);
        if (!FromWholeUnits(*record, split, amounts, units) && !FromRoundedValues(*record, split, amounts))
            return false;
    } else {
        ColumnSpec spec;
        paragraph.GetColumnSpec(spec);
        if (!RebuiltCostAmounts(*record, spec, amounts)) return false;
    }
    if (texts) {
        out.CraftCode = record->CraftCode;
        out.Unit = record->Unit;
    }
    out.LaborRate = laborRate;
    amounts.To(out);
    return true;
}
