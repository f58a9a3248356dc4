/*
 * Shows a wxFileCtrl with OK and Cancel buttons and decides when a chosen path may close the
 * dialog. Activating a file and pressing OK both lead to AcceptPath, which applies the checks set
 * through SetChecks. A change of filter goes through NameForFilter and may rewrite the typed name.
 */
#include "costdesk/ui/NewFileDialogWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/NewFileDialog.h"

#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <wx/filectrl.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/sizer.h>

CNewFileDialog::CNewFileDialog(wxWindow* parent, const wxString& title, const wxString& folder, const wxString& name,
                               const wxString& filter, long style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(640, 480), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_filter(filter)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_files = new wxFileCtrl(this, wxID_ANY, folder, name, filter, style);
    top->Add(m_files, 1, wxEXPAND | wxALL, 6);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    SetSizer(top);
    // Enter in the file chooser opens the folder or takes the file it names.
    platform::ui::MarkUsesEnter(*m_files);
    platform::ui::UseDialogKeys(*this);
    m_files->Bind(wxEVT_FILECTRL_FILTERCHANGED, &CNewFileDialog::OnFilterChanged, this);
    m_files->Bind(wxEVT_FILECTRL_FILEACTIVATED, [this](wxFileCtrlEvent&) { AcceptPath(); });
    // The handler does not skip the event, so wxDialog's own OK handling does not close the dialog
    // before AcceptPath has agreed.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AcceptPath(); }, wxID_OK);
}

void CNewFileDialog::AcceptPath()
{
    const wxString path = m_files->GetPath();
    // With no name or with a folder there is no file to return, so the dialog stays open.
    if (path.empty() || wxDirExists(path))
        return;
    const std::string shown = WxToAnsi(wxFileName(path).GetFullName());
    // The boxes carry the program's name, as its other boxes do.
    if (m_mustExist && !wxFileExists(path)) {
        platform::ui::MessageBox(shown + "\nFile not found.\nPlease verify the correct file name was given.",
                                 std::string(), platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
        return;
    }
    // An answer other than Yes returns to the dialog with the name still there to edit.
    if (m_overwritePrompt && wxFileExists(path) &&
        platform::ui::MessageBox(shown + " already exists.\nDo you want to replace it?", std::string(),
                                 platform::ui::MB_YESNO | platform::ui::MB_ICONWARNING) != platform::ui::IDYES)
        return;
    EndModal(wxID_OK);
}

void CNewFileDialog::OnFilterChanged(wxFileCtrlEvent& event)
{
    const std::string name = WxToAnsi(m_files->GetFilename());
    // wx counts filters from 0 and NameForFilter from 1.
    const std::string shown =
        NameForFilter(WxToAnsi(m_filter), static_cast<DWORD>(event.GetFilterIndex() + 1), name);
    // Names that NameForFilter leaves alone are not written back to the control.
    if (shown != name)
        m_files->SetFilename(AnsiToWx(shown));
}
