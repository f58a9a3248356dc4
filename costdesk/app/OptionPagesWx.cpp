/*
 * Builds the controls of the option pages and carries values between them and each page's rules
 * object. On initialization a page derives its fields from rules.block and shows them; on apply
 * the values go back from controls to fields to block. User edits therefore reach a block only on
 * apply, except that clearing the last-checked date changes it at once. BuildLayout has to run
 * before the methods that read or fill controls, and ReloadFromSettings checks for that itself.
 */
#include "costdesk/app/OptionPagesWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dirdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <charconv>
#include <exception>

using namespace option_ids;
using platform::OleDateTime;

namespace {

// The page, as parent, owns the box; the returned pointer only serves to read and set it.
wxCheckBox* AddCheck(wxWindow* page, wxSizer* sizer, int id, const char* label)
{
    auto* box = new wxCheckBox(page, id, label);
    sizer->Add(box, 0, wxALL, 4);
    return box;
}

int Checked(const wxCheckBox* box)
{
    return box->GetValue() ? 1 : 0;
}

} // namespace

// ---- General Settings ----

CGeneralSettingsPropPage::CGeneralSettingsPropPage() : CPvkPropertyPage(IDD_GENERAL_SETTINGS, 0)
{
    // Gives the fields the default block's values. The caller fills rules.block after
    // construction, so OnInitDialog derives them again.
    rules.FieldsFromBlock();
}

void CGeneralSettingsPropPage::BuildLayout()
{
    SetLabel("General Settings");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_doubleSpace = AddCheck(this, sizer, IDC_DOUBLE_SPACE, "&Double Space Estimates");
    m_showUnits = AddCheck(this, sizer, IDC_SHOW_UNIT_COSTS, "Show &Unit Costs");
    m_costbookWages = AddCheck(this, sizer, IDC_ALWAYS_COSTBOOK_WAGES, "Always Use Costbook &Wage Rates");

    // The costbook controls stay direct children of the page, which numbers their help ids.
    auto* book = new wxBoxSizer(wxVERTICAL);
    book->Add(new wxStaticText(this, wxID_ANY, "Default Costbook:"), 0, wxLEFT | wxTOP, 4);
    // Read-only, so the path changes only through the two buttons below.
    m_defaultCostBook = new wxTextCtrl(this, IDC_DEFAULT_COSTBOOK, wxString(), wxDefaultPosition,
                                       wxSize(320, -1), wxTE_READONLY);
    book->Add(m_defaultCostBook, 0, wxEXPAND | wxALL, 4);
    auto* bookButtons = new wxBoxSizer(wxHORIZONTAL);
    bookButtons->Add(new wxButton(this, IDC_SELECT_COSTBOOK, "S&elect"), 0, wxALL, 4);
    bookButtons->Add(new wxButton(this, IDC_USE_CURRENT_COSTBOOK, "Use &Current"), 0, wxALL, 4);
    book->Add(bookButtons);
    sizer->Add(book, 0, wxEXPAND | wxALL, 4);

    m_splitToTop = AddCheck(this, sizer, IDC_SPLIT_ESTIMATE_TOP, "&Split Puts Estimate Above Costbook");
    auto* autoSave = new wxBoxSizer(wxHORIZONTAL);
    m_autoSave = new wxCheckBox(this, IDC_AUTO_SAVE, "&Auto-save every");
    m_interval = new wxTextCtrl(this, IDC_AUTO_SAVE_INTERVAL, wxString(), wxDefaultPosition, wxSize(60, -1));
    m_spin = new wxSpinButton(this, IDC_AUTO_SAVE_SPIN, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // Without this, the control's default range of 0 to 100 would let 0 in and leave out 101 to
    // 120.
    m_spin->SetRange(GeneralSettingsRules::kMinInterval, GeneralSettingsRules::kMaxInterval);
    autoSave->Add(m_autoSave, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    autoSave->Add(m_interval, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 4);
    autoSave->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 4);
    autoSave->Add(new wxStaticText(this, wxID_ANY, "minutes"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    sizer->Add(autoSave);
    SetSizer(sizer);

    m_autoSave->Bind(wxEVT_CHECKBOX, &CGeneralSettingsPropPage::OnAutoSave, this);
    m_spin->Bind(wxEVT_SPIN, &CGeneralSettingsPropPage::OnSpin, this);
    // Button events travel up from the button to the page, so binding here by id needs no pointer
    // to the button.
    Bind(wxEVT_BUTTON, &CGeneralSettingsPropPage::OnUseCurrent, this, IDC_USE_CURRENT_COSTBOOK);
    Bind(wxEVT_BUTTON, &CGeneralSettingsPropPage::OnSelect, this, IDC_SELECT_COSTBOOK);
}

// The fields are derived again because the block was filled after the constructor ran. The
// controls must already exist.
bool CGeneralSettingsPropPage::OnInitDialog()
{
    rules.FieldsFromBlock();
    ControlsFromFields();
    return CPvkPropertyPage::OnInitDialog();
}

void CGeneralSettingsPropPage::ControlsFromFields()
{
    const GeneralSettingsRules::Fields& f = rules.fields;
    m_doubleSpace->SetValue(f.doubleSpace != 0);
    m_showUnits->SetValue(f.showUnitCosts != 0);
    m_costbookWages->SetValue(f.alwaysUseCostbookWages != 0);
    // ChangeValue, unlike SetValue, sends no text event, so filling the page does not look like
    // typing.
    m_defaultCostBook->ChangeValue(AnsiToWx(f.defaultCostBook));
    m_splitToTop->SetValue(f.splitEstimateToTop != 0);
    m_autoSave->SetValue(f.autoSave != 0);
    m_interval->ChangeValue(wxString::Format("%u", f.interval));
    // The text shows the stored interval as it is, while the spin takes the clamped one: an
    // interval of 0 shows as "0" beside a spin standing at 1.
    m_spin->SetValue(GeneralSettingsRules::SpinPosition(f.interval));
    ShowAutoSave(f.autoSave != 0);
}

void CGeneralSettingsPropPage::FieldsFromControls()
{
    GeneralSettingsRules::Fields& f = rules.fields;
    f.doubleSpace = Checked(m_doubleSpace);
    f.showUnitCosts = Checked(m_showUnits);
    f.alwaysUseCostbookWages = Checked(m_costbookWages);
    f.defaultCostBook = WxToAnsi(m_defaultCostBook->GetValue());
    f.splitEstimateToTop = Checked(m_splitToTop);
    f.autoSave = Checked(m_autoSave);
    // The edit is read-only: it holds what the block or the spin put there.
    unsigned long interval = 0;
    // Text that is not a number, such as an empty edit, leaves the former interval in place.
    if (m_interval->GetValue().ToULong(&interval)) f.interval = static_cast<unsigned>(interval);
}

// The interval changes only through the spin; while auto-save is on its read-only edit is drawn
// as an ordinary entry field.
void CGeneralSettingsPropPage::ShowAutoSave(bool on)
{
    m_spin->Enable(on);
    m_interval->Enable(on);
    // The user cannot type in either state: with auto-save on the edit is enabled but read-only,
    // with it off the edit is editable but disabled.
    m_interval->SetEditable(!on);
    // wxNullColour takes the override away and gives the control its default background back.
    m_interval->SetBackgroundColour(on ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW) : wxNullColour);
    m_interval->Refresh();
}

void CGeneralSettingsPropPage::OnAutoSave(wxCommandEvent&)
{
    // Changes only how the interval controls look and respond; the check box itself is read in
    // FieldsFromControls.
    ShowAutoSave(m_autoSave->GetValue());
}

void CGeneralSettingsPropPage::OnSpin(wxSpinEvent& event)
{
    // The position is already within the range set in BuildLayout, so it is shown without another
    // clamp.
    m_interval->ChangeValue(wxString::Format("%d", event.GetPosition()));
}

// Both buttons keep what the user changed on the page before they refresh it.
void CGeneralSettingsPropPage::OnUseCurrent(wxCommandEvent&)
{
    FieldsFromControls();
    // When no path was found the controls already match the fields, so there is nothing to
    // refresh.
    if (rules.UseCurrentCostBook(DocumentServices())) ControlsFromFields();
}

void CGeneralSettingsPropPage::OnSelect(wxCommandEvent&)
{
    FieldsFromControls();
    try {
        rules.SelectCostBook(DocumentServices());
    } catch (const std::exception&) {
        // A failing prompt leaves the field as it was.
    }
    // Also runs after a cancelled or failed prompt, and then shows the values just read from the
    // controls.
    ControlsFromFields();
}

// The order matters: the block is filled from the fields, so these must first be read from the
// controls.
bool CGeneralSettingsPropPage::OnApply()
{
    FieldsFromControls();
    rules.BlockFromFields();
    return CPvkPropertyPage::OnApply();
}

// Replaces the block and with it any edits not yet applied on the page; without an installed
// source nothing changes.
void CGeneralSettingsPropPage::ReloadFromSettings()
{
    const SettingsRecord* current = CurrentOptionSettings();
    if (!current) return;
    rules.Reload(current->estimate);
    // The control pointer is null until BuildLayout has run. Before that only the rules are
    // updated, and OnInitDialog shows them later.
    if (m_autoSave) ControlsFromFields();
}

// ---- File Locations ----

CFileLocationPropPage::CFileLocationPropPage() : CPvkPropertyPage(IDD_FILE_LOCATIONS, 0)
{
    // The lambda captures the page because the dialog needs it as parent. A cancelled dialog gives
    // nullopt, which Browse takes as no change.
    browseForFolder = [this](const std::string& title) -> std::optional<std::string> {
        wxDirDialog dialog(this, AnsiToWx(title), wxString(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return WxToAnsi(dialog.GetPath());
    };
}

void CFileLocationPropPage::BuildLayout()
{
    SetLabel("File Locations");
    auto* sizer = new wxFlexGridSizer(3, 4, 4);
    // Column 1 holds the edits, so they take up the spare width while labels and buttons keep
    // theirs.
    sizer->AddGrowableCol(1);
    // Adds exactly three cells, label, edit and button, in that order; the grid has three columns,
    // so one cell more or less would shift the rows after it. The buttons share one handler, which
    // tells them apart by the event's id.
    auto row = [&](const char* label, int editId, int buttonId) {
        sizer->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
        auto* edit = new wxTextCtrl(this, editId, wxString(), wxDefaultPosition, wxSize(320, -1));
        sizer->Add(edit, 1, wxEXPAND);
        sizer->Add(new wxButton(this, buttonId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0, wxRIGHT, 4);
        Bind(wxEVT_BUTTON, &CFileLocationPropPage::OnBrowse, this, buttonId);
        return edit;
    };
    m_estimates = row("&Estimates", IDC_ESTIMATES_FOLDER, IDC_BROWSE_ESTIMATES);
    m_costbooks = row("&Costbooks", IDC_COSTBOOKS_FOLDER, IDC_BROWSE_COSTBOOKS);
    m_userBooks = row("&User Costbooks", IDC_USER_COSTBOOKS_FOLDER, IDC_BROWSE_USER_COSTBOOKS);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(sizer, 0, wxEXPAND | wxALL, 4);
    SetSizer(outer);
}

bool CFileLocationPropPage::OnInitDialog()
{
    rules.FieldsFromBlock();
    ControlsFromFields();
    return CPvkPropertyPage::OnInitDialog();
}

void CFileLocationPropPage::ControlsFromFields()
{
    m_estimates->ChangeValue(AnsiToWx(rules.fields.estimates));
    m_costbooks->ChangeValue(AnsiToWx(rules.fields.costbooks));
    m_userBooks->ChangeValue(AnsiToWx(rules.fields.userBooks));
}

void CFileLocationPropPage::FieldsFromControls()
{
    rules.fields.estimates = WxToAnsi(m_estimates->GetValue());
    rules.fields.costbooks = WxToAnsi(m_costbooks->GetValue());
    rules.fields.userBooks = WxToAnsi(m_userBooks->GetValue());
}

void CFileLocationPropPage::OnBrowse(wxCommandEvent& event)
{
    // Takes in paths typed but not yet applied; otherwise the refresh below would put the old text
    // back in all three edits.
    FieldsFromControls();
    rules.Browse(event.GetId(), browseForFolder);
    ControlsFromFields();
}

// Carries the edits through the fields into the block, which the Options command reads after OK.
bool CFileLocationPropPage::OnApply()
{
    FieldsFromControls();
    rules.BlockFromFields();
    return CPvkPropertyPage::OnApply();
}

void CFileLocationPropPage::ReloadFromSettings()
{
    const SettingsRecord* current = CurrentOptionSettings();
    if (!current) return;
    rules.Reload(current->locations);
    // As on the General Settings page, a null control means the layout is not built yet and only
    // the rules take the new values.
    if (m_estimates) ControlsFromFields();
}

// ---- Price Updates ----

namespace {

// wxDateTime counts months from 0 and OleDateTime from 1, so March goes from 3 to 2. The date has
// to be valid, which PriceUpdatesRules::FieldsFromBlock sees to by falling back to the current
// time.
wxDateTime ToWx(const OleDateTime& date)
{
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(date.GetDay()),
                      static_cast<wxDateTime::Month>(date.GetMonth() - 1), date.GetYear());
}

} // namespace

CPriceUpdatesPropPage::CPriceUpdatesPropPage() : CPvkPropertyPage(IDD_PRICE_UPDATES, 0) {}

void CPriceUpdatesPropPage::BuildLayout()
{
    SetLabel("Price Updates");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* every = new wxBoxSizer(wxHORIZONTAL);
    every->Add(new wxStaticText(this, wxID_ANY, "Check for new prices every"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    m_days = new wxTextCtrl(this, IDC_CHECK_DAYS, wxString(), wxDefaultPosition, wxSize(60, -1));
    every->Add(m_days, 0, wxALIGN_CENTER_VERTICAL);
    every->Add(new wxStaticText(this, wxID_ANY, "&day(s)"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    sizer->Add(every);

    auto* last = new wxBoxSizer(wxHORIZONTAL);
    last->Add(new wxStaticText(this, wxID_ANY, "Date Last Checked:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    m_lastDate = new wxStaticText(this, IDC_LAST_DATE, wxString(), wxDefaultPosition, wxSize(140, -1));
    last->Add(m_lastDate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    last->Add(new wxButton(this, IDC_CLEAR_LAST_DATE, "&Clear Last Date"), 0, wxALL, 4);
    sizer->Add(last);

    auto* next = new wxBoxSizer(wxHORIZONTAL);
    next->Add(new wxStaticText(this, wxID_ANY, "&Next Update Date:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    // Without wxDP_ALLOWNONE the picker cannot be left empty.
    m_nextDate = new wxDatePickerCtrl(this, IDC_NEXT_UPDATE_DATE, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                      wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    next->Add(m_nextDate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    sizer->Add(next);
    SetSizer(sizer);

    Bind(wxEVT_BUTTON, &CPriceUpdatesPropPage::OnClearLastDate, this, IDC_CLEAR_LAST_DATE);
}

bool CPriceUpdatesPropPage::OnInitDialog()
{
    // The clock is read here and passed in, so the rules work with whatever moment they are given.
    rules.FieldsFromBlock(OleDateTime::GetCurrentTime());
    ControlsFromFields();
    return CPvkPropertyPage::OnInitDialog();
}

void CPriceUpdatesPropPage::ControlsFromFields()
{
    m_days->ChangeValue(wxString::Format("%d", rules.days));
    m_lastDate->SetLabel(AnsiToWx(rules.LastDateText()));
    m_nextDate->SetValue(ToWx(rules.nextDate));
}

// The days are checked before anything is stored, so on bad input neither the days nor the date in
// the rules change.
bool CPriceUpdatesPropPage::FieldsFromControls()
{
    std::string text = WxToAnsi(m_days->GetValue().Strip(wxString::both));
    int days = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    // from_chars stops at the first character that does not fit, so the end is checked too: "7"
    // passes, while "7x" yields 7 but ends before the x and is refused. Empty text and numbers too
    // large for an int come back as errors.
    if (error != std::errc() || end != text.data() + text.size()) {
        platform::ui::MessageBox("Please enter an integer.", {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
        m_days->SetFocus();
        return false;
    }
    rules.days = days;
    wxDateTime picked = m_nextDate->GetValue();
    // The month goes back to counting from 1, so March returns from 2 to 3, and the time becomes
    // midnight. A date that is not valid keeps the former nextDate.
    if (picked.IsValid())
        rules.nextDate = OleDateTime(picked.GetYear(), picked.GetMonth() + 1, picked.GetDay(), 0, 0, 0);
    return true;
}

void CPriceUpdatesPropPage::OnClearLastDate(wxCommandEvent&)
{
    FieldsFromControls();
    // Works on the block, where LastDateText looks. The fields are not derived again, so the
    // picked next update date stays.
    rules.ClearLastDate();
    ControlsFromFields();
}

bool CPriceUpdatesPropPage::OnApply()
{
    // Stops before BlockFromFields, so a refused entry leaves the days and next date in the block
    // as they were.
    if (!FieldsFromControls()) return false;
    rules.BlockFromFields();
    return CPvkPropertyPage::OnApply();
}

void CPriceUpdatesPropPage::ReloadFromSettings()
{
    const SettingsRecord* current = CurrentOptionSettings();
    if (!current) return;
    // Derives the picker's date anew, with the current time standing in when no last check is
    // known.
    rules.Reload(current->priceUpdate, OleDateTime::GetCurrentTime());
    if (m_days) ControlsFromFields();
}
