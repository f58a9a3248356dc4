// The ZIP-code field as a wx text control (rules in NumericEdit.h).
#pragma once

#include <wx/textctrl.h>

class CNumericEdit : public wxTextCtrl {
public:
    CNumericEdit(wxWindow* parent, wxWindowID id, const wxString& value = {},
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    // Five digits that needed no correction.
    bool IsComplete() const { return m_complete; }

private:
    // Corrects the text; lets the change reach the parent only when the field is complete.
    void OnTextChanged(wxCommandEvent& event);

    bool m_complete = false;
};
