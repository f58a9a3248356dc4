// Documents for the cost-line tests.
#pragma once

#include "TestDoc.h"
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>

// A document holding its paragraphs (owned) in a list.
class ListDoc : public TestDoc, public CParagraphListOwner {
public:
    // Empties the list while this owner still exists, since the paragraphs point back to it.
    ~ListDoc() override { list.RemoveAll(true); }
    const CParagraphList* GetParagraphList() const override { return &list; }
    // The list keeps the new paragraph, so callers may use the returned pointer while the document
    // lives but must not delete it.
    CParagraph* Add(int code, const std::string& text = std::string())
    {
        CParagraph* p = CreateParagraphObject(code);
        p->SetOwner(this);
        if (!text.empty()) p->SetText(text);
        list.AddTail(p);
        return p;
    }
    CParagraphList list;
};

// Cost book with scripted craft rates and a key search over its own paragraph list.
class CostBookDoc : public ListDoc, public CCostBookDocument {
public:
    // A craft missing from rates yields 0.0 rather than an error; the second argument is ignored.
    double GetCraftRate(const std::string& craft, int) const override
    {
        auto it = rates.find(craft);
        return it == rates.end() ? 0.0 : it->second;
    }
    // The nearest preceding paragraph with keys, stopping at a page marker.
    CMatrixIdList FindMaterialMatrixIds(const CParagraph* p) const override { return Find(p, true); }
    CMatrixIdList FindEquipmentMatrixIds(const CParagraph* p) const override { return Find(p, false); }
    std::map<std::string, double> rates;
    // Counts material and equipment searches together, including those that find nothing. It is
    // mutable because the searches are const.
    mutable int lookups = 0;

private:
    // Walks backwards from p and returns the first non-empty key list of the wanted kind. With a
    // keyed paragraph, a page marker, a plain paragraph and then p, the marker ends the walk and
    // the result is empty. A p that is not in the list also gives an empty result.
    CMatrixIdList Find(const CParagraph* p, bool material) const
    {
        ++lookups;
        POSITION pos = list.FindIndexed(p);
        if (!pos) return CMatrixIdList();
        // GetPrev returns the current entry and steps back, so this call skips p itself; its own
        // keys are never considered.
        list.GetPrev(pos);
        while (pos) {
            const CParagraph* q = list.GetPrev(pos);
            // Tested before the attributes, so keys on the marker itself are not used either.
            if (q->GetType() == 1) break;
            if (const CParagraphAttributes* a = q->GetAttributes()) {
                const CMatrixIdList& keys = material ? a->GetMatKeys() : a->GetEqpKeys();
                if (!keys.IsEmpty()) return keys;
            }
        }
        return CMatrixIdList();
    }
};

// Estimate whose factors and rates are set by the test. Markups build on each other: overhead on
// the base cost, contingency on base plus overhead, profit on all three, and the taxes read the
// base columns or the resulting total.
class EstimateDoc : public ListDoc, public CEstimateDocument {
public:
    double materialFactor = 1.0, laborFactor = 1.0, equipmentFactor = 1.0, hoursFactor = 1.0, totalOnlyFactor = 1.0;
    // Calls to UpdateLaborRate in order, repeats included.
    std::vector<std::pair<std::string, double>> rateUpdates;

    // Scales a line in place and returns 1 for a line with split costs, 0 for a total-only line.
    // Hours are scaled in both cases.
    int ApplyColumnAdjustments(ParaParseStruct& r, int rebuild) const override
    {
        r.UnitHours = r.UnitHours.GetValue() * hoursFactor;
        r.TotalHours = r.TotalHours.GetValue() * hoursFactor;
        // Only the unit columns decide which kind of line this is. With all three at zero, just
        // the total-only columns are scaled and rebuild has no effect.
        if (r.UnitMaterial == 0.0 && r.UnitLabor == 0.0 && r.UnitEquipment == 0.0) {
            r.UnitTotalOnly = r.UnitTotalOnly.GetValue() * totalOnlyFactor;
            r.TotalTotalOnly = r.TotalTotalOnly.GetValue() * totalOnlyFactor;
            return 0;
        }
        r.UnitMaterial = r.UnitMaterial.GetValue() * materialFactor;
        r.TotalMaterial = r.TotalMaterial.GetValue() * materialFactor;
        r.UnitLabor = r.UnitLabor.GetValue() * laborFactor;
        r.TotalLabor = r.TotalLabor.GetValue() * laborFactor;
        r.UnitEquipment = r.UnitEquipment.GetValue() * equipmentFactor;
        r.TotalEquipment = r.TotalEquipment.GetValue() * equipmentFactor;
        // Without rebuild, the total-only columns of a split line keep their unscaled values.
        if (rebuild) {
            r.UnitTotalOnly = r.UnitMaterial.GetValue() + r.UnitEquipment.GetValue() + r.UnitLabor.GetValue();
            r.TotalTotalOnly = r.TotalMaterial.GetValue() + r.TotalEquipment.GetValue() + r.TotalLabor.GetValue();
        }
        return 1;
    }
    void UpdateLaborRate(const std::string& craft, double rate) override { rateUpdates.emplace_back(craft, rate); }

    // ---- markups and taxes, as the estimate document figures them ----
    ParaParseStruct costTotal;
    // contingencyValue is a percentage while contingencyPercent is nonzero, otherwise a flat
    // amount.
    double overheadRate = 0, profitRate = 0, contingencyValue = 0;
    int contingencyPercent = 1;
    // Indexed by tax type minus 34, so slot 0 is type 34 and slot 4 is type 38.
    double taxRates[5] = {0, 0, 0, 0, 0};

    // Unlike ApplyColumnAdjustments, this keeps the part of total-only that the three cost columns
    // do not explain and scales it by its own factor. Unit costs 10, 5 and 0 with total-only 20
    // leave a rest of 5; a material factor of 2 and total-only factor of 3 give 20 + 5 + 0 + 15 =
    // 40.
    void ApplyColumnAdjustmentsToLine(ParaParseStruct& r) const override
    {
        r.UnitHours = r.UnitHours.GetValue() * hoursFactor;
        r.TotalHours = r.TotalHours.GetValue() * hoursFactor;
        // The sums and rests must be taken before the columns below are scaled, or the rest would
        // be measured against adjusted costs.
        double unitSum = r.UnitMaterial.GetValue() + r.UnitLabor.GetValue() + r.UnitEquipment.GetValue();
        double totalSum = r.TotalMaterial.GetValue() + r.TotalLabor.GetValue() + r.TotalEquipment.GetValue();
        double unitRest = unitSum == r.UnitTotalOnly.GetValue() ? 0 : r.UnitTotalOnly.GetValue() - unitSum;
        double totalRest = unitSum == r.UnitTotalOnly.GetValue() ? 0 : r.TotalTotalOnly.GetValue() - totalSum;
        r.UnitMaterial = r.UnitMaterial.GetValue() * materialFactor;
        r.TotalMaterial = r.TotalMaterial.GetValue() * materialFactor;
        r.UnitLabor = r.UnitLabor.GetValue() * laborFactor;
        r.TotalLabor = r.TotalLabor.GetValue() * laborFactor;
        r.UnitEquipment = r.UnitEquipment.GetValue() * equipmentFactor;
        r.TotalEquipment = r.TotalEquipment.GetValue() * equipmentFactor;
        r.UnitTotalOnly = r.UnitMaterial.GetValue() + r.UnitLabor.GetValue() + r.UnitEquipment.GetValue() +
                          unitRest * totalOnlyFactor;
        r.TotalTotalOnly = r.TotalMaterial.GetValue() + r.TotalLabor.GetValue() + r.TotalEquipment.GetValue() +
                           totalRest * totalOnlyFactor;
    }
    // Works on a copy, so costTotal stays as the test set it and repeated calls do not compound
    // the factors.
    ParaParseStruct Base(int adjusted) const
    {
        ParaParseStruct c = costTotal;
        if (adjusted) ApplyColumnAdjustments(c, 0);
        return c;
    }
    // The amount markups are figured on: all four total columns added, total-only included.
    static double B(const ParaParseStruct& c)
    {
        return c.TotalMaterial.GetValue() + c.TotalEquipment.GetValue() + c.TotalLabor.GetValue() +
               c.TotalTotalOnly.GetValue();
    }
    // The result keeps the base cost columns; only Qty, which carries the rate, and
    // TotalTotalOnly, which carries the amount, are replaced. A base of 1000 at 10 percent gives
    // 100.
    ParaParseStruct& ComputeOverhead(int adjusted, ParaParseStruct& out) const override
    {
        ParaParseStruct c = Base(adjusted);
        out = c;
        out.Qty = overheadRate;
        out.TotalTotalOnly = RoundDecimal(B(c) * overheadRate * 0.01, 2);
        return out;
    }
    // Clears the other columns, unlike overhead and profit. With base 1000 and overhead 100, a 5
    // percent contingency is 55; as a flat amount, the value is used whatever the base.
    ParaParseStruct& ComputeContingency(int adjusted, ParaParseStruct& out) const
    {
        ParaParseStruct overhead;
        ComputeOverhead(adjusted, overhead);
        double base = B(Base(adjusted)) + overhead.TotalTotalOnly.GetValue();
        out.Clear();
        out.Qty = contingencyValue;
        out.TotalTotalOnly = contingencyPercent ? RoundDecimal(base * contingencyValue * 0.01, 2)
                                                : RoundDecimal(contingencyValue, 2);
        return out;
    }
    // Figured on base, overhead and contingency together: 1000 + 100 + 55 = 1155, so 10 percent is
    // 115.50.
    ParaParseStruct& ComputeProfit(int adjusted, ParaParseStruct& out) const override
    {
        ParaParseStruct overhead, contingency;
        ComputeOverhead(adjusted, overhead);
        ComputeContingency(adjusted, contingency);
        ParaParseStruct c = Base(adjusted);
        double total = B(c) + overhead.TotalTotalOnly.GetValue() + contingency.TotalTotalOnly.GetValue();
        out = c;
        out.Qty = profitRate;
        out.TotalTotalOnly = RoundDecimal(total * profitRate * 0.01, 2);
        return out;
    }
    // An unknown type gives a cleared record, not an error.
    ParaParseStruct& ComputeMarkup(int adjusted, int type, ParaParseStruct& out) const override
    {
        if (type == 23) return ComputeOverhead(adjusted, out);
        if (type == 24) return ComputeProfit(adjusted, out);
        if (type == 42) return ComputeContingency(adjusted, out);
        out.Clear();
        return out;
    }
    // Adds markups that are already rounded, so the total agrees with the separate amounts: 1000 +
    // 100 + 55 + 115.50 = 1270.50.
    ParaParseStruct& ComputeEstimateTotal(int adjusted, ParaParseStruct& out) const override
    {
        ParaParseStruct o, c, p;
        ComputeOverhead(adjusted, o);
        ComputeContingency(adjusted, c);
        ComputeProfit(adjusted, p);
        out = Base(adjusted);
        out.TotalTotalOnly = RoundDecimal(B(out) + o.TotalTotalOnly.GetValue() + c.TotalTotalOnly.GetValue() +
                                              p.TotalTotalOnly.GetValue(),
                                          2);
        return out;
    }
    // Types outside 34 to 38 answer 1.0 and never index the array.
    double GetTaxRate(int type) const override { return type >= 34 && type <= 38 ? taxRates[type - 34] : 1.0; }
    // Types 34 to 37 each tax one base column before markups, while 38 taxes the whole marked-up
    // total. Type 39 is that total plus the five taxes: 1270.50 with a single tax of 50 gives
    // 1320.50. Other types give 0.
    double ComputeTax(int adjusted, int type) const override
    {
        ParaParseStruct c = Base(adjusted), e;
        ComputeEstimateTotal(adjusted, e);
        const double E = e.TotalTotalOnly.GetValue();
        switch (type) {
        case 34: return RoundDecimal(GetTaxRate(34) * c.TotalMaterial.GetValue() * 0.01, 2);
        case 35: return RoundDecimal(GetTaxRate(35) * c.TotalLabor.GetValue() * 0.01, 2);
        case 36: return RoundDecimal(GetTaxRate(36) * c.TotalEquipment.GetValue() * 0.01, 2);
        case 37: return RoundDecimal(GetTaxRate(37) * c.TotalTotalOnly.GetValue() * 0.01, 2);
        case 38: return RoundDecimal(GetTaxRate(38) * E * 0.01, 2);
        case 39: {
            double sum = E;
            // The recursion is one level deep, because types 34 to 38 return without calling
            // ComputeTax again.
            for (int t = 34; t <= 38; ++t) sum += ComputeTax(adjusted, t);
            return RoundDecimal(sum, 2);
        }
        default: return 0.0;
        }
    }
};
