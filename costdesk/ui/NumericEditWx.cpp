#include "costdesk/ui/NumericEditWx.h"

#include "costdesk/ui/NumericEdit.h"

#include <wx/utils.h>

CNumericEdit::CNumericEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style)
{
    Bind(wxEVT_TEXT, &CNumericEdit::OnTextChanged, this);
}

void CNumericEdit::OnTextChanged(wxCommandEvent& event)
{
    // Digits are ASCII, so the UTF-8 form filters the same as the stored text would.
    const NumericEditResult result = FilterNumericEditText(GetValue().utf8_string());
    if (result.corrected) {
        wxBell();
        ChangeValue(wxString::FromUTF8(result.text)); // sends no second wxEVT_TEXT
        SetInsertionPointEnd();
        ShowPosition(GetLastPosition());
    }
    m_complete = result.complete;
    if (m_complete)
        event.Skip(); // the parent sees the event only for a complete value
}
