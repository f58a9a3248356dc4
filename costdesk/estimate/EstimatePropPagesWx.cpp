/*
 * Builds the estimate's property pages and, for column adjustments and markup, moves values
 * between the controls and the page's record. Such a page fills its controls in OnInitDialog,
 * after BuildLayout has made them, and OnApply reads them back; a refused value gives a message,
 * puts the focus on its field and makes OnApply return false. The column page works through
 * m_fields, which holds the percentages between controls and record and is also updated whenever a
 * field loses the focus. The tax, author and location pages only show controls and store nothing.
 */
#include "costdesk/estimate/EstimatePropPagesWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "platform/ui/ui.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

// These macros tie each class name to a way of creating the page, so a page can be made from its
// name alone; a new page needs its line here and an entry in EstimatePropertyPageClasses.
IMPLEMENT_DYNCREATE(CEstimateColAdjPropPage, CObject)
IMPLEMENT_DYNCREATE(CMarkupPropPage, CObject)
IMPLEMENT_DYNCREATE(CEstimateTaxPropPage, CObject)
IMPLEMENT_DYNCREATE(CEstPropPageAuthor, CObject)
IMPLEMENT_DYNCREATE(CEstPropPageCosts, CObject)

const std::vector<const CRuntimeClass*>& EstimatePropertyPageClasses()
{
    static const std::vector<const CRuntimeClass*> classes = {
        RUNTIME_CLASS(CEstimateColAdjPropPage), RUNTIME_CLASS(CMarkupPropPage), RUNTIME_CLASS(CEstimateTaxPropPage),
        RUNTIME_CLASS(CEstPropPageAuthor), RUNTIME_CLASS(CEstPropPageCosts)};
    return classes;
}

namespace {

// Adds one label and field pair, filling a row of the two-column grid. The page, as parent window,
// owns both controls, so callers may keep the returned pointer but must not delete it.
wxTextCtrl* AddPageField(wxWindow* page, wxFlexGridSizer* grid, const char* label, int id)
{
    grid->Add(new wxStaticText(page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(page, id, "", wxDefaultPosition, wxSize(90, -1));
    grid->Add(edit);
    return edit;
}

// Expects failure.control to be a window id. An id with no window on the page still gets the
// message, and the focus then stays where it is.
void RefusePageField(wxWindow& page, const FieldFailure& failure)
{
    platform::ui::MessageBox(failure.message, {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    if (wxWindow* field = page.FindWindow(failure.control)) field->SetFocus();
}

// Indexed like m_edits, the labels and the texts of CColumnPercentFields: equipment, labor, hours,
// material, total only. All of them must change together.
constexpr int kPageIds[5] = {IDC_PAGE_PERCENT_EQUIPMENT, IDC_PAGE_PERCENT_LABOR, IDC_PAGE_PERCENT_HOURS,
                             IDC_PAGE_PERCENT_MATERIAL, IDC_PAGE_PERCENT_TOTAL_ONLY};

} // namespace

// ---- column adjustments ----

CEstimateColAdjPropPage::CEstimateColAdjPropPage() : CContextSensitiveHelpPropertyPage(IDD_PROP_COLUMN_ADJUSTMENTS, 0) {}

void CEstimateColAdjPropPage::BuildLayout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    const char* labels[5] = {"&Equipment Cost Column:", "Labor &Cost Column:", "&Labor Hours Column:",
                             "&Material Cost Column:", "&Total Only Cost Column:"};
    // The order of creation sets both the rows and the tab order: material, labor cost, labor
    // hours, equipment, total only. The index i still names the field's fixed slot, so the display
    // order can change without moving data.
    for (int i : {3, 1, 2, 0, 4}) {
        m_edits[i] = AddPageField(this, grid, labels[i], kPageIds[i]);
        // The event is skipped so that the control finishes its own focus handling. The work waits
        // for CallAfter because Read may open a message box and move the focus, which must not
        // happen in the middle of a focus change.
        m_edits[i]->Bind(wxEVT_KILL_FOCUS, [this, i](wxFocusEvent& event) {
            event.Skip();
            CallAfter([this, i] { OnFieldLeft(i); });
        });
    }
    top->Add(grid, 0, wxALL, 10);
    m_note = new wxStaticText(this, IDC_LABOR_NOTE,
                              "Note: Differing percentages for Labor Hours and Cost result in different labor rates.");
    const COLORREF colour = ModelServices().GetColor(10);
    m_note->SetForegroundColour(wxColour(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    m_note->Wrap(320);
    top->Add(m_note, 0, wxLEFT | wxRIGHT, 10);
    m_display = new wxCheckBox(this, IDC_DISPLAY_ADJUSTMENTS, "Display Percentage Adjustments");
    m_totalsOnly = new wxCheckBox(this, IDC_SHOW_TOTALS_ONLY, "Show Totals Only");
    top->Add(m_display, 0, wxALL, 10);
    top->Add(m_totalsOnly, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
}

bool CEstimateColAdjPropPage::OnInitDialog()
{
    CContextSensitiveHelpPropertyPage::OnInitDialog();
    m_fields.LoadRecord(m_record);
    ShowFields();
    return true;
}

void CEstimateColAdjPropPage::ShowFields()
{
    const CColumnPercentFields::Controls c = m_fields.ShowControls();
    // Only a text that differs is written, which leaves the cursor and selection of the other
    // fields alone. ChangeValue sends no text event, unlike SetValue.
    for (int i = 0; i < 5; ++i)
        if (m_edits[i]->GetValue() != AnsiToWx(c.texts[i])) m_edits[i]->ChangeValue(AnsiToWx(c.texts[i]));
    m_display->SetValue(c.showAdjusted);
    m_totalsOnly->SetValue(c.showTotalsOnly);
    // Showing or hiding the note changes the space it takes, so the page is laid out again.
    m_note->Show(m_fields.IsLaborNoteShown());
    Layout();
}

bool CEstimateColAdjPropPage::Read()
{
    CColumnPercentFields::Controls c;
    for (int i = 0; i < 5; ++i) c.texts[i] = WxToAnsi(m_edits[i]->GetValue());
    c.showAdjusted = m_display->GetValue();
    c.showTotalsOnly = m_totalsOnly->GetValue();
    FieldFailure failure;
    if (m_fields.ReadControls(c, failure)) return true;
    // ReadControls reports the field as an index, while RefusePageField looks for a window id:
    // index 2 becomes IDC_PAGE_PERCENT_HOURS.
    failure.control = kPageIds[failure.control];
    RefusePageField(*this, failure);
    return false;
}

void CEstimateColAdjPropPage::OnFieldLeft(int index)
{
    // The call was deferred, so the page may be hidden by now; it then reads nothing and shows no
    // message. After a good read the field just left is rounded before the dependent state
    // follows, and ShowFields writes the result back.
    if (!IsShownOnScreen() || !Read()) return;
    m_fields.RoundPercent(index);
    m_fields.FollowPercents();
    ShowFields();
}

bool CEstimateColAdjPropPage::OnApply()
{
    // m_record is written only after every field has been read, so a refused value leaves it as it
    // was.
    if (!Read()) return false;
    m_fields.StoreRecord(m_record);
    ShowFields();
    return true;
}

// ---- markup ----

CMarkupPropPage::CMarkupPropPage() : CContextSensitiveHelpPropertyPage(IDD_PROP_MARKUP, 0) {}

void CMarkupPropPage::BuildLayout()
{
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    m_overhead = AddPageField(this, grid, "Overhead %", IDC_OVERHEAD);
    m_profit = AddPageField(this, grid, "Profit %", IDC_PROFIT);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxALL, 10);
    SetSizerAndFit(top);
}

bool CMarkupPropPage::OnInitDialog()
{
    CContextSensitiveHelpPropertyPage::OnInitDialog();
    m_overhead->ChangeValue(AnsiToWx(FormatDoubleField(m_record.m_overhead)));
    m_profit->ChangeValue(AnsiToWx(FormatDoubleField(m_record.m_profit)));
    return true;
}

bool CMarkupPropPage::OnApply()
{
    FieldFailure failure;
    if (ReadMarkupPage(WxToAnsi(m_overhead->GetValue()), WxToAnsi(m_profit->GetValue()), m_record, failure)) return true;
    RefusePageField(*this, failure);
    return false;
}

// ---- tax rates ----

CEstimateTaxPropPage::CEstimateTaxPropPage() : CContextSensitiveHelpPropertyPage(IDD_PROP_TAX, 0) {}

void CEstimateTaxPropPage::BuildLayout()
{
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    const char* labels[5] = {"Tax on Materials:", "Tax on Labor:", "Tax on Equipment:", "Tax on Total Only Costs:",
                             "Tax on the Contract Price:"};
    // The returned fields are not kept: this page neither fills them from m_record nor reads them.
    for (int i = 0; i < 5; ++i) AddPageField(this, grid, labels[i], CRatesDialog::ControlIds[i]);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxALL, 10);
    SetSizerAndFit(top);
}

// ---- author ----

CEstPropPageAuthor::CEstPropPageAuthor() : CContextSensitiveHelpPropertyPage(IDD_PROP_AUTHOR, 0) {}

void CEstPropPageAuthor::BuildLayout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, "Author Information Here!"), 0, wxALL, 20);
    SetSizerAndFit(top);
}

// ---- location ----

CEstPropPageCosts::CEstPropPageCosts() : CContextSensitiveHelpPropertyPage(IDD_PROP_LOCATION, 0) {}

void CEstPropPageCosts::BuildLayout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Project ZIP Code:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // The control keeps its own copy of the validator, so this local one may go out of scope. With
    // the length limit below, typing can enter at most five digits.
    wxTextValidator digits(wxFILTER_DIGITS);
    m_zip = new wxTextCtrl(this, IDC_LOCATION_ZIP, "", wxDefaultPosition, wxSize(70, -1), 0, digits);
    m_zip->SetMaxLength(5);
    row->Add(m_zip);
    row->Add(new wxStaticText(this, 292, "City, State"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    top->Add(row, 0, wxALL, 10);
    auto* kinds = new wxBoxSizer(wxHORIZONTAL);
    kinds->Add(new wxCheckBox(this, 293, "Material"), 0, wxRIGHT, 10);
    kinds->Add(new wxCheckBox(this, 295, "Labor"), 0, wxRIGHT, 10);
    kinds->Add(new wxCheckBox(this, 294, "Equipment"));
    top->Add(kinds, 0, wxLEFT | wxRIGHT, 10);
    for (int id : {1087, 300, 301, 302, 303}) top->Add(new wxStaticText(this, id, ""), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    SetSizerAndFit(top);
}

bool CEstPropPageCosts::OnInitDialog()
{
    CContextSensitiveHelpPropertyPage::OnInitDialog();
    m_zip->ChangeValue(kLocationPageZip);
    return true;
}
