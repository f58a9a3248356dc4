/*
 * Shows two modal dialogs on wx controls, one for a costbook section and one for the import
 * settings, while the decisions stay in each dialog's rules object. BuildLayout creates the
 * controls, OnInitDialog fills them through ControlsFromRules, and each change handler first pulls
 * the controls back with RulesFromControls before it asks the rules anything. The section dialog
 * also redraws two preview lines after a change, set on the tab stops of the chosen section type.
 * OK copies the controls a last time, saves the rules to the profile and ends the dialog, so the
 * caller reads its answers from the rules.
 */
#include "costdesk/costbook/SectionDialogsWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/Style.h"
#include "platform/registry/registry.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int kTwipsPerInch = 1440;

// The entries run from "0" to "4" in order, so a selection index is itself the tab count.
// ControlsFromRules and RulesFromControls rely on that and convert nothing; a list starting at
// another number would break both.
wxArrayString TabCounts()
{
    wxArrayString items;
    for (int i = 0; i <= 4; ++i) items.Add(wxString::Format("%d", i));
    return items;
}

// OK and Cancel at the bottom right; Cancel ends the dialog with its own id.
void AddOkCancelRow(wxDialog* dialog, wxSizer* top)
{
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The spacer takes all spare width, which pushes both buttons to the right edge.
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(dialog, kIdOk, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(dialog, kIdCancel, "Cancel"), 0, wxALL, 4);
    top->Add(buttons, 0, wxEXPAND | wxALL, 4);
    // The sizer is installed and the window fitted here, so the caller must have added its other
    // rows to top before this call.
    dialog->SetSizerAndFit(top);
    // Only Cancel is bound here. Each dialog binds OK itself, since it has to save its rules
    // before it ends.
    dialog->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->EndModal(kIdCancel); }, kIdCancel);
}

// With nothing selected wx reports wxNOT_FOUND, which is -1; that becomes 0 so that no negative
// tab count reaches the rules.
int Selected(const wxComboBox* combo)
{
    return combo->GetSelection() == wxNOT_FOUND ? 0 : combo->GetSelection();
}

} // namespace

// ---- preview bar ----

std::vector<TabStop> SectionTypeTabStops(int typeCode)
{
    std::vector<TabStop> stops;
    const StyleTableEntry* table = GetDefaultStyleTable();
    for (int i = 0; i < GetDefaultStyleTableCount(); ++i) {
        const StyleDescriptor& d = table[i].descriptor;
        // An entry of the right type but without tab positions is passed over, so a later entry of
        // the same type can still supply the stops.
        if (table[i].typeCode != typeCode || !d.tabPositions) continue;
        for (int t = 0; t < d.tabCount; ++t)
            stops.push_back({d.tabPositions[t], d.tabAlignments ? d.tabAlignments[t] : TAB_LEFT});
        // The first entry with positions settles it; going on would mix the stops of two styles
        // into one list.
        break;
    }
    return stops;
}

// OnPaint draws from the stored text and stops, not from the label, so both are replaced before
// the repaint is requested.
void CSectionPreviewBar::SetPreview(const std::string& text, const std::vector<TabStop>& stops)
{
    m_text = text;
    m_stops = stops;
    SetLabel(AnsiToWx(text));
    Refresh();
}

void CSectionPreviewBar::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create a wxPaintDC even when there is nothing to draw; on some
    // platforms the window otherwise stays invalid and is painted again and again.
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    // At 96 pixels per inch a twip is 1/15 of a pixel, so a stop at 1500 twips lies about 100
    // pixels from the left edge.
    const double pixelsPerTwip = dc.GetPPI().x / static_cast<double>(kTwipsPerInch);
    // Each piece after a tab goes to the next stop right of the text so far; a right stop ends
    // the piece there. Without a further stop the piece follows after a space.
    int x = 0;
    size_t start = 0;
    bool afterTab = false;
    TabStop stop{};
    // The comparison includes the end of the text: after a trailing tab, start equals the size,
    // substr gives an empty piece and the loop ends at the missing tab. Empty text passes through
    // once in the same way.
    while (start <= m_text.size()) {
        const size_t tab = m_text.find('\t', start);
        const std::string piece = m_text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        const wxString text = AnsiToWx(piece);
        const int width = dc.GetTextExtent(text).x;
        if (afterTab) {
            const int at = static_cast<int>(stop.position * pixelsPerTwip);
            // Take a right stop at pixel 100 with the text so far ending at 10. A piece 30 wide
            // starts at 70 and ends on the stop; a piece 95 wide would start at 5, so it is held
            // at 10 and runs past the stop instead of over the earlier text. Position 0 means that
            // no stop was found.
            if (stop.position > 0 && at > x)
                x = stop.alignment == TAB_RIGHT ? std::max(x, at - width) : at;
            else
                x += dc.GetTextExtent(" ").x;
        }
        dc.DrawText(text, x, 0);
        x += width;
        if (tab == std::string::npos) break;
        afterTab = true;
        stop = TabStop{};
        // Takes the first match, not the nearest, so the stops must be in ascending order. The
        // comparison uses the same truncation to whole pixels as the drawing above, so a stop
        // chosen here still lies right of x when the next piece is placed.
        for (const TabStop& s : m_stops)
            if (static_cast<int>(s.position * pixelsPerTwip) > x) {
                stop = s;
                break;
            }
        start = tab + 1;
    }
}

// ---- section dialog ----

CNewCostbookSectionDlg::CNewCostbookSectionDlg(wxWindow* parent, const platform::registry::AppProfile* profile)
    : CContextHelpDialog(IDD_NEW_SECTION, parent), rules(profile), m_profile(profile)
{
}

// Creates the controls and binds their events but gives them no values; those come from
// ControlsFromRules once OnInitDialog runs. The order in which controls are created is also the
// tab order.
void CNewCostbookSectionDlg::BuildLayout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The preview lines lead the dialog, over the full width.
    m_line1 = new CSectionPreviewBar;
    m_line1->Create(this, wxBORDER_SIMPLE, wxID_ANY);
    m_line1->SetName("Line1");
    m_line2 = new CSectionPreviewBar;
    m_line2->Create(this, wxBORDER_SIMPLE, wxID_ANY);
    m_line2->SetName("Line2");
    for (CSectionPreviewBar* bar : {m_line1, m_line2}) {
        bar->SetBackgroundColour(*wxWHITE);
        // The minimum width keeps the preview lines wide even if the fields below need less, and
        // the height follows the bar's font.
        bar->SetMinSize(wxSize(560, bar->GetCharHeight() + 4));
        top->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
    }

    auto* fields = new wxFlexGridSizer(2, 4, 8);
    fields->AddGrowableCol(1);
    auto label = [&](const char* text) {
        fields->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    };
    label("Section &Heading");
    m_heading = new wxTextCtrl(this, IDC_HEADING);
    fields->Add(m_heading, 1, wxEXPAND);
    label("Description:");
    m_description = new wxTextCtrl(this, IDC_DESCRIPTION);
    fields->Add(m_description, 1, wxEXPAND);
    label("Tabs &Before:");
    m_tabsBefore = new wxComboBox(this, IDC_TABS_BEFORE, wxString(), wxDefaultPosition, wxDefaultSize, TabCounts(),
                                  wxCB_READONLY);
    fields->Add(m_tabsBefore);
    label("Tabs &After:");
    m_tabsAfter = new wxComboBox(this, IDC_TABS_AFTER, wxString(), wxDefaultPosition, wxDefaultSize, TabCounts(),
                                 wxCB_READONLY);
    fields->Add(m_tabsAfter);
    label("Section Type:");
    // Starts empty; OnInitDialog appends the types, in the order of SectionTypes, so that a list
    // index can be handed to the rules as it is.
    m_type = new wxComboBox(this, IDC_SECTION_TYPE, wxString(), wxDefaultPosition, wxSize(120, -1), 0, nullptr,
                            wxCB_READONLY);
    fields->Add(m_type);
    // Control ids count up from the first label and the first field. Field ids start at 372 and
    // IDC_HEADING is 378, so a seventh heading would collide with it.
    for (int i = 0; i < CNewCostbookSectionDlgRules::kHeadings; ++i) {
        m_labels[i] = new wxStaticText(this, IDC_HEADING_LABEL1 + i, wxString::Format("Heading #&%d", i + 1));
        fields->Add(m_labels[i], 0, wxALIGN_CENTER_VERTICAL);
        m_headings[i] = new wxTextCtrl(this, IDC_COLUMN_HEADING1 + i);
        fields->Add(m_headings[i], 1, wxEXPAND);
    }
    top->Add(fields, 0, wxEXPAND | wxALL, 8);

    auto* checks = new wxBoxSizer(wxVERTICAL);
    m_addAsText = new wxCheckBox(this, IDC_ADD_AS_TEXT, "Add as Text Line");
    m_omitNoEdit = new wxCheckBox(this, IDC_OMIT_NO_EDIT, "&Omit TNoEdit Line");
    m_addDivider = new wxCheckBox(this, IDC_ADD_DIVIDER, "Add Divider &Line");
    m_addSampleCost = new wxCheckBox(this, IDC_ADD_SAMPLE_COST, "Add &Sample Cost Line");
    m_addClosingDivider = new wxCheckBox(this, IDC_ADD_CLOSING_DIVIDER, "Add Closing &Divider Line");
    for (wxCheckBox* box : {m_addAsText, m_omitNoEdit, m_addDivider, m_addSampleCost, m_addClosingDivider})
        checks->Add(box, 0, wxALL, 2);
    top->Add(checks, 0, wxLEFT | wxRIGHT, 8);

    // Has to follow the last row added to top, because it installs the sizer and fits the window.
    AddOkCancelRow(this, top);

    // The description and the section type can alter other fields, so their handlers refill all
    // controls. The remaining fields bound here refresh just the preview. The check boxes have no
    // handler; their state is picked up by the next RulesFromControls, at the latest on OK.
    m_description->Bind(wxEVT_TEXT, &CNewCostbookSectionDlg::OnDescription, this);
    m_type->Bind(wxEVT_COMBOBOX, &CNewCostbookSectionDlg::OnType, this);
    m_heading->Bind(wxEVT_TEXT, &CNewCostbookSectionDlg::OnOtherChange, this);
    m_tabsBefore->Bind(wxEVT_COMBOBOX, &CNewCostbookSectionDlg::OnOtherChange, this);
    m_tabsAfter->Bind(wxEVT_COMBOBOX, &CNewCostbookSectionDlg::OnOtherChange, this);
    for (wxTextCtrl* edit : m_headings) edit->Bind(wxEVT_TEXT, &CNewCostbookSectionDlg::OnOtherChange, this);
    Bind(wxEVT_BUTTON, &CNewCostbookSectionDlg::OnOk, this, kIdOk);
}

bool CNewCostbookSectionDlg::OnInitDialog()
{
    if (!CContextHelpDialog::OnInitDialog()) return false;
    // The list must be filled before ControlsFromRules, which selects an entry by index.
    for (int code : CNewCostbookSectionDlgRules::SectionTypes()) m_type->Append(ParagraphTypeTag(code));
    rules.Initialize();
    // When an existing section is edited, the options for additional lines stay visible but cannot
    // be changed.
    if (rules.editMode)
        for (wxCheckBox* box : {m_addAsText, m_omitNoEdit, m_addDivider, m_addSampleCost, m_addClosingDivider})
            box->Disable();
    SetTitle(AnsiToWx(rules.Title()));
    ControlsFromRules();
    // Fitted again because ControlsFromRules may have hidden heading rows or changed label texts
    // since the layout was built.
    GetSizer()->Fit(this);
    return true;
}

void CNewCostbookSectionDlg::ControlsFromRules()
{
    // Filling the controls sends change events; they must not feed back into the rules.
    m_filling = true;
    // ChangeValue sends no text event, unlike SetValue on a text control.
    m_heading->ChangeValue(AnsiToWx(rules.headingText));
    m_description->ChangeValue(AnsiToWx(rules.descriptionText));
    m_tabsBefore->SetSelection(rules.tabsBefore);
    m_tabsAfter->SetSelection(rules.tabsAfter);
    m_type->SetSelection(rules.sectionTypeIndex);
    for (int i = 0; i < CNewCostbookSectionDlgRules::kHeadings; ++i) {
        // An empty label falls back to the numbered one; index 2 gives "Heading #&3", where the
        // ampersand makes 3 the access key.
        m_labels[i]->SetLabel(AnsiToWx(rules.labels[i].empty() ? "Heading #&" + std::to_string(i + 1) : rules.labels[i]));
        // Label and field are hidden together, so the sizer can close up the whole row at the
        // Layout call below.
        m_labels[i]->Show(rules.headingShown[i]);
        m_headings[i]->Show(rules.headingShown[i]);
        m_headings[i]->ChangeValue(AnsiToWx(rules.headings[i]));
        m_headings[i]->Enable(rules.headingEnabled[i]);
    }
    m_addAsText->SetValue(rules.addAsText);
    m_omitNoEdit->SetValue(rules.omitNoEdit);
    m_addDivider->SetValue(rules.addDivider);
    m_addSampleCost->SetValue(rules.addSampleCost);
    m_addClosingDivider->SetValue(rules.addClosingDivider);
    FindWindow(kIdOk)->Enable(rules.IsOkEnabled());
    m_filling = false;
    Layout();
    ShowPreview();
}

// The section type is left out on purpose of the copy: it reaches the rules through
// SelectTypeIndex in OnType. Hidden and disabled headings are read like the others, so their text
// is kept.
void CNewCostbookSectionDlg::RulesFromControls()
{
    rules.headingText = WxToAnsi(m_heading->GetValue());
    rules.descriptionText = WxToAnsi(m_description->GetValue());
    rules.tabsBefore = Selected(m_tabsBefore);
    rules.tabsAfter = Selected(m_tabsAfter);
    for (int i = 0; i < CNewCostbookSectionDlgRules::kHeadings; ++i) rules.headings[i] = WxToAnsi(m_headings[i]->GetValue());
    rules.addAsText = m_addAsText->GetValue();
    rules.omitNoEdit = m_omitNoEdit->GetValue();
    rules.addDivider = m_addDivider->GetValue();
    rules.addSampleCost = m_addSampleCost->GetValue();
    rules.addClosingDivider = m_addClosingDivider->GetValue();
}

void CNewCostbookSectionDlg::ShowPreview()
{
    // The composed line is stored in the rules as well as shown, so code reading the rules after
    // OK finds the text last previewed.
    rules.columnHeadingLine = rules.ColumnHeadingLine();
    // The heading line gets no stops, so a tab in it advances by the width of a space.
    m_line1->SetPreview(rules.headingText, {});
    m_line2->SetPreview(rules.columnHeadingLine, SectionTypeTabStops(rules.sectionType));
}

void CNewCostbookSectionDlg::OnDescription(wxCommandEvent&)
{
    if (m_filling) return;
    // Everything is read first, because the refill below would otherwise put old values over what
    // was typed in the other fields.
    RulesFromControls();
    rules.SetDescription(rules.descriptionText);
    ControlsFromRules();
}

void CNewCostbookSectionDlg::OnType(wxCommandEvent&)
{
    if (m_filling) return;
    RulesFromControls();
    // The index is passed on after the other fields are saved, so the rules work on current
    // headings when they switch type.
    rules.SelectTypeIndex(m_type->GetSelection());
    ControlsFromRules();
}

// Leaves the controls alone and redraws the preview, so typing in a heading is not interrupted by
// a refill.
void CNewCostbookSectionDlg::OnOtherChange(wxCommandEvent&)
{
    if (m_filling) return;
    RulesFromControls();
    ShowPreview();
}

void CNewCostbookSectionDlg::OnOk(wxCommandEvent&)
{
    RulesFromControls();
    rules.Save(m_profile);
    EndModal(kIdOk);
}

// ---- import settings dialog ----

CImportSettingsDlg::CImportSettingsDlg(wxWindow* parent, const platform::registry::AppProfile* profile)
    : CContextHelpDialog(IDD_IMPORT_SETTINGS, parent), m_profile(profile)
{
}

void CImportSettingsDlg::BuildLayout()
{
    SetTitle("Import Settings");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* files = new wxFlexGridSizer(3, 4, 6);
    files->AddGrowableCol(1);
    struct Row {
        const char* label;
        int edit, button;
    };
    // The row order is shared with the path arrays in ControlsFromRules and RulesFromControls,
    // which match m_paths by index. Reordering one of the three would put a file name into the
    // wrong setting.
    const Row rows[] = {{"Cost Book Text File:", IDC_TEXT_FILE, IDC_BROWSE_TEXT},
                        {"Labor Rate File:", IDC_LABOR_FILE, IDC_BROWSE_LABOR},
                        {"Index File:", IDC_INDEX_FILE, IDC_BROWSE_INDEX},
                        {"Output .CBK File:", IDC_OUTPUT_FILE, IDC_BROWSE_OUTPUT}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        files->Add(new wxStaticText(this, wxID_ANY, rows[i].label), 0, wxALIGN_CENTER_VERTICAL);
        m_paths[i] = new wxTextCtrl(this, rows[i].edit, wxString(), wxDefaultPosition, wxSize(320, -1));
        files->Add(m_paths[i], 1, wxEXPAND);
        files->Add(new wxButton(this, rows[i].button, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT));
        m_paths[i]->Bind(wxEVT_TEXT, &CImportSettingsDlg::OnPathChange, this);
        // Bound on the dialog by button id, so one handler serves the four buttons and tells them
        // apart by the event's id.
        Bind(wxEVT_BUTTON, &CImportSettingsDlg::OnBrowse, this, rows[i].button);
    }
    top->Add(files, 0, wxEXPAND | wxALL, 8);

    auto* checks = new wxBoxSizer(wxVERTICAL);
    m_calcChecks = new wxCheckBox(this, IDC_PERFORM_CALC_CHECKS, "Perform Calc Checks");
    m_hideWageErrors = new wxCheckBox(this, IDC_HIDE_WAGE_ERRORS, "Hide Labor Rate Errors");
    m_suppressBadTotals = new wxCheckBox(this, IDC_SUPPRESS_BAD_TOTALS, "Suppress Bad Totals");
    m_ignoreNewFeatures = new wxCheckBox(this, IDC_IGNORE_NEW_FEATURES, "Ignore New Features");
    // Shown as the layout has it; it carries no setting.
    auto* skus = new wxCheckBox(this, IDC_CHECK_SKUS, "Check SKUs");
    m_includeXml = new wxCheckBox(this, IDC_INCLUDE_XML, "Create an &XML datafile");
    for (wxCheckBox* box : {m_calcChecks, m_hideWageErrors, m_suppressBadTotals, m_ignoreNewFeatures, skus, m_includeXml})
        checks->Add(box, 0, wxALL, 2);
    checks->Add(new wxStaticText(this, wxID_ANY, "Labor Rate Resolution:"), 0, wxTOP | wxLEFT, 6);
    checks->Add(new wxStaticText(this, wxID_ANY, "Accurate to 1 cent or 3 significant digits, whichever is larger."),
                0, wxALL, 6);
    top->Add(checks, 0, wxLEFT | wxRIGHT, 8);

    AddOkCancelRow(this, top);

    m_calcChecks->Bind(wxEVT_CHECKBOX, &CImportSettingsDlg::OnCalcChecks, this);
    Bind(wxEVT_BUTTON, &CImportSettingsDlg::OnOk, this, kIdOk);
}

bool CImportSettingsDlg::OnInitDialog()
{
    // The saved settings are loaded before the controls are filled from them below.
    rules.Load(m_profile);
    if (!CContextHelpDialog::OnInitDialog()) return false;
    CentreOnParent();
    ControlsFromRules();
    return true;
}

void CImportSettingsDlg::ControlsFromRules()
{
    const std::string* paths[] = {&rules.inputTextFile, &rules.inputLaborFile, &rules.inputIndexFile,
                                  &rules.outputCbkFile};
    // ChangeValue raises no text event, so OnPathChange does not run halfway through the fill and
    // copy half-filled controls back. That is why this dialog needs no filling flag.
    for (size_t i = 0; i < m_paths.size(); ++i) m_paths[i]->ChangeValue(AnsiToWx(*paths[i]));
    m_calcChecks->SetValue(rules.performCalcChecks);
    m_hideWageErrors->SetValue(rules.hideWageCalcErrors);
    m_suppressBadTotals->SetValue(rules.suppressBadTotals);
    m_ignoreNewFeatures->SetValue(rules.ignoreNewFeatures);
    m_includeXml->SetValue(rules.includeXml);
    EnableControls();
}

void CImportSettingsDlg::RulesFromControls()
{
    std::string* paths[] = {&rules.inputTextFile, &rules.inputLaborFile, &rules.inputIndexFile, &rules.outputCbkFile};
    for (size_t i = 0; i < m_paths.size(); ++i) *paths[i] = WxToAnsi(m_paths[i]->GetValue());
    rules.performCalcChecks = m_calcChecks->GetValue();
    rules.hideWageCalcErrors = m_hideWageErrors->GetValue();
    rules.suppressBadTotals = m_suppressBadTotals->GetValue();
    rules.ignoreNewFeatures = m_ignoreNewFeatures->GetValue();
    rules.includeXml = m_includeXml->GetValue();
}

// Disabling the two dependent boxes does not clear them: their ticks stay, are still copied to the
// rules, and show again when calc checks are turned back on.
void CImportSettingsDlg::EnableControls()
{
    m_hideWageErrors->Enable(rules.DependentChecksEnabled());
    m_suppressBadTotals->Enable(rules.DependentChecksEnabled());
    FindWindow(kIdOk)->Enable(rules.IsOkEnabled());
}

void CImportSettingsDlg::OnPathChange(wxCommandEvent&)
{
    RulesFromControls();
    EnableControls();
}

void CImportSettingsDlg::OnCalcChecks(wxCommandEvent&)
{
    RulesFromControls();
    EnableControls();
}

void CImportSettingsDlg::OnBrowse(wxCommandEvent& event)
{
    // Typed text goes into the rules first, since a successful Browse refills every control from
    // them. When Browse returns false the controls stay as they are.
    RulesFromControls();
    if (rules.Browse(event.GetId())) ControlsFromRules();
}

void CImportSettingsDlg::OnOk(wxCommandEvent&)
{
    RulesFromControls();
    // The rules are asked again on the values just read, and a refusal leaves the dialog open with
    // nothing saved.
    if (!rules.IsOkEnabled()) return;
    rules.Save(m_profile);
    EndModal(kIdOk);
}

ImportSettingsSource MakeImportSettingsDialogSource(wxWindow* parent)
{
    // The parent pointer is held by the returned function, so the window must outlive it. The
    // profile is looked up at each call, not when the function is made.
    return [parent](CImportSettings& settings) {
        CImportSettingsDlg dialog(parent, platform::registry::AppProfile::Current());
        // Any other ending returns before the first assignment, so a cancelled dialog leaves the
        // run's settings untouched.
        if (dialog.DoModal() != kIdOk) return false;
        const CImportSettingsDlgRules& r = dialog.rules;
        settings.InputTextFile = r.inputTextFile;
        settings.InputLaborFile = r.inputLaborFile;
        settings.InputIndexFile = r.inputIndexFile;
        settings.OutputCBKFile = r.outputCbkFile;
        settings.PerformCalcChecks = r.performCalcChecks;
        settings.HideWageCalcErrors = r.hideWageCalcErrors;
        settings.SuppressBadTotals = r.suppressBadTotals;
        settings.IgnoreNewFeatures = r.ignoreNewFeatures;
        settings.IncludeXML = r.includeXml;
        return true;
    };
}
