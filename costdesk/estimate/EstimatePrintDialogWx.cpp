/*
 * Shows the rules of an estimate print dialog in a wxWidgets window and carries the user's choices
 * back to them. DoModal builds the window around its own rules object; BuildLayout must have made
 * the controls before OnInitDialog fills them from the rules. A format choice goes to the rules at
 * once, the page range only on OK. The rules then act on both, and their result is turned into the
 * window's end code and back.
 */
#include "costdesk/estimate/EstimatePrintDialogWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmndata.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
constexpr int IDC_FROM_PAGE = 1152;
constexpr int IDC_TO_PAGE = 1153;
} // namespace

CEstimatePrintWindow::CEstimatePrintWindow(wxWindow* parent, CEstimatePrintDialog& rules)
    : CContextHelpDialog(CEstimatePrintDialog::IDD, parent), m_rules(rules)
{
}

void CEstimatePrintWindow::BuildLayout()
{
    SetTitle("Print");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* printer = new wxStaticText(this, IDC_PRINTER_NAME, wxString::FromUTF8(m_rules.PrinterText()));
    printer->Wrap(360);
    top->Add(printer, 0, wxALL, 10);

    auto* range = new wxStaticBoxSizer(wxHORIZONTAL, this, "Print range");
    range->Add(new wxStaticText(range->GetStaticBox(), wxID_ANY, "&From:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_from = new wxSpinCtrl(range->GetStaticBox(), IDC_FROM_PAGE);
    range->Add(m_from, 0, wxRIGHT, 10);
    range->Add(new wxStaticText(range->GetStaticBox(), wxID_ANY, "&To:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_to = new wxSpinCtrl(range->GetStaticBox(), IDC_TO_PAGE);
    range->Add(m_to, 0);
    top->Add(range, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

    auto* format = new wxStaticBoxSizer(wxVERTICAL, this, "Format");
    wxWindow* box = format->GetStaticBox();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(box, wxID_ANY, "Fo&rmat:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    // Listed in the rules' order, each item carrying its format's position.
    m_formats = new wxComboBox(box, CEstimatePrintDialog::IDC_FORMAT, wxEmptyString, wxDefaultPosition,
                               wxSize(220, -1), 0, nullptr, wxCB_READONLY | wxCB_DROPDOWN);
    row->Add(m_formats, 1, wxRIGHT, 8);
    m_settings = new wxButton(box, CEstimatePrintDialog::IDC_SETTINGS, "S&ettings");
    row->Add(m_settings, 0);
    format->Add(row, 0, wxALL | wxEXPAND, 6);
    auto* doubleSpace = new wxCheckBox(box, CEstimatePrintDialog::IDC_DOUBLE_SPACE, "Print Double Spaces w/Unit Costs");
    // Disabled and hidden, so the user cannot reach the box; nothing here reads it.
    doubleSpace->Disable();
    doubleSpace->Hide();
    format->Add(doubleSpace, 0, wxALL, 6);
    top->Add(format, 0, wxALL | wxEXPAND, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, kIdOk, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, kIdCancel, "Cancel"), 0);
    top->Add(buttons, 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(top);

    m_formats->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnFormatChosen(); });
    m_settings->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.OnSettings(); });
    // This handler does not skip the event, so wxDialog's own OK handling does not run and the
    // window ends with the code OnOK picks.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, kIdOk);
}

bool CEstimatePrintWindow::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    m_rules.OnInitDialog();
    // The upper limit never falls below the lower one: minPage 1 with maxPage 0 gives 1 to 1. The
    // range is set before the values because a spin control starts at 0 to 100 and would cut page
    // 150.
    const int last = std::max(m_rules.maxPage, m_rules.minPage);
    for (wxSpinCtrl* page : {m_from, m_to}) page->SetRange(m_rules.minPage, last);
    m_from->SetValue(m_rules.fromPage);
    m_to->SetValue(std::max(m_rules.toPage, m_rules.fromPage));
    // Appended in the rules' order to an unsorted list, so a combo box index is also an index into
    // GetItems.
    for (const CEstimatePrintDialog::Item& item : m_rules.GetItems()) m_formats->Append(AnsiToWx(item.text));
    m_formats->SetSelection(m_rules.GetSelection());
    m_settings->Enable(m_rules.IsSettingsEnabled());
    if (GetParent()) CentreOnParent();
    return true;
}

void CEstimatePrintWindow::OnFormatChosen()
{
    m_rules.Select(m_formats->GetSelection());
    m_settings->Enable(m_rules.IsSettingsEnabled());
}

void CEstimatePrintWindow::OnOK()
{
    m_rules.fromPage = m_from->GetValue();
    m_rules.toPage = m_to->GetValue();
    const int code = m_rules.OnOK();
    // A code other than IDOK, such as 0 after an add-in format, becomes 0. EndModal is valid only
    // during a modal run; otherwise the code is just stored.
    const int ended = code == platform::ui::IDOK ? kIdOk : 0;
    if (IsModal())
        EndModal(ended);
    else
        SetReturnCode(ended);
}

int CEstimatePrintDialogWx::DoModal()
{
    CEstimatePrintWindow window(m_parent, *this);
    return window.DoModal() == kIdOk ? platform::ui::IDOK : 0;
}
