// Scripted cost-line dialogs over their real rules, for tests that drive cost lines through them.
#pragma once

#include "costdesk/model/tests/CostTestDocs.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/ui/CostInfo.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
