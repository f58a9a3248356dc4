// The job-cost text of an old estimate: the header, adjustments, markups and taxes lines, then
// one line per paragraph. The markup, total and tax records are computed per call from the
// estimate total, so conversions on several threads never share them.
#include "jobcost/formatshift/OldEstimate.h"

namespace formatshift {

namespace {

// Writes four fixed lines, then one line per paragraph from a copy of its stored costs, changed
// according to its type. Markup, total and tax amounts are derived anew from m_estimateTotal:
// MarkupBase feeds overhead, overhead feeds profit, and the resulting estimate total feeds
// contract tax and grand total. What matters throughout is whether TotalTotalOnly already includes
// material, labor and equipment or holds only the remainder; mixing the two counts costs twice.
constexpr const char* kColumnNames[] = {
    "LaborRate", "Per Unit", "CraftCode", "UnitHours",  "Unit",       "UnitMaterial",   "UnitLabor", "UnitEquipment",
    "UnitTotal", "Qty",      "CraftCode", "TotalHours", "Unit",       "TotalMaterial",  "TotalLabor", "TotalEquipment",
    "Total"};

void Field(std::string& text, const std::string& value)
{
    text += value;
    text += '|';
}

void Amount(std::string& text, double value) { Field(text, FormatAmount(value)); }

// The seventeen values of a record, in the order of the column names.
void RecordFields(std::string& text, const ParaParseStruct& r)
{
    Amount(text, r.LaborRate);
    // A constant that fills the column of the same name; without it the later values would shift
    // one column left.
    Field(text, "Per Unit");
    Field(text, r.CraftCode);
    Amount(text, r.UnitHours);
    Field(text, r.Unit);
    Amount(text, r.UnitMaterial);
    Amount(text, r.UnitLabor);
    Amount(text, r.UnitEquipment);
    Amount(text, r.UnitTotalOnly);
    Amount(text, r.Qty);
    Field(text, r.CraftCode);
    Amount(text, r.TotalHours);
    Field(text, r.Unit);
    Amount(text, r.TotalMaterial);
    Amount(text, r.TotalLabor);
    Amount(text, r.TotalEquipment);
    Amount(text, r.TotalTotalOnly);
}

// A paragraph's own text, with the characters that would end a field or a line written as a
// blank, so the reader's field count holds.
void ParagraphText(std::string& text, const std::string& value)
{
    // Replacement is one for one, so CR LF becomes two blanks. No closing "|" is added, so this
    // text has to come last on its line.
    for (char c : value) text += (c == '|' || c == '\r' || c == '\n') ? ' ' : c;
}

double SumOfTotals(const ParaParseStruct& r) { return r.TotalMaterial + r.TotalLabor + r.TotalEquipment; }

} // namespace

// Both modes scale hours and costs but build the total differently. For material 100, labor 50 and
// total-only 20 with factors 1.1, 1 and 2, replaceTotal gives 110 + 50 = 160 and drops the 20;
// without it the scaled 40 is added, giving 200.
void CEstimateDoc::ApplyAdjustments(ParaParseStruct& r, bool replaceTotal) const
{
    r.UnitHours *= m_hoursFactor;
    r.TotalHours *= m_hoursFactor;
    // Three zero unit costs mark a record priced as a total alone, so only the total-only factor
    // applies and replaceTotal makes no difference.
    if (r.UnitMaterial == 0 && r.UnitLabor == 0 && r.UnitEquipment == 0) {
        r.UnitTotalOnly *= m_totalOnlyFactor;
        r.TotalTotalOnly *= m_totalOnlyFactor;
        return;
    }
    r.UnitMaterial *= m_materialFactor;
    r.TotalMaterial *= m_materialFactor;
    r.UnitLabor *= m_laborFactor;
    r.TotalLabor *= m_laborFactor;
    r.UnitEquipment *= m_equipmentFactor;
    r.TotalEquipment *= m_equipmentFactor;
    const double unit = r.UnitMaterial + r.UnitLabor + r.UnitEquipment;
    const double total = SumOfTotals(r);
    if (replaceTotal) {
        r.UnitTotalOnly = unit;
        r.TotalTotalOnly = total;
    } else {
        r.UnitTotalOnly = unit + r.UnitTotalOnly * m_totalOnlyFactor;
        r.TotalTotalOnly = total + r.TotalTotalOnly * m_totalOnlyFactor;
    }
}

// For records whose total already includes the parts. The remainder must be split off before
// scaling: unit material 100, labor 50 and total 170 leave 20, and factors 1.1, 1 and 2 then give
// 110 + 50 + 40 = 200.
void CEstimateDoc::ApplyAdjustmentsToTotal(ParaParseStruct& r) const
{
    r.UnitHours *= m_hoursFactor;
    r.TotalHours *= m_hoursFactor;
    // The totals include material, labor and equipment: keep only the total-only remainder.
    const double unitSum = r.UnitMaterial + r.UnitLabor + r.UnitEquipment;
    // The unit amounts decide for both remainders: when they match, the total's remainder is
    // zeroed too.
    if (unitSum != r.UnitTotalOnly) {
        r.UnitTotalOnly -= unitSum;
        r.TotalTotalOnly -= SumOfTotals(r);
    } else {
        r.UnitTotalOnly = 0;
        r.TotalTotalOnly = 0;
    }
    r.UnitMaterial *= m_materialFactor;
    r.TotalMaterial *= m_materialFactor;
    r.UnitLabor *= m_laborFactor;
    r.TotalLabor *= m_laborFactor;
    r.UnitEquipment *= m_equipmentFactor;
    r.TotalEquipment *= m_equipmentFactor;
    r.UnitTotalOnly *= m_totalOnlyFactor;
    r.TotalTotalOnly *= m_totalOnlyFactor;
    r.UnitTotalOnly += r.UnitMaterial + r.UnitLabor + r.UnitEquipment;
    r.TotalTotalOnly += SumOfTotals(r);
}

// Yields the cost before markups in TotalTotalOnly. The plain branch adds the parts itself;
// ApplyAdjustments with false adds them for a record with unit costs.
void CEstimateDoc::MarkupBase(int adjusted, ParaParseStruct& base) const
{
    base = m_estimateTotal;
    if (adjusted)
        ApplyAdjustments(base, false);
    else
        base.TotalTotalOnly += SumOfTotals(base);
}

// Qty carries the percentage, so it appears in the line's quantity column. A base of 1000 at 10
// percent gives 100.
ParaParseStruct CEstimateDoc::ComputeOverhead(int adjusted) const
{
    ParaParseStruct base;
    MarkupBase(adjusted, base);
    ParaParseStruct overhead = base;
    overhead.Qty = m_overheadPercent;
    overhead.TotalTotalOnly = RoundTo(base.TotalTotalOnly * m_overheadPercent * 0.01, 2);
    return overhead;
}

// Profit is taken on cost plus the already rounded overhead: 1000 and 100 at 5 percent give 55,
// not 50.
ParaParseStruct CEstimateDoc::ComputeProfit(int adjusted) const
{
    ParaParseStruct base;
    MarkupBase(adjusted, base);
    const double overhead = ComputeOverhead(adjusted).TotalTotalOnly;
    ParaParseStruct profit = base;
    profit.Qty = m_profitPercent;
    profit.TotalTotalOnly = RoundTo((base.TotalTotalOnly + overhead) * m_profitPercent * 0.01, 2);
    return profit;
}

ParaParseStruct CEstimateDoc::ComputeEstimateTotal(int adjusted) const
{
    ParaParseStruct base;
    MarkupBase(adjusted, base);
    const double overhead = ComputeOverhead(adjusted).TotalTotalOnly;
    const double profit = ComputeProfit(adjusted).TotalTotalOnly;
    ParaParseStruct total = base;
    total.TotalTotalOnly = RoundTo(base.TotalTotalOnly + overhead + profit, 2);
    total.Qty = m_profitPercent + (m_profitPercent + 1) * m_overheadPercent;
    return total;
}

double CEstimateDoc::ComputeTaxAmount(int adjusted, int type) const
{
    ParaParseStruct lines = m_estimateTotal;
    if (adjusted) ApplyAdjustments(lines, false);
    double value = 0;
    double rate = 0;
    switch (type) {
    case PT_TAX_MATERIALS:
        value = lines.TotalMaterial;
        rate = m_materialTax;
        break;
    case PT_TAX_LABOR:
        value = lines.TotalLabor;
        rate = m_laborTax;
        break;
    case PT_TAX_EQUIPMENT:
        value = lines.TotalEquipment;
        rate = m_equipmentTax;
        break;
    case PT_TAX_SUBS:
        // Unadjusted, this field still holds the total-only remainder. Adjusting a record with
        // unit costs folds the parts in, so they are taken out again: 200 less 110 and 50 leaves
        // 40.
        value = adjusted ? lines.TotalTotalOnly - SumOfTotals(lines) : lines.TotalTotalOnly;
        rate = m_subcontractTax;
        break;
    case PT_TAX_CONTRACT:
        value = ComputeEstimateTotal(adjusted).TotalTotalOnly;
        rate = m_contractTax;
        break;
    case PT_GRAND_TOTAL:
        value = ComputeEstimateTotal(adjusted).TotalTotalOnly;
        // Relies on the tax types having consecutive values with PT_GRAND_TOTAL outside the range;
        // inside it, the recursion would not end. Each tax is rounded before it is added, and the
        // rate of 100 then leaves the sum unscaled.
        for (int tax = PT_TAX_MATERIALS; tax <= PT_TAX_CONTRACT; ++tax) value += ComputeTaxAmount(adjusted, tax);
        rate = 100;
        break;
    default: return 0;
    }
    return RoundTo(value * rate * 0.01, 2);
}

void CEstimateDoc::WriteJobCostExport(std::string& text, int adjusted) const
{
    text.clear();
    text += "KEYLINE|";
    text += adjusted ? "ADJUSTED|" : "NOT ADJUSTED|";
    for (const char* name : kColumnNames) Field(text, name);
    text += "\r\n";

    text += "ADJUSTMENTS|HRS|";
    Amount(text, m_hoursFactor);
    text += "MAT|";
    Amount(text, m_materialFactor);
    text += "LAB|";
    Amount(text, m_laborFactor);
    text += "EQP|";
    Amount(text, m_equipmentFactor);
    text += "TOT|";
    Amount(text, m_totalOnlyFactor);
    text += "\r\n";

    text += "MARKUPS|OVERHEAD|";
    Amount(text, m_overheadPercent);
    text += "PROFIT|";
    Amount(text, m_profitPercent);
    text += "\r\n";

    text += "TAXES|CONTRACT|";
    Amount(text, m_contractTax);
    text += "MAT|";
    Amount(text, m_materialTax);
    text += "LAB|";
    Amount(text, m_laborTax);
    text += "EQP|";
    Amount(text, m_equipmentTax);
    text += "SUB|";
    Amount(text, m_subcontractTax);
    text += "\r\n";

    for (const std::unique_ptr<CParagraph>& paragraph : m_paragraphs) {
        const int type = paragraph->GetType();
        Field(text, GetParagraphTypeName(type));
        const ParaParseStruct* stored = paragraph->GetCosts();
        // A paragraph without costs gets only its type name and text, even if its type is one
        // computed below.
        if (!stored) {
            ParagraphText(text, paragraph->GetText());
            text += "\r\n";
            continue;
        }
        // Work on a copy: scaling the stored record would apply the factors again on the next
        // export.
        ParaParseStruct record = *stored;
        switch (type) {
        // A subtotal marker's stored total already includes the parts, so the plain text takes it
        // unchanged.
        case PT_SUBTOTAL_MARKER:
            if (adjusted) ApplyAdjustmentsToTotal(record);
            break;
        // For the markup and estimate total types the stored costs only select this path; their
        // values are replaced entirely.
        case PT_MARKUP_OVERHEAD: record = ComputeOverhead(adjusted); break;
        case PT_MARKUP_PROFIT: record = ComputeProfit(adjusted); break;
        case PT_ESTIMATE_TOTAL: record = ComputeEstimateTotal(adjusted); break;
        case PT_ESTIMATE_SUBTOTAL:
            if (adjusted)
                ApplyAdjustments(record, false);
            else
                record.TotalTotalOnly += SumOfTotals(record);
            break;
        case PT_TAX_MATERIALS:
        case PT_TAX_LABOR:
        case PT_TAX_EQUIPMENT:
        case PT_TAX_SUBS:
        case PT_TAX_CONTRACT:
        // Only the total is computed; the other columns keep the paragraph's stored values, even
        // in adjusted text.
        case PT_GRAND_TOTAL: record.TotalTotalOnly = ComputeTaxAmount(adjusted, type); break;
        default:
            if (adjusted) ApplyAdjustments(record, true);
            break;
        }
        RecordFields(text, record);
        // The marker's text follows the last "|", after the seventeen values, so their positions
        // stay the same.
        if (type == PT_SUBTOTAL_MARKER) ParagraphText(text, paragraph->GetText());
        text += "\r\n";
    }
}

} // namespace formatshift
