// The rules of the costbook section dialog ("Add New Costbook Section" / "Edit Costbook Section
// Headers") and of the costbook import settings dialog. The windows (costdesk/costbook/SectionDialogsWx.h) only show
// these values; the user's last choices live in the program's profile.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace platform::registry {
class AppProfile;
}

enum : unsigned {
    IDS_ADD_COSTBOOK_SECTION = 298,
    IDS_EDIT_COSTBOOK_SECTION = 299,
    IDS_SELECT_TRANSLATE_SOURCE = 101,
    IDS_SELECT_TRANSLATE_OUTPUT = 105,
    IDS_SELECT_LABOR_TABLES = 127,
    IDS_SELECT_INDEX_SOURCE = 128,
};

class CNewCostbookSectionDlgRules {
public:
    static constexpr int kHeadings = 6;

    // Loads the last choices from the profile (null: the defaults).
    explicit CNewCostbookSectionDlgRules(const platform::registry::AppProfile* profile);

    // Edit mode: the description and column headings of an existing section's second line.
    void LoadFromParagraph(const std::string& leadingField, const std::vector<std::string>& trailingFields);
    // The paragraph type codes the type list offers, in table order.
    static std::vector<int> SectionTypes();
    // Selects the edited section's type, or the stored tag, and configures the columns.
    void Initialize();
    // Selects a type by its index in SectionTypes() (-1: none) and configures its columns.
    void SelectTypeIndex(int index);
    void SetDescription(const std::string& text);
    bool IsOkEnabled() const { return sectionType >= 0; }
    std::string Title() const;
    // The second line of the section: tabs, description, tabs, the non-empty headings.
    std::string ColumnHeadingLine() const;
    // Stores the choices (OK); the column-heading line is taken as previewed.
    void Save(const platform::registry::AppProfile* profile);

    std::string headingText;
    std::string descriptionText;
    bool addDivider = true;
    int tabsBefore = 0, tabsAfter = 0; // 0-4 tab characters
    int sectionTypeIndex = -1;
    bool addSampleCost = true, addAsText = true, omitNoEdit = false, addClosingDivider = true;
    int sectionType = -1;
    std::string columnHeadingLine;
    int editMode = 0;
    std::string tabType; // the stored type tag
    std::array<std::string, kHeadings> headings;
    std::array<std::string, kHeadings> labels;
    std::array<bool, kHeadings> headingShown{};
    std::array<bool, kHeadings> headingEnabled{};

private:
    void ConfigureHeadings();
    void ApplyDefaultTabs();
};

class CImportSettingsDlgRules {
public:
    void Load(const platform::registry::AppProfile* profile);
    void Save(const platform::registry::AppProfile* profile) const;
    bool IsOkEnabled() const;
    // "Hide Labor Rate Errors" and "Suppress Bad Totals" follow "Perform Calc Checks".
    bool DependentChecksEnabled() const { return performCalcChecks; }
    // The browse buttons: text 170, labor 171 and index 172 open existing files, output 181 saves,
    // each starting in the folder of its path. A chosen file replaces the path; false when the
    // prompt was cancelled (the path stays) or the id is no browse button.
    enum : int { kBrowseText = 170, kBrowseLabor = 171, kBrowseIndex = 172, kBrowseOutput = 181 };
    bool Browse(int buttonId);

    std::string inputTextFile, inputLaborFile, inputIndexFile, outputCbkFile;
    bool performCalcChecks = true, hideWageCalcErrors = true, suppressBadTotals = false, ignoreNewFeatures = true,
         includeXml = true;
    int checkType = 0; // kept as read
};
