// The option and job dialogs on screen: each shows its rules object (which the caller owns, fills
// before and reads after ShowModal) and forwards the user's edits and clicks to it.
#pragma once

#include "jobcost/qlt/frmAccountNames.h"
#include "jobcost/qlt/frmDetail.h"
#include "jobcost/qlt/frmEstimateNumber.h"
#include "jobcost/qlt/frmJobDialogs.h"
#include "jobcost/qlt/frmReportDialogs.h"

#include <wx/dialog.h>

#include <vector>

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxSizer;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace qlt {

// The light-yellow highlight of boxes that need the user's attention.
wxColour HighlightColour();

// Modal, fixed border, centred over its owner and carrying its icons. Cancel answers Esc and the
// close box; the rules decide when OK closes.
class QltDialogWx : public wxDialog {
public:
    QltDialogWx(wxWindow* owner, const char* title, QltDialogRules& rules);

protected:
    // The buttons at the right: OK, Cancel and Help (Help only with a context).
    wxSizer* ButtonColumn(const char* okCaption, const char* cancelCaption, bool help);
    // Fits, centres over the owner and loads nothing: the derived dialog has loaded its rules.
    void Finish(wxSizer* content);
    // Ends the dialog once the rules have hidden it.
    void EndIfHidden(bool accepted);
    virtual void OnOk() = 0;
    virtual void OnCancel() { m_rules.ClickCancel(); }

    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
    // False: the close box and system menu do nothing (only OK and Cancel close it).
    bool m_frameCloses = true;

private:
    void OnClose(wxCloseEvent& event);
    QltDialogRules& m_rules;
};

class frmCustomerWx : public QltDialogWx {
public:
    frmCustomerWx(wxWindow* owner, frmCustomer& rules);
    wxTextCtrl* boxes[9] = {};

private:
    void OnOk() override;
    frmCustomer& m_rules;
};

class frmJobNameWx : public QltDialogWx {
public:
    frmJobNameWx(wxWindow* owner, frmJobName& rules);
    wxTextCtrl* txtJobName = nullptr;

private:
    void OnOk() override;
    frmJobName& m_rules;
};

class frmMarkupWx : public QltDialogWx {
public:
    frmMarkupWx(wxWindow* owner, frmMarkup& rules);
    wxRadioButton* radMark[3] = {};
    wxRadioButton* radNone = nullptr; // hidden; on when no option is

private:
    void OnOk() override;
    frmMarkup& m_rules;
};

class frmEstimateNumberWx : public QltDialogWx {
public:
    frmEstimateNumberWx(wxWindow* owner, frmEstimateNumber& rules);
    wxTextCtrl* txtNumber = nullptr;
    wxTextCtrl* txtPrefix = nullptr;
    wxCheckBox* chkPrefix = nullptr;
    wxCheckBox* chkEstimateNumber = nullptr;
    wxRadioButton* radBeginning = nullptr;
    wxRadioButton* radEnd = nullptr;
    wxStaticText* labDefault = nullptr;

private:
    void OnOk() override;
    void Sync();
    frmEstimateNumber& m_rules;
    bool m_syncing = false;
};

class frmPrintSetupWx : public QltDialogWx {
public:
    frmPrintSetupWx(wxWindow* owner, frmPrintSetup& rules);
    wxRadioButton* optType[2] = {};
    wxRadioButton* optTitle[3] = {};
    wxTextCtrl* txtCustomTitle = nullptr;

private:
    void OnOk() override;
    void OnCancel() override;
    void Sync();
    frmPrintSetup& m_rules;
};

class frmCompanyInfoWx : public QltDialogWx {
public:
    frmCompanyInfoWx(wxWindow* owner, frmCompanyInfo& rules);
    wxTextCtrl* boxes[6] = {};
    wxStaticText* lblRequired = nullptr;

private:
    void OnOk() override;
    frmCompanyInfo& m_rules;
};

class frmZoomWx : public QltDialogWx {
public:
    frmZoomWx(wxWindow* owner, frmZoom& rules);
    wxComboBox* cboZoom = nullptr;

private:
    void OnOk() override;
    frmZoom& m_rules;
};

class frmDetailWx : public QltDialogWx {
public:
    frmDetailWx(wxWindow* owner, frmDetail& rules);
    wxRadioButton* options[frmDetail::kRows][3] = {};
    wxStaticBox* frames[frmDetail::kRows] = {};
    wxCheckBox* chkItemSubtotalsOnly = nullptr;
    wxCheckBox* chkOmitDescription = nullptr;
    wxStaticText* lblOmitCostsMessage = nullptr;

private:
    void OnOk() override;
    void Sync();
    void Highlight(int row);
    void FocusRow(int row);
    frmDetail& m_rules;
};

class frmAccountNamesWx : public QltDialogWx {
public:
    // main gives the program state and the commands the check box reaches; null in a dialog
    // shown without a main window.
    frmAccountNamesWx(wxWindow* owner, frmAccountNames& rules, frmMain* main);
    wxTextCtrl* boxes[frmAccountNames::kNames] = {};
    wxCheckBox* chkUseQbXml = nullptr;

private:
    void OnOk() override;
    void OnActivate(wxActivateEvent& event);
    void Sync();
    void TakeTexts();
    frmAccountNames& m_rules;
};

} // namespace qlt
