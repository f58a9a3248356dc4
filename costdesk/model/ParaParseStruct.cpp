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
    Qty = RoundDecimal(other.Qty, 4);
    LaborRate = RoundDecimal(other.LaborRate, 2);
    UnitHours = RoundDecimal(other.UnitHours, 3);
    TotalHours = RoundDecimal(other.TotalHours, 3);
    UnitMaterial = RoundDecimal(other.UnitMaterial, 2);
    UnitLabor = RoundDecimal(other.UnitLabor, 2);
    UnitEquipment = RoundDecimal(other.UnitEquipment, 2);
    UnitTotalOnly = RoundDecimal(other.UnitTotalOnly, 2);
    TotalMaterial = RoundDecimal(other.TotalMaterial, 2);
    TotalLabor = RoundDecimal(other.TotalLabor, 2);
    TotalEquipment = RoundDecimal(other.TotalEquipment, 2);
    TotalTotalOnly = RoundDecimal(other.TotalTotalOnly, 2);
    return *this;
}

namespace {

// A value of a copy rounded again (see RoundAgain).
inline void RoundValueAgain(CCurrency& c, double before, int16_t places)
{
    const double v = c.GetValue();
    uint64_t x, y;
    std::memcpy(&x, &v, sizeof x);
    std::memcpy(&y, &before, sizeof y);
    if (x == y && RoundingKeeps(v, places)) return;
    c = RoundDecimal(v, places);
}

} // namespace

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

void ParaParseStruct::RoundAgain(const double before[kRoundedValues])
{
    // The places of operator=.
    RoundValueAgain(Qty, before[0], 4);
    RoundValueAgain(LaborRate, before[1], 2);
    RoundValueAgain(UnitHours, before[2], 3);
    RoundValueAgain(TotalHours, before[3], 3);
    RoundValueAgain(UnitMaterial, before[4], 2);
    RoundValueAgain(UnitLabor, before[5], 2);
    RoundValueAgain(UnitEquipment, before[6], 2);
    RoundValueAgain(UnitTotalOnly, before[7], 2);
    RoundValueAgain(TotalMaterial, before[8], 2);
    RoundValueAgain(TotalLabor, before[9], 2);
    RoundValueAgain(TotalEquipment, before[10], 2);
    RoundValueAgain(TotalTotalOnly, before[11], 2);
}

void ParaParseStruct::Clear()
{
    CraftCode.clear();
    Unit.clear();
    for (CCurrency* c : {&Qty, &LaborRate, &UnitHours, &UnitMaterial, &UnitLabor, &UnitEquipment, &UnitTotalOnly,
                         &TotalMaterial, &TotalLabor, &TotalEquipment, &TotalTotalOnly, &TotalHours}) {
        *c = 0.0;
        c->FreeText();
    }
}

bool ParaParseStruct::IsTotalOnly() const
{
    return UnitMaterial == 0.0 && UnitLabor == 0.0 && UnitEquipment == 0.0 && UnitTotalOnly != 0.0;
}

double ParaParseStruct::GetColumnValue(int index) const
{
    return index >= 0 && index <= 5 ? ColumnSlot(index).GetValue() : 0.0;
}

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
    if (UnitMaterial.GetValue() != o.UnitMaterial.GetValue()) return false;
    return EqualDecimal(Qty, o.Qty, 2) && EqualDecimal(LaborRate, o.LaborRate, 2) &&
           EqualDecimal(UnitHours, o.UnitHours, 2) && EqualDecimal(UnitLabor, o.UnitLabor, 2);
}

void ParaParseStruct::SumUnitTotalOnly() { UnitTotalOnly = UnitEquipment + UnitLabor + UnitMaterial; }

// The extended amounts are kept to the cent as they are shown, and a split line's total is the
// sum of its own three amounts: a line, and every sum of lines, then adds up across and down.
void ParaParseStruct::ComputeTotals()
{
    const bool split = UnitMaterial != 0.0 || UnitLabor != 0.0 || UnitEquipment != 0.0;
    if (split) SumUnitTotalOnly();
    TotalMaterial = RoundDecimal(Qty * UnitMaterial, 2);
    TotalLabor = RoundDecimal(Qty * UnitLabor, 2);
    TotalEquipment = RoundDecimal(Qty * UnitEquipment, 2);
    TotalTotalOnly = split ? RoundDecimal((TotalMaterial + TotalLabor) + TotalEquipment, 2)
                           : RoundDecimal(Qty * UnitTotalOnly, 2);
    TotalHours = Qty * UnitHours;
}

void ParaParseStruct::RecalcTotals(bool sumUnitTotal)
{
    if (sumUnitTotal) SumUnitTotalOnly();
    ComputeTotals();
}

void ParaParseStruct::RecalcUnitLabor(bool sumUnitTotal, bool force)
{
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
        LaborRate = UnitLabor / UnitHours;
        if (recalc) RecalcUnitLabor(false, false);
    }
}

void ParaParseStruct::DeriveUnitHours(bool recalc)
{
    if (LaborRate != 0.0) {
        UnitHours = RoundDecimal(UnitLabor / LaborRate, 3);
        if (recalc) RecalcUnitLabor(false, false);
    }
}

void ParaParseStruct::UnitHoursFromTotal()
{
    if (Qty == 0.0) return;
    UnitHours = RoundDecimal(TotalHours / Qty, 3);
}

void ParaParseStruct::Accumulate(const ParaParseStruct& o)
{
    CraftCode = o.CraftCode;
    Unit = o.Unit;
    AccumulateAmounts(o);
}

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

void ParaParseStruct::ApplyFactors(const ColumnSpec& spec, const CAdjustmentSet& set)
{
    bool reverse = spec.Reverse;
    auto applyMask = [&](uint32_t mask, auto&& fn) {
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
            LaborRate = RoundDecimal(set.Labor.Apply(LaborRate, reverse), 2);
            if (UnitHours != 0.0)
                UnitLabor = RoundSignificant(LaborRate * UnitHours, 3);
            else
                UnitLabor = RoundSignificant(set.Labor.Apply(UnitLabor, reverse), 3);
        }
        SumUnitTotalOnly();
        ComputeTotals();
    }
    if (spec.RecalcTotals) {
        if (spec.SumUnitTotal) SumUnitTotalOnly();
        ComputeTotals();
    }
}

void ParaParseStruct::Serialize(CArchive& ar)
{
    // Quantity, craft, labor rate and unit, then ten amounts in one run of 80 bytes.
    CCurrency* const amounts[10] = {&UnitHours,     &UnitMaterial, &UnitLabor,  &UnitEquipment,  &UnitTotalOnly,
                                    &TotalMaterial, &TotalLabor,   &TotalTotalOnly, &TotalEquipment, &TotalHours};
    uint8_t bytes[8 * std::size(amounts)];
    if (ar.IsStoring()) {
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
    double v = 0.0;
    ar >> v;
    Qty = v;
    CraftCode = ar.ReadString();
    ar >> v;
    LaborRate = v;
    Unit = ar.ReadString();
    ar.ReadExact(bytes, sizeof bytes);
    for (size_t i = 0; i < std::size(amounts); ++i) {
        const uint64_t bits = platform::ReadLE64(bytes + 8 * i);
        std::memcpy(&v, &bits, sizeof v);
        *amounts[i] = v;
    }
}

std::string& ParaParseStruct::WriteXml(std::string& out) const
{
    auto money = [](const CCurrency& c) {
        CCurrency temp(c.GetValue());
        return XmlEscapeText(temp.Format(2, true, false, true));
    };
    auto attr = [&](const char* name, const std::string& value) {
        out += name;
        out += "=\"";
        out += value;
        out += "\" ";
    };
    out = "<CostAndQuantity ";
    attr("Qty", money(Qty));
    attr("CraftCode", XmlEscapeText(CraftCode));
    attr("LaborRate", money(LaborRate));
    attr("Unit", XmlEscapeText(Unit));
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
