// Documents and scripted dialogs for the cost-line tests.
#pragma once

#include "TestDoc.h"
#include "costdesk/model/CostDialogs.h"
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
    ~ListDoc() override { list.RemoveAll(true); }
    const CParagraphList* GetParagraphList() const override { return &list; }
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

class CostBookDoc : public ListDoc, public CCostBookDocument {
public:
    double GetCraftRate(const std::string& craft, int) const override
    {
        auto it = rates.find(craft);
        return it == rates.end() ? 0.0 : it->second;
    }
    // The nearest preceding paragraph with keys, stopping at a page marker.
    CMatrixIdList FindMaterialMatrixIds(const CParagraph* p) const override { return Find(p, true); }
    CMatrixIdList FindEquipmentMatrixIds(const CParagraph* p) const override { return Find(p, false); }
    std::map<std::string, double> rates;
    mutable int lookups = 0;

private:
    CMatrixIdList Find(const CParagraph* p, bool material) const
    {
        ++lookups;
        POSITION pos = list.FindIndexed(p);
        if (!pos) return CMatrixIdList();
        list.GetPrev(pos);
        while (pos) {
            const CParagraph* q = list.GetPrev(pos);
            if (q->GetType() == 1) break;
            if (const CParagraphAttributes* a = q->GetAttributes()) {
                const CMatrixIdList& keys = material ? a->GetMatKeys() : a->GetEqpKeys();
                if (!keys.IsEmpty()) return keys;
            }
        }
        return CMatrixIdList();
    }
};

class EstimateDoc : public ListDoc, public CEstimateDocument {
public:
    double materialFactor = 1.0, laborFactor = 1.0, equipmentFactor = 1.0, hoursFactor = 1.0, totalOnlyFactor = 1.0;
    std::vector<std::pair<std::string, double>> rateUpdates;

    int ApplyColumnAdjustments(ParaParseStruct& r, int rebuild) const override
    {
        r.UnitHours = r.UnitHours.GetValue() * hoursFactor;
        r.TotalHours = r.TotalHours.GetValue() * hoursFactor;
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
        if (rebuild) {
            r.UnitTotalOnly = r.UnitMaterial.GetValue() + r.UnitEquipment.GetValue() + r.UnitLabor.GetValue();
            r.TotalTotalOnly = r.TotalMaterial.GetValue() + r.TotalEquipment.GetValue() + r.TotalLabor.GetValue();
        }
        return 1;
    }
    void UpdateLaborRate(const std::string& craft, double rate) override { rateUpdates.emplace_back(craft, rate); }

    // ---- markups and taxes, as the estimate document figures them ----
    ParaParseStruct costTotal;
    double overheadRate = 0, profitRate = 0, contingencyValue = 0;
    int contingencyPercent = 1;
    double taxRates[5] = {0, 0, 0, 0, 0};

    void ApplyColumnAdjustmentsToLine(ParaParseStruct& r) const override
    {
        r.UnitHours = r.UnitHours.GetValue() * hoursFactor;
        r.TotalHours = r.TotalHours.GetValue() * hoursFactor;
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
    ParaParseStruct Base(int adjusted) const
    {
        ParaParseStruct c = costTotal;
        if (adjusted) ApplyColumnAdjustments(c, 0);
        return c;
    }
    static double B(const ParaParseStruct& c)
    {
        return c.TotalMaterial.GetValue() + c.TotalEquipment.GetValue() + c.TotalLabor.GetValue() +
               c.TotalTotalOnly.GetValue();
    }
    ParaParseStruct& ComputeOverhead(int adjusted, ParaParseStruct& out) const override
    {
        ParaParseStruct c = Base(adjusted);
        out = c;
        out.Qty = overheadRate;
        out.TotalTotalOnly = RoundDecimal(B(c) * overheadRate * 0.01, 2);
        return out;
    }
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
    ParaParseStruct& ComputeMarkup(int adjusted, int type, ParaParseStruct& out) const override
    {
        if (type == 23) return ComputeOverhead(adjusted, out);
        if (type == 24) return ComputeProfit(adjusted, out);
        if (type == 42) return ComputeContingency(adjusted, out);
        out.Clear();
        return out;
    }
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
    double GetTaxRate(int type) const override { return type >= 34 && type <= 38 ? taxRates[type - 34] : 1.0; }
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
            for (int t = 34; t <= 38; ++t) sum += ComputeTax(adjusted, t);
            return RoundDecimal(sum, 2);
        }
        default: return 0.0;
        }
    }
};

// ---- scripted dialogs ----

// The cost-information dialog: each showing runs the next script step on the dialog (which
// answers DoModal); with no step left it cancels.
struct CostInfoScript {
    using Step = std::function<int(CCostInfo&)>;
    std::deque<Step> steps;
    std::vector<int> typeCodes;
    std::vector<std::string> shownTitles, shownDescriptions;
    std::vector<uint32_t> shownExtras;
    std::vector<ParaParseStruct> shownRecords;
    std::vector<CAdjustmentSet> shownAdjustments;
};

class ScriptedCostInfo : public CCostInfo {
public:
    ScriptedCostInfo(int type, CostInfoScript& script) : CCostInfo(type), m_script(script) {}
    int DoModal() override
    {
        m_script.shownTitles.push_back(title);
        m_script.shownDescriptions.push_back(description);
        m_script.shownExtras.push_back(extra);
        m_script.shownRecords.push_back(GetShownCostData());
        m_script.shownAdjustments.push_back(GetAdjustments());
        if (m_script.steps.empty()) return 2;
        auto step = std::move(m_script.steps.front());
        m_script.steps.pop_front();
        return step(*this);
    }
    // OK with an edited record.
    void Ok(const ParaParseStruct& edited, const std::string& oldTitle, const std::string& oldDescription)
    {
        Accept(edited, oldTitle, oldDescription);
    }

private:
    CostInfoScript& m_script;
};

// OK, with the record changed by edit (title, description and extra as set by the step).
inline CostInfoScript::Step OkWith(std::function<void(ScriptedCostInfo&, ParaParseStruct&)> edit = nullptr)
{
    return [edit](CCostInfo& base) {
        auto& dlg = static_cast<ScriptedCostInfo&>(base);
        std::string oldTitle = dlg.title, oldDescription = dlg.description;
        ParaParseStruct r = dlg.GetDisplayedCostData();
        if (edit) edit(dlg, r);
        dlg.Ok(r, oldTitle, oldDescription);
        return 1;
    };
}

struct CostInfoScope {
    CostInfoScript script;
    CostInfoFactory previous;
    CostInfoScope()
    {
        previous = SetCostInfoFactory([this](int type) {
            script.typeCodes.push_back(type);
            return std::unique_ptr<CCostInfo>(new ScriptedCostInfo(type, script));
        });
    }
    ~CostInfoScope() { SetCostInfoFactory(previous); }
};

// "Choose One Cost:": presses the scripted button (or cancels with -1) and records the dialog.
struct ChooseCostScope {
    struct Shown {
        int resource;
        std::string headings[6];
        std::string title, section, description, unit;
        std::string captions[6];
        bool ranByItself;
    };
    std::deque<int> presses;
    std::vector<Shown> shown;
    ChooseCostFactory previous;

    class Dlg : public CChooseCostDlg {
    public:
        Dlg(int resource, ChooseCostScope& scope) : CChooseCostDlg(resource), m_scope(scope) {}
        ~Dlg() override
        {
            if (!m_recorded) Record(true);
        }
        int RunModal() override
        {
            Record(false);
            int press = m_scope.presses.empty() ? -1 : m_scope.presses.front();
            if (!m_scope.presses.empty()) m_scope.presses.pop_front();
            if (press < 0) return 2;
            Press(press);
            return 1;
        }

    private:
        void Record(bool byItself)
        {
            m_recorded = true;
            Shown s{GetResource(), {}, title, section, description, unit, {}, byItself};
            for (int i = 0; i < 6; ++i) {
                s.headings[i] = headings[i];
                s.captions[i] = GetCaption(i);
            }
            m_scope.shown.push_back(s);
        }
        ChooseCostScope& m_scope;
        bool m_recorded = false;
    };

    ChooseCostScope()
    {
        previous = SetChooseCostFactory(
            [this](int resource) { return std::unique_ptr<CChooseCostDlg>(new Dlg(resource, *this)); });
    }
    ~ChooseCostScope() { SetChooseCostFactory(previous); }
};

// The column editor: each showing runs the next step (which edits the dialog through its rules
// and answers 1 or 2); with no step left it cancels.
struct CostColumnsScope {
    using Step = std::function<int(CCostColumnsDlg&)>;
    std::deque<Step> steps;
    int showings = 0;
    CostColumnsFactory previous;

    class Dlg : public CCostColumnsDlg {
    public:
        Dlg(int resource, CostColumnsScope& scope) : CCostColumnsDlg(resource), m_scope(scope) {}
        int RunModal() override
        {
            ++m_scope.showings;
            if (m_scope.steps.empty()) return 2;
            auto step = std::move(m_scope.steps.front());
            m_scope.steps.pop_front();
            return step(*this);
        }

    private:
        CostColumnsScope& m_scope;
    };

    CostColumnsScope()
    {
        previous = SetCostColumnsFactory(
            [this](int resource) { return std::unique_ptr<CCostColumnsDlg>(new Dlg(resource, *this)); });
    }
    ~CostColumnsScope() { SetCostColumnsFactory(previous); }
};
