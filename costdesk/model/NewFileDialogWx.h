// The program's file dialog: a wxFileCtrl whose typed name follows the chosen filter
// (NewFileDialog.h).
#pragma once

#include <wx/dialog.h>
#include <wx/filectrl.h>

class CNewFileDialog : public wxDialog {
public:
    // filter is the wx wildcard ("text|pattern|..."); style wxFC_OPEN or wxFC_SAVE.
    CNewFileDialog(wxWindow* parent, const wxString& title, const wxString& folder, const wxString& name,
                   const wxString& filter, long style);

    wxFileCtrl* FileCtrl() const { return m_files; }
    void OnFilterChanged(wxFileCtrlEvent& event);

private:
    wxFileCtrl* m_files = nullptr;
    wxString m_filter;
};
