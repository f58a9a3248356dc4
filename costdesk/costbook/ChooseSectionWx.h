// The Choose One Section dialog (1037): the pages of an index entry with their department names;
// "Turn to Page" gives the chosen page.
#pragma once

#include "costdesk/costbook/ChooseSection.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxListCtrl;
class wxListEvent;

enum ChooseSectionId : int { IDD_CHOOSE_SECTION = 1037, IDC_CHOOSE_SECTION_TEXT = 153, IDC_CHOOSE_SECTION_LIST = 1102 };

class CChooseSectionDlg : public CContextHelpDialog {
public:
    CChooseSectionDlg(wxWindow* parent, CChooseSectionRules& rules);

    int GetResult() const { return m_rules.GetResult(); }
    wxListCtrl* GetList() const { return m_list; }
    // "Turn to Page", or a double click on the list: ends with OK when a row is selected, else as
    // cancelled.
    void OnTurnToPage();
    // A double click: only with a row selected.
    void OnListActivated();

protected:
    void BuildLayout() override;
    bool OnInitDialog() override;

private:
    void UpdateOk();
    int SelectedRow() const;

    CChooseSectionRules& m_rules;
    wxListCtrl* m_list = nullptr;
};

// Runs the dialog; the chosen page, or -1.
int RunChooseSection(wxWindow* parent, CChooseSectionRules& rules);
