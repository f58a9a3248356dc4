/*
 * Shows a web address in a small modal dialog, cut to its first 100 characters.
 */
#include "costdesk/app/ShowMeUrlDialogWx.h"

#include "costdesk/ui/ContextHelp.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
// The address control takes at most this many characters.
constexpr size_t kMaxUrlChars = 100;
} // namespace

void CShowMeUrlDialog::BuildLayout()
{
    SetTitle("ShowMe Tutorial");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, "You can view this ShowMe Tutorial at this webpage location:"), 0,
             wxALL, 10);
    // Stays empty until OnInitDialog puts the address in.
    top->Add(new wxStaticText(this, kUrlText, ""), 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    top->Add(new wxButton(this, kIdOk, "OK"), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    SetSizerAndFit(top);
}

bool CShowMeUrlDialog::OnInitDialog()
{
    if (!CContextHelpDialog::OnInitDialog())
        return false;
    // An address is ASCII, so it needs no conversion.
    FindWindow(kUrlText)->SetLabel(wxString::FromUTF8(m_url.substr(0, kMaxUrlChars)));
    // The layout was fitted around an empty label, so the dialog is sized again now that the
    // address is in it.
    GetSizer()->Fit(this);
    return true;
}

void ShowShowMeUrl(const std::string& url)
{
    CShowMeUrlDialog dialog(nullptr);
    // Has to be set before OnInitDialog runs, which copies it into the label.
    dialog.m_url = url;
    dialog.DoModal();
}
