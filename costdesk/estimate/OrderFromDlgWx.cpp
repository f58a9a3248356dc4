/*
 * Shows the vendor choice as a modal wx dialog and leaves the decisions to COrderFromDlg. DoModal
 * puts a COrderFromWindow on the stack that refers back to the same object, so the chosen target
 * is still there after the window is gone. Events in the list go to the rules first, and the OK
 * button then follows IsOkEnabled.
 */
#include "costdesk/estimate/OrderFromDlgWx.h"

#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

COrderFromWindow::COrderFromWindow(wxWindow* parent, COrderFromDlg& rules)
    : CContextHelpDialog(COrderFromDlg::IDD, parent), m_rules(rules)
{
}

void COrderFromWindow::BuildLayout()
{
    SetTitle("Order From...");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY,
                              "The current estimate contains items which can be ordered from multiple vendors.\n\n"
                              "Please select the vendor you wish to order from..."),
             0, wxALL, 10);
    m_vendors = new wxListBox(this, COrderFromDlg::IDC_VENDORS, wxDefaultPosition, wxSize(-1, 120));
    top->Add(m_vendors, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto* ok = new wxButton(this, kIdOk, "&OK");
    ok->SetDefault();
    row->Add(ok, 0, wxRIGHT, 8);
    row->Add(new wxButton(this, kIdCancel, "&Cancel"), 0);
    top->Add(row, 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(top);

    m_vendors->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        m_rules.OnSelChange();
        FindWindow(kIdOk)->Enable(m_rules.IsOkEnabled());
    });
    platform::ui::MarkUsesEnter(*m_vendors);
    m_vendors->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        // A double-click counts as a selection, which lets it pass the IsOkEnabled check in
        // Choose.
        m_rules.OnSelChange();
        Choose();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(); }, kIdOk);
}

bool COrderFromWindow::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    m_rules.OnInitDialog();
    // Appended in entry order to an unsorted list box, so a row number is also the index that OnOK
    // expects.
    for (const COrderFromDlg::Entry& entry : m_rules.GetEntries()) m_vendors->Append(AnsiToWx(entry.text));
    FindWindow(kIdOk)->Enable(m_rules.IsOkEnabled());
    if (GetParent()) CentreOnParent();
    return true;
}

void COrderFromWindow::Choose()
{
    if (!m_rules.IsOkEnabled()) return;
    m_rules.OnOK(m_vendors->GetSelection());
    // EndModal is valid only while a modal loop runs; otherwise just the result is recorded.
    if (IsModal())
        EndModal(kIdOk);
    else
        SetReturnCode(kIdOk);
}

int COrderFromDlgWx::DoModal()
{
    COrderFromWindow window(m_parent, *this);
    return window.DoModal() == kIdOk ? 1 : 2;
}

void InstallWxOrderDialogs(wxWindow* parent)
{
    // Both factories keep the raw parent pointer, so the parent must outlive their use.
    SetOrderFromDlgFactory([parent] { return std::make_unique<COrderFromDlgWx>(parent); });
    SetEstimatePrintDialogFactory([parent](bool printSetupOnly, uint32_t flags) {
        return std::make_unique<CEstimatePrintDialogWx>(parent, printSetupOnly, flags);
    });
}
