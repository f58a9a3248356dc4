// The figures of a cost line that sums of lines add up, worked out without a record of their own.
#pragma once

#include "costdesk/model/Adjustment.h"

#include <cstdint>
#include <cstring>

class CParagraph;
class ParaParseStruct;

// The values ParaParseStruct::AccumulateAmounts adds up (the labor rate and the texts are not).
struct CostAmounts {
    enum Index {
        Qty,
        UnitHours,
        UnitMaterial,
        UnitLabor,
        UnitEquipment,
        UnitTotalOnly,
        TotalMaterial,
        TotalLabor,
        TotalEquipment,
        TotalTotalOnly,
        TotalHours,
        Count
    };
    // One slot more than the values, so that the sums go two at a time.
    alignas(16) double v[Count + 1] = {};

    void From(const ParaParseStruct& record);
    // Writes the values into record (its labor rate and texts stay).
    void To(ParaParseStruct& record) const;
    // ParaParseStruct::IsTotalOnly on these values.
    bool IsTotalOnly() const
    {
        return v[UnitMaterial] == 0.0 && v[UnitLabor] == 0.0 && v[UnitEquipment] == 0.0 && v[UnitTotalOnly] != 0.0;
    }
    // AccumulateAmounts: every value plus the other's, one addition each (two at a time).
    void Add(const CostAmounts& other)
    {
        AddPair(other, 0);
        AddPair(other, 2);
        AddPair(other, 4);
        AddPair(other, 6);
        AddPair(other, 8);
        AddPair(other, 10);
    }

private:
    void AddPair(const CostAmounts& other, int index)
    {
        using Pair = double __attribute__((vector_size(16)));
        Pair a, b;
        std::memcpy(&a, v + index, sizeof a);
        std::memcpy(&b, other.v + index, sizeof b);
        a += b;
        std::memcpy(v + index, &a, sizeof a);
    }
};

// The values of CostAmounts in ten-thousandths, where they are known as whole numbers: each the
// exact amount its value is the nearest double to (JobCostUnitsText writes its text).
struct CostTenThousandths {
    int64_t v[CostAmounts::Count] = {};
    bool known = false;
};

// The amounts of record as CParagraph::CopyCostAmounts gives them for a line of this column
// setup whose adjustments change nothing (none of them active): the copy rounded to its places,
// the unit total and the extended amounts and hours rebuilt, then rounded again. Works for the two
// column setups of estimate cost lines (the split columns, and the total-only column) and values
// of the usual sizes (money below 2^28, about 268 million); false, with out unspecified, for
// anything else.
bool RebuiltCostAmounts(const ParaParseStruct& record, const ColumnSpec& spec, CostAmounts& out);

// True when applying the adjustments changes no value: none is active.
bool AdjustmentsChangeNothing(const CAdjustmentSet& set);

// The amounts of paragraph.CopyCostAmounts, by RebuiltCostAmounts where it can.
void GetLineCostAmounts(const CParagraph& paragraph, CostAmounts& out);

// paragraph.CopyCosts into out (texts, labor rate and amounts) for a line without attributes whose
// amounts RebuiltCostAmounts works out; false, with out unchanged, for any other line. Without
// texts, out's texts are left as they are (the copy's would be those of paragraph.GetCostRecord()).
// units, when given, gets the amounts in ten-thousandths where the rebuild knows them (known set),
// else known cleared; the labor rate is not among them.
bool RebuiltLineCosts(const CParagraph& paragraph, ParaParseStruct& out, bool texts = true,
                      CostTenThousandths* units = nullptr);
