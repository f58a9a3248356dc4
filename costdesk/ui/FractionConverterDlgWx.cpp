/*
 * Lays out the converter dialog and keeps its read-only decimal edit in step with the fraction
 * edit. Each text change parses the fraction edit and writes the formatted value, or the error
 * text, into the other edit, so there is no convert button.
 */
#include "costdesk/ui/FractionConverterDlgWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/NumericEntryWx.h"
#include "costdesk/ui/FractionConverter.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CFractionConverterDialog::CFractionConverterDialog(wxWindow* parent)
    : CContextHelpDialog(kFractionConverterDialog, parent)
{
}

void CFractionConverterDialog::BuildLayout()
{
    SetTitle("Foot-Inch Fraction Converter");
    // Set before the controls are created, so that they inherit it and are measured with it.
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma"));
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* help = new wxStaticText(this, wxID_ANY,
                                  "Enter the fractional amount to convert; its decimal equivalent appears in the "
                                  "Decimal field. The foot (') and inch (\") marks may be used, for example "
                                  "5' 4 2/3\" for five feet four and two-thirds inches.");
    // Wrapped before the sizer is fitted; otherwise the dialog would be as wide as the unbroken
    // text.
    help->Wrap(300);
    top->Add(help, 0, wxALL, 8);
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    grid->Add(new wxStaticText(this, wxID_ANY, "Fraction"), 0, wxALIGN_CENTER_VERTICAL);
    m_fraction = new wxTextCtrl(this, kFractionEdit, "");
    grid->Add(m_fraction, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Decimal"), 0, wxALIGN_CENTER_VERTICAL);
    m_decimal = new wxTextCtrl(this, kDecimalEdit, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(m_decimal, 1, wxEXPAND);
    grid->AddGrowableCol(1);
    top->Add(grid, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    top->Add(new wxButton(this, kIdOk, "&OK"), 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizerAndFit(top);
    // Bound last, when both edits exist, because the handler writes to m_decimal.
    m_fraction->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFractionChanged(); });
}

void CFractionConverterDialog::OnFractionChanged()
{
    double value = 0;
    HRESULT hr = GetWindowNumber(m_fraction, value);
    // ChangeValue, unlike SetValue, sends no text event of its own.
    m_decimal->ChangeValue(AnsiToWx(DecimalTextOf(hr, value)));
}
