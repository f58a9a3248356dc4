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
    // OK then needs an existing file, or asks before an existing file is replaced.
    void SetChecks(bool mustExist, bool overwritePrompt)
    {
        m_mustExist = mustExist;
        m_overwritePrompt = overwritePrompt;
    }
    void OnFilterChanged(wxFileCtrlEvent& event);

private:
    // Ends the dialog with OK when the chosen path passes the checks.
    void AcceptPath();

    wxFileCtrl* m_files = nullptr;
    bool m_mustExist = false;
    bool m_overwritePrompt = false;
    wxString m_filter;
};
