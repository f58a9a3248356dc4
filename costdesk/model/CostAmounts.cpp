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

#include "costdesk/model/Currency.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Paragraph.h"

#include <cstdint>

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

bool RebuiltCostAmounts(const ParaParseStruct& record, const ColumnSpec& spec, CostAmounts& out)
{
    // The copy (AssignRebuilding) rounds the quantity to 4 places, the unit hours to 3 and the unit
    // costs to 2; ApplyFactors with nothing to apply sums the unit total where the spec asks and
    // runs ComputeTotals; RoundAgain keeps what it kept, rounds the hours and the summed unit
    // total once and keeps the amounts (a -0 of those it keeps becomes 0).
    if (!spec.RecalcTotals || spec.Reverse) return false;
    const bool split = spec.MaterialMask == CF_UnitMaterial && spec.LaborMask == CF_UnitLabor &&
                       spec.EquipmentMask == CF_UnitEquipment && spec.BlendedMask == 0 && spec.SumUnitTotal;
    const bool totalOnly = spec.MaterialMask == 0 && spec.LaborMask == 0 && spec.EquipmentMask == 0 &&
                           spec.BlendedMask == CF_UnitTotalOnly && !spec.SumUnitTotal;
    if (!split && !totalOnly) return false;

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

    out.v[CostAmounts::Qty] = Again(qty);
    out.v[CostAmounts::UnitHours] = Again(hours);
    out.v[CostAmounts::UnitMaterial] = Again(material);
    out.v[CostAmounts::UnitLabor] = Again(labor);
    out.v[CostAmounts::UnitEquipment] = Again(equipment);
    out.v[CostAmounts::UnitTotalOnly] = unitTotal;
    out.v[CostAmounts::TotalMaterial] = Again(totalMaterial);
    out.v[CostAmounts::TotalLabor] = Again(totalLabor);
    out.v[CostAmounts::TotalEquipment] = Again(totalEquipment);
    out.v[CostAmounts::TotalTotalOnly] = Again(totalTotal);
    out.v[CostAmounts::TotalHours] = totalHours;
    out.v[CostAmounts::Count] = 0.0;
    return true;
}

void GetLineCostAmounts(const CParagraph& paragraph, CostAmounts& out)
{
    if (const ParaParseStruct* record = paragraph.GetCostRecord()) {
        ColumnSpec spec;
        paragraph.GetColumnSpec(spec);
        // A line without attributes has no adjustments.
        if ((!paragraph.GetAttributes() || AdjustmentsChangeNothing(paragraph.GetEffectiveAdjustments())) &&
            RebuiltCostAmounts(*record, spec, out))
            return;
    }
    ParaParseStruct copy;
    paragraph.CopyCostAmounts(copy);
    out.From(copy);
}
