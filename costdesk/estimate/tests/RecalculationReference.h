// The estimate's recalculation made the plain way, for tests that hold the document's own to it:
// each cost line's figures copied into a record of their own (CopyCostAmounts) and the sums added
// up in records (AccumulateAmounts), the generated lines set as the document sets them.
#pragma once

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/model/CostParagraph.h"

#include <set>
#include <string>

// Walks the paragraphs once from the head, so a generated line sees just the cost lines above it.
// Returns TRUE at the end of the list and FALSE at the first paragraph type the switch doesn't
// name. It writes to doc itself: line costs, hidden flags and m_costTotal.
inline BOOL ReferenceRecalculate(CEstimateDoc& doc)
{
    enum : int {
        T_TXT = 0, T_PAGE = 1, T_HDR1 = 2, T_SUBHEAD = 3, T_SMKR = 22, T_OVHD = 23, T_PROF = 24, T_AUTO = 25,
        T_ECST = 26, T_ETTL = 27, T_ELST = 28, T_DIVD = 29, T_ETMM = 30, T_ETTO = 31, T_LINE = 32, T_SUBT = 33,
        T_TAXM = 34, T_TAXL = 35, T_TAXE = 36, T_TAXS = 37, T_TAXC = 38, T_EGT = 39, T_CTIN = 42,
    };
    std::set<std::string> crafts;
    // The first cost line of each craft has its own labor rate applied again.
    auto refresh = [&](CParagraph* p) {
        if (p->GetType() != T_ECST || !p->GetCostRecord()) return;
        const std::string craft = p->GetCostRecord()->CraftCode;
        if (!crafts.insert(craft).second) return;
        static_cast<CParagraphPT_ESTCOST*>(p)->ApplyCraftRate(craft, p->GetCostRecord()->LaborRate);
    };
    // A running total whose CraftCode and Unit are fetched late: texts points at the record of the
    // last line added, and Get copies the two from it once, then drops the pointer. The amounts in
    // sum are current without Get; the two texts are not.
    struct Sum {
        ParaParseStruct sum;
        const ParaParseStruct* texts = nullptr;
        ParaParseStruct& Get()
        {
            if (texts) {
                sum.CraftCode = texts->CraftCode;
                sum.Unit = texts->Unit;
                texts = nullptr;
            }
            return sum;
        }
    };
    CParagraphDoc::SuspendUpdatesScope suspend(doc);
    Sum S, N, T, A;
    ParaParseStruct costs;
    double R = 0;
    bool taxShown = false;
    for (POSITION pos = doc.GetParagraphs().GetHeadPosition(); pos;) {
        CParagraph* p = doc.GetParagraphs().GetNext(pos);
        switch (p->GetType()) {
        case T_TXT:
        case T_PAGE:
        case T_HDR1:
        case T_SUBHEAD:
        case T_DIVD: break;
        case T_ECST: {
            refresh(p);
            p->CopyCostAmounts(costs);
            // A cost line counts three times: since the last marker (S), overall (A), and in
            // either the total-only sum T or the rest N.
            for (Sum* sum : {&S, &A, costs.IsTotalOnly() ? &T : &N}) {
                sum->sum.AccumulateAmounts(costs);
                sum->texts = p->GetCostRecord();
            }
            // R decides further down whether generated lines show: at zero they are hidden.
            R = T.sum.TotalTotalOnly + N.sum.TotalTotalOnly;
            break;
        }
        case T_SMKR:
            // The marker takes S before it is cleared, and clearing texts too keeps the next
            // marker from inheriting this group's craft and unit.
            p->SetCosts(&S.Get(), 0);
            S.sum.Clear();
            S.texts = nullptr;
            break;
        case T_ETMM:
            p->SetCosts(&N.Get(), 0);
            p->SetHidden(N.sum.TotalTotalOnly == 0);
            break;
        case T_ETTO:
            p->SetCosts(&T.Get(), 0);
            p->SetHidden(T.sum.TotalTotalOnly == 0);
            break;
        case T_SUBT:
            // A is rebuilt here from N, with the two total-only amounts taken from T. Its texts
            // pointer is cleared, or Get would overwrite the craft and unit just copied from N.
            A.sum = N.Get();
            A.texts = nullptr;
            A.sum.UnitTotalOnly = T.sum.UnitTotalOnly;
            A.sum.TotalTotalOnly = T.sum.TotalTotalOnly;
            doc.m_costTotal = A.Get();
            p->SetCosts(&A.Get(), 0);
            p->SetHidden(R == 0);
            break;
        case T_OVHD:
        case T_PROF:
        case T_CTIN: {
            ParaParseStruct record;
            doc.ComputeMarkup(0, p->GetType(), record);
            p->SetHidden(R == 0 || record.Qty == 0);
            break;
        }
        case T_ETTL:
            p->SetCosts(&A.Get(), 0);
            p->SetHidden(R == 0);
            break;
        case T_AUTO:
        case T_ELST:
        case T_LINE: p->SetHidden(R == 0); break;
        case T_TAXM:
        case T_TAXL:
        case T_TAXE:
        case T_TAXS:
        case T_TAXC: {
            const bool hidden = doc.GetTaxRate(p->GetType()) == 0 || R == 0;
            p->SetHidden(hidden);
            // Latches once a tax line is shown; T_EGT below depends on it, so the tax lines must
            // come first.
            if (!hidden) taxShown = true;
            break;
        }
        case T_EGT: p->SetHidden(!taxShown); break;
        // The sums stop here, but the cost lines still to come get their craft rates applied. The
        // set carries on, so a craft met earlier is not applied again.
        default:
            while (pos) refresh(doc.GetParagraphs().GetNext(pos));
            return FALSE;
        }
    }
    return TRUE;
}
