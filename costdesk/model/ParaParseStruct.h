// The cost-and-quantity record of a cost line.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/Currency.h"
#include "platform/archive/archive.h"

#include <string>

class ParaParseStruct : public CObject {
    DECLARE_SERIAL(ParaParseStruct)
public:
    CCurrency Qty;
    std::string CraftCode;
    std::string Unit;
    CCurrency LaborRate;
    CCurrency UnitHours;
    CCurrency UnitMaterial;
    CCurrency UnitLabor;
    CCurrency UnitEquipment;
    CCurrency UnitTotalOnly;
    CCurrency TotalMaterial;
    CCurrency TotalLabor;
    CCurrency TotalEquipment;
    CCurrency TotalTotalOnly;
    CCurrency TotalHours;

    // Members by their initialisers (a value-initialised record is not zeroed first).
    ParaParseStruct() {}
    ParaParseStruct(const ParaParseStruct& other);
    // Copies the texts and every value rounded to its places (quantity 4, labor rate 2,
    // hours 3, money 2); recalculates nothing.
    ParaParseStruct& operator=(const ParaParseStruct& other);
    // True when a copy (operator=) holds every value bit for bit as this record does.
    bool IsKeptByCopy() const;
    // The values in the order operator= rounds them.
    static constexpr int kRoundedValues = 12;
    void GetRoundedValues(double out[kRoundedValues]) const;
    // Rounds every value in place as operator= rounds a copy. before: the values as a copy made
    // them (GetRoundedValues right after operator=); a value still equal to its copy's and kept by
    // rounding is left as it is, which is what rounding it would give.
    void RoundAgain(const double before[kRoundedValues]);
    // The values (bits by GetRoundedValues index) that ApplyFactors(spec, ...) sets before it reads
    // them, whatever the adjustments: with the totals rebuilt, the extended amounts and hours, and
    // the unit total when it is summed. The four amounts are set by a rounding to the cent.
    static uint32_t RebuiltValues(const ColumnSpec& spec);
    // operator=, with the rebuilt values copied as they are: their rounding would be overwritten;
    // without texts, the craft and unit are left as they are.
    void AssignRebuilding(const ParaParseStruct& other, uint32_t rebuilt, bool texts = true);
    // RoundAgain after ApplyFactors on a copy made by AssignRebuilding: the rebuilt values, whose
    // before holds nothing, rounded as RoundAgain rounds a value that changed.
    void RoundAgain(const double before[kRoundedValues], uint32_t rebuilt);
    void Clear();

    bool IsTotalOnly() const;
    // 0 UnitMaterial, 1 UnitEquipment, 2 UnitLabor, 3 UnitTotalOnly, 4 TotalMaterial,
    // 5 TotalEquipment; anything else 0.0.
    double GetColumnValue(int index) const;
    // The value of a column index in the same order; anything else TotalEquipment.
    const CCurrency& ColumnSlot(int index) const;
    CCurrency& ColumnSlot(int index);
    bool IsSameQuantity(const ParaParseStruct& other) const;
    bool IsSameUnitHours(const ParaParseStruct& other) const;
    bool IsSameLaborRate(const ParaParseStruct& other) const;
    bool IsSameUnitCosts(const ParaParseStruct& other) const;
    bool IsEquivalent(const ParaParseStruct& other) const;

    void ComputeTotals();
    void RecalcTotals(bool sumUnitTotal);
    void RecalcUnitLabor(bool sumUnitTotal, bool force);
    void SetLaborRate(double rate);
    void DeriveLaborRate(bool recalc);
    void DeriveUnitHours(bool recalc);
    // Does nothing when Qty is 0.
    void UnitHoursFromTotal();
    void Accumulate(const ParaParseStruct& other);
    // Accumulate without the texts.
    void AccumulateAmounts(const ParaParseStruct& other);

    void ApplyAdjustments(const CAdjustmentSet& set);
    void RemoveAdjustments(const CAdjustmentSet& set);
    void ApplyFactors(const ColumnSpec& spec, const CAdjustmentSet& set);

    void Serialize(CArchive& ar) override;
    // Loads the stored record from the bytes at hand when all of it lies there with short texts
    // (each below 255 bytes): the count of bytes it took, or 0 (nothing read) otherwise.
    size_t LoadInPlace(const uint8_t* at, size_t available);
    // The "<CostAndQuantity .../>" element; also stored in out.
    std::string& WriteXml(std::string& out) const;

private:
    ColumnSpec StandardSpec() const;
    CCurrency* FieldOfBit(uint32_t bit);
    void SumUnitTotalOnly();
};
