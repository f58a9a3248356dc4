// The windows of the costbook section dialog (369) and the import settings dialog (153) over their
// rules (costdesk/costbook/SectionDialogs.h), and the Import Settings source the costbook import
// runs take.
#pragma once

#include "costdesk/costbook/CostBookImport.h"
#include "costdesk/costbook/SectionDialogs.h"
#include "costdesk/ui/SmallWindowsWx.h"
#include "costdesk/model/Style.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <array>
#include <vector>

class wxCheckBox;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

// A preview line of the section dialog: its text laid out on tab stops given in twips (left or
// right aligned), as the costbook page lays the line out.
class CSectionPreviewBar : public CTextBar {
public:
    void SetPreview(const std::string& text, const std::vector<TabStop>& stops);
    const std::string& GetPreviewText() const { return m_text; }

protected:
    void OnPaint(wxPaintEvent& event) override;

private:
    std::string m_text;
    std::vector<TabStop> m_stops;
};

// The tab stops of a paragraph type's default style (none for an unknown type).
std::vector<TabStop> SectionTypeTabStops(int typeCode);

class CNewCostbookSectionDlg : public CContextHelpDialog {
public:
    enum : int {
        IDD_NEW_SECTION = 369,
        IDC_HEADING = 378,
        IDC_DESCRIPTION = 110,
        IDC_TABS_BEFORE = 382,
        IDC_TABS_AFTER = 1020,
        IDC_SECTION_TYPE = 379,
        IDC_COLUMN_HEADING1 = 372,
        IDC_HEADING_LABEL1 = 1056,
        IDC_ADD_AS_TEXT = 386,
        IDC_OMIT_NO_EDIT = 385,
        IDC_ADD_DIVIDER = 380,
        IDC_ADD_SAMPLE_COST = 383,
        IDC_ADD_CLOSING_DIVIDER = 384,
    };

    // Loads the last choices from the profile (null: the defaults; nothing is stored then).
    CNewCostbookSectionDlg(wxWindow* parent, const platform::registry::AppProfile* profile);

    // Fill before DoModal (editMode, LoadFromParagraph, sectionType); read after OK.
    CNewCostbookSectionDlgRules rules;

    bool OnInitDialog() override;
    CSectionPreviewBar* Line1() const { return m_line1; }
    CSectionPreviewBar* Line2() const { return m_line2; }

protected:
    void BuildLayout() override;

private:
    void ControlsFromRules();
    void RulesFromControls();
    void ShowPreview();
    void OnDescription(wxCommandEvent& event);
    void OnType(wxCommandEvent& event);
    void OnOtherChange(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    const platform::registry::AppProfile* m_profile;
    bool m_filling = false;
    CSectionPreviewBar* m_line1 = nullptr;
    CSectionPreviewBar* m_line2 = nullptr;
    wxTextCtrl* m_heading = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxComboBox* m_tabsBefore = nullptr;
    wxComboBox* m_tabsAfter = nullptr;
    wxComboBox* m_type = nullptr;
    std::array<wxStaticText*, CNewCostbookSectionDlgRules::kHeadings> m_labels{};
    std::array<wxTextCtrl*, CNewCostbookSectionDlgRules::kHeadings> m_headings{};
    wxCheckBox* m_addAsText = nullptr;
    wxCheckBox* m_omitNoEdit = nullptr;
    wxCheckBox* m_addDivider = nullptr;
    wxCheckBox* m_addSampleCost = nullptr;
    wxCheckBox* m_addClosingDivider = nullptr;
};

class CImportSettingsDlg : public CContextHelpDialog {
public:
    enum : int {
        IDD_IMPORT_SETTINGS = 153,
        IDC_TEXT_FILE = 177,
        IDC_LABOR_FILE = 178,
        IDC_INDEX_FILE = 179,
        IDC_OUTPUT_FILE = 180,
        IDC_BROWSE_TEXT = 170,
        IDC_BROWSE_LABOR = 171,
        IDC_BROWSE_INDEX = 172,
        IDC_BROWSE_OUTPUT = 181,
        IDC_PERFORM_CALC_CHECKS = 173,
        IDC_HIDE_WAGE_ERRORS = 174,
        IDC_CHECK_SKUS = 175,
        IDC_IGNORE_NEW_FEATURES = 176,
        IDC_SUPPRESS_BAD_TOTALS = 1016,
        IDC_INCLUDE_XML = 1119,
    };

    CImportSettingsDlg(wxWindow* parent, const platform::registry::AppProfile* profile);

    CImportSettingsDlgRules rules;

    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    void ControlsFromRules();
    void RulesFromControls();
    void EnableControls();
    void OnPathChange(wxCommandEvent& event);
    void OnCalcChecks(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    const platform::registry::AppProfile* m_profile;
    std::array<wxTextCtrl*, 4> m_paths{};
    wxCheckBox* m_calcChecks = nullptr;
    wxCheckBox* m_hideWageErrors = nullptr;
    wxCheckBox* m_suppressBadTotals = nullptr;
    wxCheckBox* m_ignoreNewFeatures = nullptr;
    wxCheckBox* m_includeXml = nullptr;
};

// The Import Settings dialog as a costbook import run asks for it: the dialog over the current
// profile, its results copied into the run's settings on OK.
ImportSettingsSource MakeImportSettingsDialogSource(wxWindow* parent);
