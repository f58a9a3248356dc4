/*
 * Shows the download options as a modal wx dialog over a DownloadOptionsDlg, which supplies the
 * texts and keeps the choice. Each button writes its choice into those rules and then ends the
 * modal loop; ShowDownloadOptions reads the choice from there, not from ShowModal's result. The
 * rules are held by reference, so they must outlive the window.
 */
#include "update/downloader/CommercialDlgWx.h"

#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

class DownloadOptionsWindow : public wxDialog {
public:
    DownloadOptionsWindow(wxWindow* parent, DownloadOptionsDlg& rules)
        : wxDialog(parent, IDD_DOWNLOAD_OPTIONS, DownloadOptionsDlg::kCaption), m_rules(rules)
    {
        // Resets the choice before a button can be pressed, so rules used for an earlier dialog do
        // not bring their old answer along.
        rules.OnInitDialog();
        auto* grid = new wxFlexGridSizer(3, 8, 12);
        grid->AddGrowableCol(0);
        // Fills the empty corner: the grid is filled row by row in three columns, and without this
        // cell the headings would move one column to the left.
        grid->AddSpacer(0);
        grid->Add(new wxStaticText(this, wxID_ANY, "Size ( kbytes )"), 0, wxALIGN_CENTER);
        grid->Add(new wxStaticText(this, wxID_ANY, "Est. Time ( minutes )"), 0, wxALIGN_CENTER);
        grid->Add(new wxStaticText(this, wxID_ANY, "All Components"), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(Field(IDC_OPTIONS_ALL_SIZE), 0, wxEXPAND);
        grid->Add(Field(IDC_OPTIONS_ALL_TIME), 0, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "Critical Components"), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(Field(IDC_OPTIONS_CRITICAL_SIZE), 0, wxEXPAND);
        grid->Add(Field(IDC_OPTIONS_CRITICAL_TIME), 0, wxEXPAND);
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        auto* all = Button(IDC_OPTIONS_ALL, "Download &All components");
        auto* critical = Button(IDC_OPTIONS_CRITICAL, "&Download only Critical components");
        // Uses wx's own cancel id. The rules have no tooltip under that id, so the one Button
        // looks up is empty and the next line sets the text again with IDC_OPTIONS_CANCEL.
        auto* cancel = Button(wxID_CANCEL, "&Cancel");
        cancel->SetToolTip(rules.ToolTipText(IDC_OPTIONS_CANCEL));
        for (wxButton* button : {all, critical, cancel}) buttons->Add(button, 0, wxEXPAND | wxBOTTOM, 6);
        // With 500 kilobytes for both choices the button is greyed out; with 500 and 200 it can be
        // pressed.
        critical->Enable(rules.IsCriticalEnabled());
        all->SetDefault();
        platform::ui::UseDialogKeys(*this);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(grid, 0, wxALL | wxEXPAND, 10);
        top->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
        SetSizerAndFit(top);
        all->SetFocus();
        // In each handler the choice is stored before EndModal, since the caller reads it as soon
        // as ShowModal returns.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.OnAll(); EndModal(wxID_OK); }, IDC_OPTIONS_ALL);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.OnCritical(); EndModal(wxID_OK); }, IDC_OPTIONS_CRITICAL);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.OnCancel(); EndModal(wxID_CANCEL); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { m_rules.OnCancel(); EndModal(wxID_CANCEL); });
        // Comes after the sizer has set the final size, on which the centred position depends.
        Centre();
    }

private:
    // The dialog is the control's parent and deletes it, so the pointer is not for the caller to
    // free; the same holds for Button.
    wxTextCtrl* Field(int id)
    {
        auto* field = new wxTextCtrl(this, id, m_rules.FieldText(id), wxDefaultPosition, wxDefaultSize,
                                     wxTE_READONLY | wxTE_RIGHT);
        field->SetToolTip(m_rules.ToolTipText(id));
        return field;
    }
    wxButton* Button(int id, const char* label)
    {
        auto* button = new wxButton(this, id, label);
        button->SetToolTip(m_rules.ToolTipText(id));
        return button;
    }

    DownloadOptionsDlg& m_rules;
};

}  // namespace

void NotifyRunWindowShown(wxDialog* dialog);

DownloadOptionsDlg::Choice ShowDownloadOptions(DownloadOptionsDlg& rules, wxWindow* parent)
{
    DownloadOptionsWindow window(parent, rules);
    // Queued rather than called, so it runs from the modal loop once ShowModal has started. The
    // reference to the local window stays valid because ShowModal does not return until the dialog
    // ends.
    window.CallAfter([&window] { NotifyRunWindowShown(&window); });
    window.ShowModal();
    return rules.GetChoice();
}
