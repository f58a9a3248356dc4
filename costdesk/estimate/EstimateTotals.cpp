// The generated totals section, the recalculation pass and the markup, total and tax figures.
// Amounts are doubles evaluated left to right in the groupings the totals have always used, and
// rounded to cents half up only where noted, so stored estimates keep their figures.
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateBusyStatus.h"
#include "costdesk/estimate/EstimateLineTypes.h"

#include "costdesk/model/CostAmounts.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/Currency.h"

#include <cstdint>
#include <iterator>
#include <optional>

namespace {

using namespace estimate_lines;

const int kTotalsSection[21] = {T_ELST, T_LINE, T_AUTO, T_ETMM, T_ETTO, T_AUTO, T_SUBT, T_AUTO, T_OVHD, T_CTIN, T_PROF,
                                T_AUTO, T_ETTL, T_AUTO, T_TAXM, T_TAXL, T_TAXE, T_TAXS, T_TAXC, T_AUTO, T_EGT};
static_assert(std::size(kTotalsSection) == CEstimateDoc::kTotalsSectionParagraphs);

constexpr int kBasePrefetchAhead = 4;

// The walk reads a paragraph's base part (type, root link, cost record, attributes) alone.
void PrefetchBaseParagraph(const CParagraph* p)
{
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = start + sizeof(CBaseParagraph);
    for (uintptr_t line = start & ~uintptr_t{63}; line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

double SumOfColumns(const ParaParseStruct& r)
{
    return ((r.TotalMaterial + r.TotalLabor) + r.TotalEquipment) + r.TotalTotalOnly;
}

void SetCostsPlain(CParagraph* paragraph, const ParaParseStruct& record) { paragraph->SetCosts(&record, 0); }

// A running sum of cost lines. The amounts are added up apart from the record, which takes them
// when the sum is read (and gives them back when a line is added after it was read, as it may have
// been changed); Get gives a sum the texts (craft and unit) of the line last added, taken from
// that line's record only then.
class CRunningSum {
public:
    void Add(const CostAmounts& line, const ParaParseStruct* texts)
    {
        if (!m_adding) {
            m_amounts.From(m_sum);
            m_adding = true;
        }
        m_amounts.Add(line);
        m_texts = texts;
    }
    ParaParseStruct& Get()
    {
        if (m_adding) {
            m_amounts.To(m_sum);
            m_adding = false;
        }
        if (m_texts) {
            m_sum.CraftCode = m_texts->CraftCode;
            m_sum.Unit = m_texts->Unit;
            m_texts = nullptr;
        }
        return m_sum;
    }
    // One figure alone.
    double Amount(CostAmounts::Index index) const
    {
        if (m_adding) return m_amounts.v[index];
        CostAmounts amounts;
        amounts.From(m_sum);
        return amounts.v[index];
    }
    void Clear()
    {
        m_sum.Clear();
        m_amounts = CostAmounts();
        m_adding = true;
        m_texts = nullptr;
    }
    void Assign(CRunningSum& other)
    {
        m_sum = other.Get();
        m_adding = false;
        m_texts = nullptr;
    }

private:
    ParaParseStruct m_sum;
    CostAmounts m_amounts;
    bool m_adding = true; // m_amounts holds the figures, m_sum's are stale
    const ParaParseStruct* m_texts = nullptr;
};

// The cost total with the column factors applied when adjusted, made in place: the markups,
// totals and taxes are figured on the columns as the factors leave them, the subtotal's own
// figures, where copying a record would round each column to the cent first.
void AdjustTotal(const ParaParseStruct& total, const CColumnAdjustments& factors, int adjusted, ParaParseStruct& out)
{
    out = total;
    if (adjusted) factors.Apply(out, 0);
}

} // namespace

BOOL CEstimateDoc::AppendTotalsSection()
{
    SuspendUpdatesScope suspend(*this);
    for (int type : kTotalsSection) {
        std::unique_ptr<CParagraph> p(CreateParagraphObject(type));
        p->SetOwner(this);
        p->SetHidden(true);
        auto* markup = dynamic_cast<CMarkupBaseParagraph*>(p.get());
        if (type == T_OVHD && m_markups.m_overhead != 0) markup->SetRate(m_markups.m_overhead, m_markups.m_overheadFlag);
        if (type == T_CTIN) {
            if (m_markups.m_contingency != 0) markup->SetRate(m_markups.m_contingency, m_markups.m_contingencyIsPercent);
            p->SetText(m_markups.m_contingencyDescription);
        }
        if (type == T_PROF && m_markups.m_profit != 0) markup->SetRate(m_markups.m_profit, m_markups.m_profitFlag);
        m_paragraphs.AddTail(p.release());
    }
    return TRUE;
}

void CEstimateDoc::ApplyMarkupLines()
{
    SuspendUpdatesScope suspend(*this);
    auto* profit = dynamic_cast<CMarkupBaseParagraph*>(GetAt(GetLastPositionOfType(T_PROF)));
    auto* overhead = dynamic_cast<CMarkupBaseParagraph*>(GetAt(GetLastPositionOfType(T_OVHD)));
    auto* contingency = dynamic_cast<CMarkupBaseParagraph*>(GetAt(GetLastPositionOfType(T_CTIN)));
    if (profit && overhead && contingency) {
        profit->SetRate(m_markups.m_profit, m_markups.m_profitFlag);
        contingency->SetRate(m_markups.m_contingency, m_markups.m_contingencyIsPercent);
        contingency->SetText(m_markups.m_contingencyDescription);
        overhead->SetRate(m_markups.m_overhead, m_markups.m_overheadFlag);
        return;
    }
    // A damaged section is replaced whole.
    if (POSITION pos = GetLastPositionOfType(T_ELST)) {
        while (pos) {
            POSITION current = pos;
            CParagraph* p = m_paragraphs.GetNext(pos);
            ForgetParagraph(p);
            m_paragraphs.RemoveAt(current);
            delete p;
        }
    }
    AppendTotalsSection();
}

BOOL CEstimateDoc::Recalculate(int hint)
{
    {
        SuspendUpdatesScope suspend(*this);
        // The labor-rate refresh of RefreshCraftRates, made within this walk: it changes no line
        // but the one it visits, which the walk adds up after it.
        std::optional<CBusyStatus> busy(std::in_place, IDS_UPDATING_LABOR);
        CCraftSet crafts;
        CRunningSum S, N, T, A;
        CostAmounts costs;
        // The total of the cost lines so far (total-only and split columns), which the lines after
        // them ask for: worked out when asked, as only cost lines change it.
        double R = 0;
        bool totalStale = false;
        const auto total = [&] {
            if (totalStale) {
                R = T.Amount(CostAmounts::TotalTotalOnly) + N.Amount(CostAmounts::TotalTotalOnly);
                totalStale = false;
            }
            return R;
        };
        bool taxShown = false;
        // The walk asks for each paragraph's memory a few paragraphs ahead: a long estimate is
        // larger than the caches.
        POSITION ahead = m_paragraphs.GetHeadPosition();
        for (int i = 0; i < kBasePrefetchAhead && ahead; ++i) PrefetchBaseParagraph(m_paragraphs.GetNext(ahead));
        for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
            CParagraph* p = m_paragraphs.GetNext(pos);
            if (ahead) PrefetchBaseParagraph(m_paragraphs.GetNext(ahead));
            switch (p->GetType()) {
            case T_TXT:
            case T_PAGE:
            case T_HDR1:
            case T_SUBHEAD:
            case T_DIVD: break;
            case T_ECST: {
                const ParaParseStruct* record = p->GetCostRecord();
                if (record && !crafts.Contains(record->CraftCode)) RefreshCraftRate(p, crafts);
                // The figures of a line are added up as a copy of its record would hold them,
                // rounded to their places; the sums take their texts from the line's record.
                GetLineCostAmounts(*p, costs);
                S.Add(costs, record);
                A.Add(costs, record);
                (costs.IsTotalOnly() ? T : N).Add(costs, record);
                totalStale = true;
                break;
            }
            case T_SMKR:
                SetCostsPlain(p, S.Get());
                S.Clear();
                break;
            case T_ETMM:
                SetCostsPlain(p, N.Get());
                p->SetHidden(N.Amount(CostAmounts::TotalTotalOnly) == 0);
                break;
            case T_ETTO:
                SetCostsPlain(p, T.Get());
                p->SetHidden(T.Amount(CostAmounts::TotalTotalOnly) == 0);
                break;
            case T_SUBT:
                A.Assign(N);
                A.Get().UnitTotalOnly = T.Amount(CostAmounts::UnitTotalOnly);
                A.Get().TotalTotalOnly = T.Amount(CostAmounts::TotalTotalOnly);
                m_costTotal = A.Get();
                SetCostsPlain(p, A.Get());
                p->SetHidden(total() == 0);
                break;
            case T_OVHD:
            case T_PROF:
            case T_CTIN: {
                ParaParseStruct record;
                ComputeMarkup(0, p->GetType(), record);
                p->SetHidden(total() == 0 || record.Qty == 0);
                break;
            }
            case T_ETTL:
                SetCostsPlain(p, A.Get());
                p->SetHidden(total() == 0);
                break;
            case T_AUTO:
            case T_ELST:
            case T_LINE: p->SetHidden(total() == 0); break;
            case T_TAXM:
            case T_TAXL:
            case T_TAXE:
            case T_TAXS:
            case T_TAXC: {
                const bool hidden = GetTaxRate(p->GetType()) == 0 || total() == 0;
                p->SetHidden(hidden);
                if (!hidden) taxShown = true;
                break;
            }
            case T_EGT: p->SetHidden(!taxShown); break;
            default:
                // A costbook kind has no place in an estimate: later lines keep their figures
                // (and have their rates refreshed).
                while (pos) RefreshCraftRate(m_paragraphs.GetNext(pos), crafts);
                return FALSE;
            }
        }
        busy.reset();
    }
    UpdateAllViews(nullptr, hint | HINT_RECALCULATED, nullptr);
    return TRUE;
}

ParaParseStruct CEstimateDoc::AdjustedTotal(int adjusted) const
{
    ParaParseStruct record(m_costTotal);
    if (adjusted) m_columnAdjustments.Apply(record, 0);
    return record;
}

ParaParseStruct CEstimateDoc::GetTotals(int adjusted) const { return AdjustedTotal(adjusted); }

int CEstimateDoc::ApplyColumnAdjustments(ParaParseStruct& record, int rebuild) const
{
    return m_columnAdjustments.Apply(record, rebuild);
}

void CEstimateDoc::ApplyColumnAdjustmentsToLine(ParaParseStruct& record) const
{
    m_columnAdjustments.ApplyToLine(record);
}

ParaParseStruct& CEstimateDoc::ComputeOverhead(int adjusted, ParaParseStruct& out) const
{
    ParaParseStruct base;
    AdjustTotal(m_costTotal, m_columnAdjustments, adjusted, base);
    const double sum = SumOfColumns(base);
    out = base;
    out.Qty = m_markups.m_overhead;
    out.TotalTotalOnly = Round2((sum * m_markups.m_overhead) * 0.01);
    return out;
}

ParaParseStruct& CEstimateDoc::ComputeContingency(int adjusted, ParaParseStruct& out) const
{
    ParaParseStruct overhead;
    const double ov = ComputeOverhead(adjusted, overhead).TotalTotalOnly;
    ParaParseStruct r;
    AdjustTotal(m_costTotal, m_columnAdjustments, adjusted, r);
    const double sum = (((r.TotalEquipment + ov) + r.TotalMaterial) + r.TotalTotalOnly) + r.TotalLabor;
    out.Clear();
    out.Qty = m_markups.m_contingency;
    if (m_markups.m_contingencyIsPercent)
        out.TotalTotalOnly = Round2((sum * m_markups.m_contingency) * 0.01);
    else
        out.TotalTotalOnly = Round2(m_markups.m_contingency);
    out.Unit.assign(1, m_markups.m_contingencyIsPercent ? '1' : '0');
    out.CraftCode = m_markups.m_contingencyDescription;
    return out;
}

ParaParseStruct& CEstimateDoc::ComputeProfit(int adjusted, ParaParseStruct& out) const
{
    ParaParseStruct overhead, contingency;
    const double ov = ComputeOverhead(adjusted, overhead).TotalTotalOnly;
    const double ct = ComputeContingency(adjusted, contingency).TotalTotalOnly;
    ParaParseStruct base;
    AdjustTotal(m_costTotal, m_columnAdjustments, adjusted, base);
    double sum = SumOfColumns(base);
    out = base;
    sum = sum + ov;
    sum = ct + sum;
    out.Qty = m_markups.m_profit;
    out.TotalTotalOnly = Round2((sum * m_markups.m_profit) * 0.01);
    return out;
}

ParaParseStruct& CEstimateDoc::ComputeMarkup(int adjusted, int type, ParaParseStruct& out) const
{
    switch (type) {
    case T_OVHD: return ComputeOverhead(adjusted, out);
    case T_PROF: return ComputeProfit(adjusted, out);
    case T_CTIN: return ComputeContingency(adjusted, out);
    default: {
        static const ParaParseStruct empty;
        out = empty;
        return out;
    }
    }
}

ParaParseStruct& CEstimateDoc::ComputeEstimateTotal(int adjusted, ParaParseStruct& out) const
{
    ParaParseStruct overhead, contingency, profit;
    const double ov = ComputeOverhead(adjusted, overhead).TotalTotalOnly;
    const double ct = ComputeContingency(adjusted, contingency).TotalTotalOnly;
    const double pr = ComputeProfit(adjusted, profit).TotalTotalOnly;
    ParaParseStruct base;
    AdjustTotal(m_costTotal, m_columnAdjustments, adjusted, base);
    double sum = SumOfColumns(base);
    out = base;
    sum = sum + ov;
    sum = sum + ct;
    sum = sum + pr;
    out.Qty = (m_markups.m_profit + 1.0) * m_markups.m_overhead + m_markups.m_profit;
    out.TotalTotalOnly = Round2(sum);
    return out;
}

double CEstimateDoc::GetTaxRate(int type) const
{
    switch (type) {
    case T_TAXM: return m_taxRates.m_rates[CTaxRates::Materials];
    case T_TAXL: return m_taxRates.m_rates[CTaxRates::Labor];
    case T_TAXE: return m_taxRates.m_rates[CTaxRates::Equipment];
    case T_TAXS: return m_taxRates.m_rates[CTaxRates::Subcontract];
    case T_TAXC: return m_taxRates.m_rates[CTaxRates::Contract];
    default: return 1.0;
    }
}

double CEstimateDoc::ComputeTax(int adjusted, int type) const
{
    ParaParseStruct base;
    AdjustTotal(m_costTotal, m_columnAdjustments, adjusted, base);
    ParaParseStruct total;
    const double E = ComputeEstimateTotal(adjusted, total).TotalTotalOnly;
    double rate = 1.0;
    double amount = 0;
    switch (type) {
    case T_TAXM: rate = GetTaxRate(type); amount = base.TotalMaterial; break;
    case T_TAXL: rate = GetTaxRate(type); amount = base.TotalLabor; break;
    case T_TAXE: rate = GetTaxRate(type); amount = base.TotalEquipment; break;
    case T_TAXS: rate = GetTaxRate(type); amount = base.TotalTotalOnly; break;
    case T_TAXC: rate = GetTaxRate(type); amount = E; break;
    case T_EGT: {
        rate = 100;
        double G = E;
        for (int t = T_TAXM; t <= T_TAXC; ++t) G = ComputeTax(adjusted, t) + G;
        amount = G;
        break;
    }
    default: break;
    }
    return Round2((rate * amount) * 0.01);
}
