/*
 * Shows the rows of a CChooseSectionRules in a two-column list and lets the user pick one. The
 * caller fills the rules first, because OnInitDialog reads the prompt and the rows from them once.
 * Selection changes go through UpdateOk to the default button; that button or an activated row
 * ends in OnTurnToPage, which stores the choice in the rules. RunChooseSection then reads the page
 * back from the same object.
 */
#include "costdesk/costbook/ChooseSectionWx.h"

#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CChooseSectionDlg::CChooseSectionDlg(wxWindow* parent, CChooseSectionRules& rules)
    : CContextHelpDialog(IDD_CHOOSE_SECTION, parent), m_rules(rules)
{
}

void CChooseSectionDlg::BuildLayout()
{
    SetTitle("Choose One Section");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, IDC_CHOOSE_SECTION_TEXT, CChooseSectionRules::kPrompt), 0, wxALL | wxEXPAND, 8);
    m_list = new wxListCtrl(this, IDC_CHOOSE_SECTION_LIST, wxDefaultPosition, FromDIP(wxSize(300, 160)),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    top->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, kIdOk, "Turn to Page");
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, kIdCancel, "&Cancel"));
    top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizerAndFit(top);

    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTurnToPage(); });
    // wxWidgets raises this event for Enter on a row as well as for a double click.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnListActivated(); });
    platform::ui::MarkUsesEnter(*m_list);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateOk(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateOk(); });
}

bool CChooseSectionDlg::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    if (wxWindow* text = FindWindow(IDC_CHOOSE_SECTION_TEXT))
        text->SetLabel(wxString::FromUTF8(m_rules.GetPromptText().c_str()));
    m_list->DeleteAllColumns();
    m_list->InsertColumn(0, "Department");
    m_list->InsertColumn(1, "Page #");
    const auto& rows = m_rules.GetRows();
    // Each row at its own index, so the pages show in the order given.
    for (size_t i = 0; i < rows.size(); ++i) {
        const long item = m_list->InsertItem(static_cast<long>(i), wxString::FromUTF8(rows[i].name.c_str()));
        m_list->SetItem(item, 1, wxString::Format("%d", static_cast<int>(rows[i].page)));
        // The row index travels as item data, so SelectedRow can hand Choose an index into the
        // rules' rows.
        m_list->SetItemData(item, static_cast<long>(i));
    }
    m_list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    m_list->SetColumnWidth(1, 2 * m_list->GetTextExtent("Page #").GetWidth());
    // No row is selected yet, so the button starts out disabled.
    UpdateOk();
    Layout();
    Fit();
    if (GetParent()) CentreOnParent();
    return true;
}

int CChooseSectionDlg::SelectedRow() const
{
    const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return item < 0 ? -1 : static_cast<int>(m_list->GetItemData(item));
}

void CChooseSectionDlg::UpdateOk()
{
    if (wxWindow* ok = FindWindow(kIdOk)) ok->Enable(CChooseSectionRules::IsOkEnabled(m_list->GetSelectedItemCount()));
}

void CChooseSectionDlg::OnTurnToPage()
{
    const bool chosen = m_rules.Choose(SelectedRow());
    // EndModal may only be called on a dialog that is shown modally; otherwise just the result of
    // Choose is kept.
    if (IsModal()) EndModal(chosen ? kIdOk : kIdCancel);
}

void CChooseSectionDlg::OnListActivated()
{
    if (m_list->GetSelectedItemCount() > 0) OnTurnToPage();
}

int RunChooseSection(wxWindow* parent, CChooseSectionRules& rules)
{
    CChooseSectionDlg dialog(parent, rules);
    const int result = dialog.DoModal();
    // Cancel does not go through Choose, so the rules may still hold a page from an earlier run;
    // the dialog's answer decides.
    return result == kIdOk ? rules.GetResult() : -1;
}
