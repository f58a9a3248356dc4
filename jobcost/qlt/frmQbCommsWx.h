// The communication-error dialog and the installation chooser on screen. The error dialog is laid
// out from its rules' control table (twips turned into pixels by the screen's resolution) each
// time it is shown; both windows only forward clicks to their rules.
#pragma once

#include "jobcost/qlt/frmQbComms.h"

#include <wx/dialog.h>

#include <vector>

class wxCheckBox;
class wxComboBox;

namespace qlt {

class frmMain;

class frmQbCommsWx : public wxDialog {
public:
    frmQbCommsWx(wxWindow* owner, frmQbComms& rules);
    // The window of a control of the table.
    wxWindow* ControlWindow(const std::string& name, int index = -1) const;
    // Places every control where the table says and colours the band.
    void LayOutFromTable();
    // Twips to pixels at ppi pixels per inch.
    static int TwipsToPixels(int64_t twips, int ppi);

private:
    void Clicked(void (frmQbComms::*click)());
    frmQbComms& m_rules;
    std::vector<wxWindow*> m_windows; // in the table's order
    wxWindow* m_band = nullptr;
};

class frmChooseQbExeWx : public wxDialog {
public:
    frmChooseQbExeWx(wxWindow* owner, frmChooseQbExe& rules);
    wxComboBox* cboQbInstallList = nullptr;
    wxCheckBox* chkRemember = nullptr;

private:
    void TakeControls();
    void Done(int answer);
    frmChooseQbExe& m_rules;
};

// Lets the rules show their windows: the error dialog owned by owner, the chooser without an
// owner, and (with main) the main window's status text while the package is being started.
void InstallQbCommsWindows(frmQbComms& rules, wxWindow* owner, frmMain* main);

} // namespace qlt
