// The "Enter Estimate Page" dialog window: a page field checked by CGoToEstimatePageDlg's rule
// when OK is pressed; an out-of-range page is replaced by the page count, selected, and the
// dialog stays open.
#pragma once

#include "costdesk/estimate/EstimateView.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <functional>

class wxTextCtrl;

class CGoToEstimatePageDlgWx : public CContextHelpDialog {
public:
    CGoToEstimatePageDlgWx(wxWindow* parent, CGoToEstimatePageDlg& rules);

    wxTextCtrl* GetEdit() const { return m_edit; }
    // OK with the field's text: true when the dialog may close with the page taken.
    bool TryAccept();

protected:
    void BuildLayout() override;
    bool OnInitDialog() override;

private:
    void OnOK(wxCommandEvent& event);

    CGoToEstimatePageDlg& m_rules;
    wxTextCtrl* m_edit = nullptr;
};

// Makes the window the go-to-page dialog of estimate views; the parent is asked for when the
// dialog opens.
void InstallGoToPageDlgWx(std::function<wxWindow*()> parent);
