// The "Tip of the Day" dialog (rules in TipOfDay.h).
#pragma once

#include "costdesk/app/TipOfDay.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class CEstimatorApp;

class CTipOfDayDlg : public CContextHelpDialog {
public:
    enum : int { kShowMe = 218, kShowAtStartup = 212, kNextTip = 216, kTipText = 211 };

    CTipOfDayDlg(wxWindow* parent, CTipOfDay& rules, std::string tipsPath);

    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    void ShowRules();
    void OnEnd(wxCommandEvent& event);

    CTipOfDay& m_rules;
    std::string m_tipsPath;
    wxButton* m_showMe = nullptr;
    wxCheckBox* m_showAtStartup = nullptr;
    wxStaticText* m_text = nullptr;
};

// Runs the dialog on the application's settings (start-up choice, current tip) and commands;
// forced from the Help menu, otherwise only when tips are to be shown at start-up.
void RunTipOfDayDialog(wxWindow* parent, CEstimatorApp& app, bool force);
