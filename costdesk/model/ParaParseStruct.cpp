/*
 * Keeps the quantity, rates, unit costs and extended amounts of one cost line consistent, and
 * compares, adjusts, sums and stores them. Recalculation runs from the unit values towards the
 * totals: rate and hours give the unit labor, then ComputeTotals derives the amounts, so it comes
 * last. Assignment is not a plain copy, since it rounds the numbers; RebuiltValues,
 * AssignRebuilding and RoundAgain save roundings whose results a rebuild replaces. ApplyFactors is
 * driven by bit masks that choose the fields to adjust. Serialize has a quick path and a general
 * path that share one byte layout.
 */
#include "costdesk/model/ParaParseStruct.h"

#include "costdesk/model/TextHelpers.h"

#include <bit>
#include <cstring>
#include <iterator>

IMPLEMENT_SERIAL(ParaParseStruct, CObject, 3)

ParaParseStruct::ParaParseStruct(const ParaParseStruct& other) : CObject() { *this = other; }

ParaParseStruct& ParaParseStruct::operator=(const ParaParseStruct& other)
{
    if (this == &other) return *this;
    CraftCode = other.CraftCode;
    Unit = other.Unit;
    Qty = RoundDecimalTo<4>(other.Qty);
    LaborRate = RoundDecimalTo<2>(other.LaborRate);
    UnitHours = RoundDecimalTo<3>(other.UnitHours);
    TotalHours = RoundDecimalTo<3>(other.TotalHours);
    UnitMaterial = RoundDecimalTo<2>(other.UnitMaterial);
    UnitLabor = RoundDecimalTo<2>(other.UnitLabor);
    UnitEquipment = RoundDecimalTo<2>(other.UnitEquipment);
    UnitTotalOnly = RoundDecimalTo<2>(other.UnitTotalOnly);
    TotalMaterial = RoundDecimalTo<2>(other.TotalMaterial);
    TotalLabor = RoundDecimalTo<2>(other.TotalLabor);
    TotalEquipment = RoundDecimalTo<2>(other.TotalEquipment);
    TotalTotalOnly = RoundDecimalTo<2>(other.TotalTotalOnly);
    return *this;
}

namespace {

// A value of a copy rounded again (see RoundAgain).
template <int Places> inline void RoundValueAgain(CCurrency& c, double before)
{
    const double v = c.GetValue();
    // The bits are compared instead of the numbers, so 0.0 and -0.0 count as different and an
    // unchanged NaN counts as the same. Only a value that is unchanged and also passes
    // RoundingKeeps skips the rounding.
    uint64_t x, y;
    std::memcpy(&x, &v, sizeof x);
    std::memcpy(&y, &before, sizeof y);
    if (x == y && RoundingKeeps(v, Places)) return;
    c = RoundDecimalTo<Places>(v);
}

// A stored text into a string, whose room is reused.
inline void AssignShort(std::string& out, const uint8_t* text, size_t length)
{
    out.clear();
    out.append(reinterpret_cast<const char*>(text), length);
}

} // namespace

namespace {

template <int Places> inline bool KeptByRounding(double v)
{
    // A value counts as kept only if rounding gives back the very same bits; -0.0 coming back as
    // 0.0 would not.
    const double r = RoundDecimalTo<Places>(v);
    uint64_t x, y;
    std::memcpy(&x, &v, sizeof x);
    std::memcpy(&y, &r, sizeof y);
    return x == y;
}

} // namespace

// True when operator= would reproduce all twelve numbers bit for bit. The two texts need no test
// because they are copied unchanged.
bool ParaParseStruct::IsKeptByCopy() const
{
    return KeptByRounding<4>(Qty) && KeptByRounding<2>(LaborRate) && KeptByRounding<3>(UnitHours) &&
           KeptByRounding<3>(TotalHours) && KeptByRounding<2>(UnitMaterial) && KeptByRounding<2>(UnitLabor) &&
           KeptByRounding<2>(UnitEquipment) && KeptByRounding<2>(UnitTotalOnly) && KeptByRounding<2>(TotalMaterial) &&
           KeptByRounding<2>(TotalLabor) && KeptByRounding<2>(TotalEquipment) && KeptByRounding<2>(TotalTotalOnly);
}

// The index of each value is a contract: RoundAgain reads its array in this order, and the
// kRebuilt bits are shifted by these indexes. TotalHours sits at 3 here, while Serialize puts it
// last.
void ParaParseStruct::GetRoundedValues(double out[kRoundedValues]) const
{
    out[0] = Qty;
    out[1] = LaborRate;
    out[2] = UnitHours;
    out[3] = TotalHours;
    out[4] = UnitMaterial;
    out[5] = UnitLabor;
    out[6] = UnitEquipment;
    out[7] = UnitTotalOnly;
    out[8] = TotalMaterial;
    out[9] = TotalLabor;
    out[10] = TotalEquipment;
    out[11] = TotalTotalOnly;
}

// Rounds the record in place as another assignment would. The array holds what GetRoundedValues
// gave earlier, so a field that has changed since then is rounded and an unchanged one can be
// skipped.
void ParaParseStruct::RoundAgain(const double before[kRoundedValues])
{
    // The places of operator=.
    RoundValueAgain<4>(Qty, before[0]);
    RoundValueAgain<2>(LaborRate, before[1]);
    RoundValueAgain<3>(UnitHours, before[2]);
    RoundValueAgain<3>(TotalHours, before[3]);
    RoundValueAgain<2>(UnitMaterial, before[4]);
    RoundValueAgain<2>(UnitLabor, before[5]);
    RoundValueAgain<2>(UnitEquipment, before[6]);
    RoundValueAgain<2>(UnitTotalOnly, before[7]);
    RoundValueAgain<2>(TotalMaterial, before[8]);
    RoundValueAgain<2>(TotalLabor, before[9]);
    RoundValueAgain<2>(TotalEquipment, before[10]);
    RoundValueAgain<2>(TotalTotalOnly, before[11]);
}

namespace {

// Bits of RebuiltValues, by GetRoundedValues index.
constexpr uint32_t kRebuiltHours = 1u << 3;
constexpr uint32_t kRebuiltUnitTotal = 1u << 7;
// 0xF shifted by 8 covers indexes 8 to 11. AssignRebuilding and RoundAgain test the four bits as
// one group, so they have to be set or cleared together.
constexpr uint32_t kRebuiltAmounts = 0xFu << 8; // TotalMaterial, TotalLabor, TotalEquipment, TotalTotalOnly

template <int Places> inline double RoundUnless(double v, bool rebuilt)
{
    return rebuilt ? v : RoundDecimalTo<Places>(v);
}

// A rebuilt value rounded as RoundValueAgain rounds one that changed. An amount set by a rounding
// to the cent that RoundingKeeps names is what rounding it again gives.
template <int Places> inline void RoundRebuilt(CCurrency& c, bool fromRounding)
{
    const double v = c.GetValue();
    if (fromRounding && RoundingKeeps(v, Places)) return;
    c = RoundDecimalTo<Places>(v);
}

} // namespace

// Tells which values a rebuild with this spec overwrites without reading them first, so that their
// rounding on the copy can be left out. With RecalcTotals and SumUnitTotal set and only unit
// material, labor and equipment in the masks, the result is 0x8 + 0xF00 + 0x80 = 0xF88.
uint32_t ParaParseStruct::RebuiltValues(const ColumnSpec& spec)
{
    // ComputeTotals, the last step of a rebuild, sets the amounts and hours from the unit values;
    // before it, the masks' fields are read and the unit total is summed when asked.
    if (!spec.RecalcTotals) return 0;
    const uint32_t read = spec.MaterialMask | spec.LaborMask | spec.EquipmentMask | spec.BlendedMask;
    // Hours need no mask test: FieldOfBit has no entry for TotalHours, so no mask can make
    // ApplyFactors read it.
    uint32_t rebuilt = kRebuiltHours;
    // One total named in a mask keeps the rounding of all four, because the amounts are handled as
    // a group.
    if (!(read & (CF_TotalMaterial | CF_TotalLabor | CF_TotalEquipment | CF_TotalTotalOnly))) rebuilt |= kRebuiltAmounts;
    if (spec.SumUnitTotal && !(read & CF_UnitTotalOnly)) rebuilt |= kRebuiltUnitTotal;
    return rebuilt;
}

// Copies like operator= but takes the values flagged in rebuilt unrounded. Those are provisional
// until the rebuild has run, so the flags must come from RebuiltValues for the same spec that is
// applied next. With flags of 0 every number is rounded as usual. When texts is false, the target
// keeps its own CraftCode and Unit.
void ParaParseStruct::AssignRebuilding(const ParaParseStruct& other, uint32_t rebuilt, bool texts)
{
    if (this == &other) return;
    if (texts) {
        CraftCode = other.CraftCode;
        Unit = other.Unit;
    }
    Qty = RoundDecimalTo<4>(other.Qty);
    LaborRate = RoundDecimalTo<2>(other.LaborRate);
    UnitHours = RoundDecimalTo<3>(other.UnitHours);
    TotalHours = RoundUnless<3>(other.TotalHours, rebuilt & kRebuiltHours);
    UnitMaterial = RoundDecimalTo<2>(other.UnitMaterial);
    UnitLabor = RoundDecimalTo<2>(other.UnitLabor);
    UnitEquipment = RoundDecimalTo<2>(other.UnitEquipment);
    UnitTotalOnly = RoundUnless<2>(other.UnitTotalOnly, rebuilt & kRebuiltUnitTotal);
    const bool amounts = (rebuilt & kRebuiltAmounts) != 0;
    TotalMaterial = RoundUnless<2>(other.TotalMaterial, amounts);
    TotalLabor = RoundUnless<2>(other.TotalLabor, amounts);
    TotalEquipment = RoundUnless<2>(other.TotalEquipment, amounts);
    TotalTotalOnly = RoundUnless<2>(other.TotalTotalOnly, amounts);
}

// Second half of the AssignRebuilding sequence, run after the rebuild with the same flags. For a
// rebuilt value the entry in before is not looked at, since it dates from before the rebuild; with
// flags of 0 this does the same as the other overload.
void ParaParseStruct::RoundAgain(const double before[kRoundedValues], uint32_t rebuilt)
{
    RoundValueAgain<4>(Qty, before[0]);
    RoundValueAgain<2>(LaborRate, before[1]);
    RoundValueAgain<3>(UnitHours, before[2]);
    // ComputeTotals leaves TotalHours as a bare product and SumUnitTotalOnly leaves the unit total
    // as a bare sum, so both pass false and are rounded in any case. The four amounts were already
    // rounded to the cent there and pass true.
    if (rebuilt & kRebuiltHours)
        RoundRebuilt<3>(TotalHours, false);
    else
        RoundValueAgain<3>(TotalHours, before[3]);
    RoundValueAgain<2>(UnitMaterial, before[4]);
    RoundValueAgain<2>(UnitLabor, before[5]);
    RoundValueAgain<2>(UnitEquipment, before[6]);
    if (rebuilt & kRebuiltUnitTotal)
        RoundRebuilt<2>(UnitTotalOnly, false);
    else
        RoundValueAgain<2>(UnitTotalOnly, before[7]);
    if (rebuilt & kRebuiltAmounts) {
        RoundRebuilt<2>(TotalMaterial, true);
        RoundRebuilt<2>(TotalLabor, true);
        RoundRebuilt<2>(TotalEquipment, true);
        RoundRebuilt<2>(TotalTotalOnly, true);
    } else {
        RoundValueAgain<2>(TotalMaterial, before[8]);
        RoundValueAgain<2>(TotalLabor, before[9]);
        RoundValueAgain<2>(TotalEquipment, before[10]);
        RoundValueAgain<2>(TotalTotalOnly, before[11]);
    }
}

void ParaParseStruct::Clear()
{
    CraftCode.clear();
    Unit.clear();
    for (CCurrency* c : {&Qty, &LaborRate, &UnitHours, &UnitMaterial, &UnitLabor, &UnitEquipment, &UnitTotalOnly,
                         &TotalMaterial, &TotalLabor, &TotalEquipment, &TotalTotalOnly, &TotalHours})
        *c = 0.0;
}

// The comparisons are exact, so even a unit material of 0.001 makes this false. A line whose four
// unit values are all 0 is not a total-only line either.
bool ParaParseStruct::IsTotalOnly() const
{
    return UnitMaterial == 0.0 && UnitLabor == 0.0 && UnitEquipment == 0.0 && UnitTotalOnly != 0.0;
}

double ParaParseStruct::GetColumnValue(int index) const
{
    // The range test is needed because ColumnSlot answers every index it does not list with
    // TotalEquipment.
    return index >= 0 && index <= 5 ? ColumnSlot(index).GetValue() : 0.0;
}

// The column order differs from the field order: equipment comes before labor, and only two of the
// extended amounts have a column. Index 5 is served by the default case.
const CCurrency& ParaParseStruct::ColumnSlot(int index) const
{
    switch (index) {
    case 0: return UnitMaterial;
    case 1: return UnitEquipment;
    case 2: return UnitLabor;
    case 3: return UnitTotalOnly;
    case 4: return TotalMaterial;
    default: return TotalEquipment;
    }
}

CCurrency& ParaParseStruct::ColumnSlot(int index)
{
    // Casting const away is sound here because this overload is only entered on a record that is
    // not const.
    return const_cast<CCurrency&>(static_cast<const ParaParseStruct&>(*this).ColumnSlot(index));
}

bool ParaParseStruct::IsSameQuantity(const ParaParseStruct& o) const { return EqualDecimal(Qty, o.Qty, 2); }
bool ParaParseStruct::IsSameUnitHours(const ParaParseStruct& o) const
{
    return EqualDecimal(UnitHours, o.UnitHours, 2);
}
bool ParaParseStruct::IsSameLaborRate(const ParaParseStruct& o) const
{
    return EqualDecimal(LaborRate, o.LaborRate, 2);
}

// Unit labor is not part of this test; IsEquivalent compares it separately. The unit total is
// compared only when one of the lines is total-only, as for a split line it is just the sum of the
// other three.
bool ParaParseStruct::IsSameUnitCosts(const ParaParseStruct& o) const
{
    if (!EqualDecimal(UnitMaterial, o.UnitMaterial, 2) || !EqualDecimal(UnitEquipment, o.UnitEquipment, 2))
        return false;
    if ((IsTotalOnly() || o.IsTotalOnly()) && !EqualDecimal(UnitTotalOnly, o.UnitTotalOnly, 2)) return false;
    return true;
}

bool ParaParseStruct::IsEquivalent(const ParaParseStruct& o) const
{
    if (CraftCode != o.CraftCode || Unit != o.Unit) return false;
    if (!IsSameUnitCosts(o)) return false;
    // On top of the two-place test above, unit material must match exactly. The extended amounts
    // are not compared, since they follow from the quantity and unit values.
    if (UnitMaterial.GetValue() != o.UnitMaterial.GetValue()) return false;
    return EqualDecimal(Qty, o.Qty, 2) && EqualDecimal(LaborRate, o.LaborRate, 2) &&
           EqualDecimal(UnitHours, o.UnitHours, 2) && EqualDecimal(UnitLabor, o.UnitLabor, 2);
}

void ParaParseStruct::SumUnitTotalOnly() { UnitTotalOnly = UnitEquipment + UnitLabor + UnitMaterial; }

// The extended amounts are kept to the cent as they are shown, and a split line's total is the
// sum of its own three amounts: a line, and every sum of lines, then adds up across and down.
void ParaParseStruct::ComputeTotals()
{
    // Any nonzero unit cost makes the line split, and its UnitTotalOnly is then replaced by the
    // sum. Otherwise UnitTotalOnly stays as entered and is itself multiplied by the quantity.
    const bool split = UnitMaterial != 0.0 || UnitLabor != 0.0 || UnitEquipment != 0.0;
    if (split) SumUnitTotalOnly();
    TotalMaterial = RoundDecimalTo<2>(Qty * UnitMaterial);
    TotalLabor = RoundDecimalTo<2>(Qty * UnitLabor);
    TotalEquipment = RoundDecimalTo<2>(Qty * UnitEquipment);
    // Adding the rounded amounts can differ from rounding the whole: quantity 1.4 with material
    // 1.11 and labor 1.11 gives 1.55 + 1.55 = 3.10, whereas 1.4 * 2.22 = 3.108 would show 3.11.
    TotalTotalOnly = split ? RoundDecimalTo<2>((TotalMaterial + TotalLabor) + TotalEquipment)
                           : RoundDecimalTo<2>(Qty * UnitTotalOnly);
    // Not rounded here; the next assignment or RoundAgain brings it to three places.
    TotalHours = Qty * UnitHours;
}

void ParaParseStruct::RecalcTotals(bool sumUnitTotal)
{
    // For a split line the flag changes nothing, as ComputeTotals sums again. For a total-only
    // line it replaces the unit total by 0, the sum of three zeros, so pass false to keep that
    // price.
    if (sumUnitTotal) SumUnitTotalOnly();
    ComputeTotals();
}

void ParaParseStruct::RecalcUnitLabor(bool sumUnitTotal, bool force)
{
    // Without a labor rate the unit labor stays as entered; force overrides this and lets a zero
    // rate set it to 0. The totals are recomputed in either case.
    if (LaborRate != 0.0 || force) UnitLabor = RoundDecimal(RoundSignificant(LaborRate * UnitHours, 3), 2);
    if (sumUnitTotal) SumUnitTotalOnly();
    ComputeTotals();
}

void ParaParseStruct::SetLaborRate(double rate)
{
    LaborRate = RoundDecimal(rate, 2);
    RecalcUnitLabor(false, false);
}

void ParaParseStruct::DeriveLaborRate(bool recalc)
{
    if (UnitHours != 0.0) {
        // The quotient is stored unrounded: unit labor 10 over 3 hours gives 3.333..., which
        // becomes 3.33 on the next assignment. With zero hours nothing is changed, not even the
        // totals.
        LaborRate = UnitLabor / UnitHours;
        if (recalc) RecalcUnitLabor(false, false);
    }
}

void ParaParseStruct::DeriveUnitHours(bool recalc)
{
    if (LaborRate != 0.0) {
        // Rounding the hours can move the labor when recalc is set: 10 at a rate of 45 gives 0.222
        // hours, and 45 * 0.222 turns the unit labor into 9.99.
        UnitHours = RoundDecimal(UnitLabor / LaborRate, 3);
        if (recalc) RecalcUnitLabor(false, false);
    }
}

void ParaParseStruct::UnitHoursFromTotal()
{
    if (Qty == 0.0) return;
    // TotalHours itself is left alone: 1 hour over a quantity of 3 gives 0.333, and the total
    // becomes 0.999 only when ComputeTotals runs next.
    UnitHours = RoundDecimal(TotalHours / Qty, 3);
}

void ParaParseStruct::Accumulate(const ParaParseStruct& o)
{
    // The sum carries the craft and unit of the record added last; AccumulateAmounts leaves both
    // texts alone.
    CraftCode = o.CraftCode;
    Unit = o.Unit;
    AccumulateAmounts(o);
}

// Unit values are summed like the totals, and LaborRate is left out. Do not call ComputeTotals on
// the result: quantity 2 at 3.00 plus 1 at 5.00 totals 11.00, but the summed fields would give 3 *
// 8.00 = 24.00.
void ParaParseStruct::AccumulateAmounts(const ParaParseStruct& o)
{
    Qty = Qty + o.Qty;
    UnitHours = UnitHours + o.UnitHours;
    UnitMaterial = UnitMaterial + o.UnitMaterial;
    UnitLabor = UnitLabor + o.UnitLabor;
    UnitEquipment = UnitEquipment + o.UnitEquipment;
    UnitTotalOnly = UnitTotalOnly + o.UnitTotalOnly;
    TotalMaterial = TotalMaterial + o.TotalMaterial;
    TotalLabor = TotalLabor + o.TotalLabor;
    TotalEquipment = TotalEquipment + o.TotalEquipment;
    TotalTotalOnly = TotalTotalOnly + o.TotalTotalOnly;
    TotalHours = TotalHours + o.TotalHours;
}

ColumnSpec ParaParseStruct::StandardSpec() const
{
    if (IsTotalOnly()) return ColumnSpec(0, 0, 0, CF_UnitTotalOnly, false);
    return ColumnSpec(CF_UnitMaterial, CF_UnitLabor, CF_UnitEquipment, 0, true);
}

void ParaParseStruct::ApplyAdjustments(const CAdjustmentSet& set) { ApplyFactors(StandardSpec(), set); }

void ParaParseStruct::RemoveAdjustments(const CAdjustmentSet& set)
{
    // The spec is chosen from the line as it stands now. ApplyFactors rounds the labor rate to the
    // cent in both directions, so removing an adjustment may not restore the earlier figures
    // exactly.
    ColumnSpec spec = StandardSpec();
    spec.SetReverse(true);
    ApplyFactors(spec, set);
}

CCurrency* ParaParseStruct::FieldOfBit(uint32_t bit)
{
    switch (bit) {
    case CF_UnitMaterial: return &UnitMaterial;
    case CF_UnitLabor: return &UnitLabor;
    case CF_UnitEquipment: return &UnitEquipment;
    case CF_UnitTotalOnly: return &UnitTotalOnly;
    case CF_LaborRate: return &LaborRate;
    case CF_TotalMaterial: return &TotalMaterial;
    case CF_TotalLabor: return &TotalLabor;
    case CF_TotalEquipment: return &TotalEquipment;
    case CF_TotalTotalOnly: return &TotalTotalOnly;
    default: return nullptr;
    }
}

// Adjusts the masked fields in place, in the order material, equipment, blended, labor, and
// derives the totals last. A field named in more than one mask is adjusted once for each, each
// time starting from the previous result.
void ParaParseStruct::ApplyFactors(const ColumnSpec& spec, const CAdjustmentSet& set)
{
    bool reverse = spec.Reverse;
    auto applyMask = [&](uint32_t mask, auto&& fn) {
        // Walks the mask one bit at a time and stops after CF_TotalTotalOnly, so a flag with a
        // higher value would be ignored. Each bit set in a mask must have a case in FieldOfBit.
        for (uint32_t bit = 1; bit <= CF_TotalTotalOnly; bit <<= 1) {
            if (!(mask & bit)) continue;
            CCurrency* f = FieldOfBit(bit);
            *f = fn(f->GetValue());
        }
    };
    if (spec.MaterialMask && set.Material.IsSet())
        applyMask(spec.MaterialMask, [&](double v) { return set.Material.Apply(v, reverse); });
    if (spec.EquipmentMask && set.Equipment.IsSet())
        applyMask(spec.EquipmentMask, [&](double v) { return set.Equipment.Apply(v, reverse); });
    if (spec.BlendedMask) applyMask(spec.BlendedMask, [&](double v) { return set.ApplyBlended(v, reverse); });
    if (spec.LaborMask && set.Labor.IsSet() && !spec.RecalcTotals) {
        // Price rows (multi-price lines): the labor adjustment acts on the masked fields alone,
        // like material and equipment, so no other price slot is rebuilt from the unit costs.
        applyMask(spec.LaborMask, [&](double v) { return set.Labor.Apply(v, reverse); });
    } else if (spec.LaborMask && set.Labor.IsSet()) {
        if (set.Labor.IsApplied() && (spec.LaborMask & CF_UnitLabor)) {
            // The rate is adjusted first and unit labor recomputed from it, so that rate times
            // hours still agrees with the labor: a rate brought from 40.00 to 44.00 with 0.5 hours
            // gives 22.00. A line without hours has no such product, so its unit labor is adjusted
            // directly.
            LaborRate = RoundDecimal(set.Labor.Apply(LaborRate, reverse), 2);
            if (UnitHours != 0.0)
                UnitLabor = RoundSignificant(LaborRate * UnitHours, 3);
            else
                UnitLabor = RoundSignificant(set.Labor.Apply(UnitLabor, reverse), 3);
        }
        // The totals follow below (this branch has RecalcTotals): ComputeTotals there, on the
        // same unit values, gives what computing them here as well would.
        SumUnitTotalOnly();
    }
    // Runs after every adjustment because it reads the unit values they changed. It also
    // overwrites any extended amount that a mask adjusted above.
    if (spec.RecalcTotals) {
        if (spec.SumUnitTotal) SumUnitTotalOnly();
        ComputeTotals();
    }
}

namespace {

// Stores a record whose texts have a one-byte length, the usual case: its bytes put together in
// the archive's buffer, as the values written one by one would be. False, nothing written, for
// any other record or when the buffer cannot hold it.
bool StoreInOnePiece(const ParaParseStruct& r, CArchive& ar)
{
    const size_t craftLength = r.CraftCode.size(), unitLength = r.Unit.size();
    // 0xFF is not usable as a one-byte length, so the longest text stored this way has 254 bytes.
    if (craftLength >= 0xFF || unitLength >= 0xFF) return false;
    // Two 8-byte numbers, two length bytes, the texts and ten 8-byte amounts: 98 bytes plus the
    // texts, or 102 for two texts of 2 bytes each.
    const size_t size = 8 + 1 + craftLength + 8 + 1 + unitLength + 80;
    uint8_t* const begin = ar.StoreRoom(size);
    if (!begin) return false;
    uint8_t* at = begin;
    const auto value = [&at](const CCurrency& money) {
        const double v = money.GetValue();
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &v, sizeof v); // the stored bytes as they are
        } else {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            platform::WriteLE64(at, bits);
        }
        at += 8;
    };
    const auto text = [&at](const std::string& s) {
        *at++ = static_cast<uint8_t>(s.size());
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    };
    value(r.Qty);
    text(r.CraftCode);
    value(r.LaborRate);
    text(r.Unit);
    // The ten amounts in Serialize's order.
    value(r.UnitHours);
    value(r.UnitMaterial);
    value(r.UnitLabor);
    value(r.UnitEquipment);
    value(r.UnitTotalOnly);
    value(r.TotalMaterial);
    value(r.TotalLabor);
    // TotalTotalOnly goes before TotalEquipment, unlike in GetRoundedValues; the amounts array in
    // Serialize and the offsets in LoadInPlace depend on this.
    value(r.TotalTotalOnly);
    value(r.TotalEquipment);
    value(r.TotalHours);
    ar.Stored(static_cast<size_t>(at - begin));
    return true;
}

} // namespace

// Both ways of storing and both ways of loading must produce and accept the same bytes, so a
// change in field order or width belongs in StoreInOnePiece, LoadInPlace and the loops here alike.
// Values are written and read without rounding.
void ParaParseStruct::Serialize(CArchive& ar)
{
    // Quantity, craft, labor rate and unit, then ten amounts in one run of 80 bytes.
    CCurrency* const amounts[10] = {&UnitHours,     &UnitMaterial, &UnitLabor,  &UnitEquipment,  &UnitTotalOnly,
                                    &TotalMaterial, &TotalLabor,   &TotalTotalOnly, &TotalEquipment, &TotalHours};
    uint8_t bytes[8 * std::size(amounts)];
    if (ar.IsStoring()) {
        if (StoreInOnePiece(*this, ar)) return;
        ar << Qty.GetValue() << CraftCode << LaborRate.GetValue() << Unit;
        for (size_t i = 0; i < std::size(amounts); ++i) {
            const double v = amounts[i]->GetValue();
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(bytes + 8 * i, &v, sizeof v); // the stored bytes as they are
            } else {
                uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                platform::WriteLE64(bytes + 8 * i, bits);
            }
        }
        ar.Write(bytes, sizeof bytes);
        return;
    }
    // The whole record at hand with short texts, the usual case: read in place, in one pass.
    size_t available = 0;
    if (const uint8_t* at = ar.PeekLoaded(available)) {
        // A result of 0 means that nothing was assigned or skipped, so the general path below can
        // start again at the first byte of the record.
        if (const size_t used = LoadInPlace(at, available)) {
            ar.SkipLoaded(used);
            return;
        }
    }
    double v = 0.0;
    ar >> v;
    Qty = v;
    ar.ReadStringInto(CraftCode);
    ar >> v;
    LaborRate = v;
    ar.ReadStringInto(Unit);
    ar.ReadExact(bytes, sizeof bytes);
    for (size_t i = 0; i < std::size(amounts); ++i) {
        const uint64_t bits = platform::ReadLE64(bytes + 8 * i);
        std::memcpy(&v, &bits, sizeof v);
        *amounts[i] = v;
    }
}

// Returns the number of bytes the record takes, or 0 when it is incomplete or has a text with
// length byte 0xFF. Every check comes before the first assignment, so a refusal leaves the record
// untouched.
size_t ParaParseStruct::LoadInPlace(const uint8_t* at, size_t available)
{
    constexpr size_t kAmountBytes = 8 * 10;
    if (available < 8 + 1 + 8 + 1 + kAmountBytes) return 0;
    const size_t craftLength = at[8];
    const size_t unitAt = 8 + 1 + craftLength + 8;
    // unitAt has to be checked before at[unitAt] is read, because a long craft code can push it
    // past the available bytes.
    if (craftLength == 0xFF || unitAt >= available) return 0;
    const size_t unitLength = at[unitAt];
    // With a craft code of 2 bytes and a unit of 3, unitAt is 19 and the record ends at 19 + 1 + 3
    // + 80 = 103.
    const size_t end = unitAt + 1 + unitLength + kAmountBytes;
    if (unitLength == 0xFF || end > available) return 0;
    auto value = [](const uint8_t* p) {
        double d;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&d, p, sizeof d); // the stored bytes as they are
        } else {
            const uint64_t bits = platform::ReadLE64(p);
            std::memcpy(&d, &bits, sizeof d);
        }
        return d;
    };
    Qty = value(at);
    AssignShort(CraftCode, at + 9, craftLength);
    LaborRate = value(at + 9 + craftLength);
    AssignShort(Unit, at + unitAt + 1, unitLength);
    const uint8_t* amount = at + unitAt + 1 + unitLength;
    UnitHours = value(amount);
    UnitMaterial = value(amount + 8);
    UnitLabor = value(amount + 16);
    UnitEquipment = value(amount + 24);
    UnitTotalOnly = value(amount + 32);
    TotalMaterial = value(amount + 40);
    TotalLabor = value(amount + 48);
    TotalTotalOnly = value(amount + 56);
    TotalEquipment = value(amount + 64);
    TotalHours = value(amount + 72);
    return end;
}

// Replaces whatever out held instead of appending to it, and returns the same string.
std::string& ParaParseStruct::WriteXml(std::string& out) const
{
    auto money = [](const CCurrency& c) {
        CCurrency temp(c.GetValue());
        return XmlEscapeText(temp.Format(2, true, false, true));
    };
    // Writes the value as given, so callers must escape it first. Each attribute ends with a
    // space, which separates it from the next one or from the closing mark.
    auto attr = [&](const char* name, const std::string& value) {
        out += name;
        out += "=\"";
        out += value;
        out += "\" ";
    };
    out = "<CostAndQuantity ";
    attr("Qty", money(Qty));
    attr("CraftCode", XmlEscapeAttribute(CraftCode));
    attr("LaborRate", money(LaborRate));
    attr("Unit", XmlEscapeAttribute(Unit));
    attr("UnitHours", money(UnitHours));
    attr("UnitMaterial", money(UnitMaterial));
    attr("UnitLabor", money(UnitLabor));
    attr("UnitEquipment", money(UnitEquipment));
    attr("UnitTotalOnly", money(UnitTotalOnly));
    attr("TotalMaterial", money(TotalMaterial));
    attr("TotalLabor", money(TotalLabor));
    attr("TotalEquipment", money(TotalEquipment));
    attr("TotalTotalOnly", money(TotalTotalOnly));
    attr("TotalHours", money(TotalHours));
    out += "/>";
    return out;
}
