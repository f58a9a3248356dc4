/*
 * Holds the state and decisions behind two dialogs, apart from their windows: one composes a
 * costbook section's column-heading line, the other collects the files and options of an import.
 * For a section, the constructor reads the stored choices, Initialize picks the type, and the type
 * then decides the headings, their labels and the tab counts from which the preview line is built.
 * Changes of type or description rebuild that line, and Save rebuilds it once more before storing.
 * Both dialogs accept a null profile, which leaves the defaults on loading and stores nothing on
 * saving.
 */
#include "costdesk/costbook/SectionDialogs.h"

#include "costdesk/ui/FilePrompt.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

constexpr const char* kSectionSettings = "Costbook Options\\LastNewSection";
constexpr const char* kImportSettings = "Import Settings";
// This code is left out of the types offered, although it may pass the other tests in
// SectionTypes().
constexpr int kEstimateCostLine = 26;
// The one type code that gets an "Equipment" column between "Labor" and "Total".
constexpr int kTypeWithEquipment = 19;
constexpr int kMaxTabs = 4;

std::string Text(const platform::registry::AppProfile* profile, const char* entry, const char* defaultValue)
{
    return profile ? profile->GetProfileString(kSectionSettings, entry, defaultValue) : defaultValue;
}
int Int(const platform::registry::AppProfile* profile, const char* section, const char* entry, int defaultValue)
{
    return profile ? static_cast<int>(profile->GetProfileInt(section, entry, defaultValue)) : defaultValue;
}
// Limits a tab count to 0 through kMaxTabs: -1 becomes 0 and 7 becomes 4.
int Tabs(int value)
{
    return value < 0 ? 0 : value > kMaxTabs ? kMaxTabs : value;
}

std::string TrimBlanksAndTabs(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A non-blank character is known to exist here, so the second search can't fail. For two
    // blanks, "ab" and a TAB, first is 2 and last is 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Called by the section constructor and by Browse, so that each dialog has its titles registered
// without relying on the other having run.
void RegisterSectionStrings()
{
    platform::ui::Strings().Add({
        {IDS_ADD_COSTBOOK_SECTION, "Add New Costbook Section"},
        {IDS_EDIT_COSTBOOK_SECTION, "Edit Costbook Section Headers"},
        {IDS_SELECT_TRANSLATE_SOURCE, "Please select costbook to TRANSLATE:"},
        {IDS_SELECT_TRANSLATE_OUTPUT, "Please select costbook file to SAVE TO:"},
        {IDS_SELECT_LABOR_TABLES, "Please select file containing LABOR TABLES for this costbook."},
        {IDS_SELECT_INDEX_SOURCE, "Please select file containing index information for this costbook."},
    });
}

} // namespace

CNewCostbookSectionDlgRules::CNewCostbookSectionDlgRules(const platform::registry::AppProfile* profile)
{
    RegisterSectionStrings();
    // The entry names must match those in Save letter for letter, or a stored choice would not be
    // found again.
    headingText = Text(profile, "Heading", "Heading");
    descriptionText = Text(profile, "SubHead", "Desciption");
    tabsBefore = Tabs(Int(profile, kSectionSettings, "PreTabs", 0));
    tabsAfter = Tabs(Int(profile, kSectionSettings, "PostTabs", 0));
    addAsText = Int(profile, kSectionSettings, "AddHeadingText", 1) != 0;
    omitNoEdit = Int(profile, kSectionSettings, "OmitTNoeEdit", 0) != 0;
    addDivider = Int(profile, kSectionSettings, "AddDiv1", 1) != 0;
    addClosingDivider = Int(profile, kSectionSettings, "AddDiv2", 1) != 0;
    addSampleCost = Int(profile, kSectionSettings, "AddSampleCost", 1) != 0;
    // Only the tag is restored here; Initialize turns it into a type.
    tabType = Text(profile, "TabType", "5HUT");
}

void CNewCostbookSectionDlgRules::LoadFromParagraph(const std::string& leadingField,
                                                     const std::vector<std::string>& trailingFields)
{
    // Surrounding tabs are removed because ColumnHeadingLine() adds its own from tabsBefore and
    // tabsAfter.
    descriptionText = TrimBlanksAndTabs(leadingField);
    // Missing fields clear their headings, and fields beyond the sixth are dropped.
    for (size_t i = 0; i < headings.size(); ++i)
        headings[i] = i < trailingFields.size() ? trailingFields[i] : std::string();
}

// An index into this list is not a type code: if only codes 3 and 7 qualified, index 1 would mean
// code 7. Codes without a class name are skipped.
std::vector<int> CNewCostbookSectionDlgRules::SectionTypes()
{
    std::vector<int> codes;
    for (int code = 0; code < GetParagraphTypeCount(); ++code)
        if (ParagraphTypeClassName(code) && ParagraphTypeIsCost(code) && code != kEstimateCostLine)
            codes.push_back(code);
    return codes;
}

void CNewCostbookSectionDlgRules::Initialize()
{
    const std::vector<int> types = SectionTypes();
    int index = -1;
    for (size_t i = 0; i < types.size() && index < 0; ++i)
        if (sectionType >= 0 ? types[i] == sectionType
                             : strcasecmp(ParagraphTypeTag(types[i]), tabType.c_str()) == 0)
            index = static_cast<int>(i);
    SelectTypeIndex(index);
}

void CNewCostbookSectionDlgRules::SelectTypeIndex(int index)
{
    const std::vector<int> types = SectionTypes();
    // An index out of range counts as no selection. tabType and the headings then keep their
    // values, and IsOkEnabled() turns false.
    sectionTypeIndex = index >= 0 && index < static_cast<int>(types.size()) ? index : -1;
    sectionType = sectionTypeIndex >= 0 ? types[sectionTypeIndex] : -1;
    if (sectionType >= 0) {
        tabType = ParagraphTypeTag(sectionType);
        ConfigureHeadings();
    }
    columnHeadingLine = ColumnHeadingLine();
}

// Needs a valid sectionType, which SelectTypeIndex checks before calling. Named columns are filled
// from the left with p as the next free one; columns past the type's count are hidden and emptied,
// and a shown column that gets no name keeps its heading.
void CNewCostbookSectionDlgRules::ConfigureHeadings()
{
    // The limit of kHeadings keeps the indexes below inside the arrays, however many columns a
    // type has.
    const int columns = std::min(ParagraphTypeColumnCount(sectionType), kHeadings);
    for (int i = 0; i < kHeadings; ++i) {
        headingShown[i] = i < columns;
        headingEnabled[i] = i < columns;
        // The "&" makes the digit after it the label's access key.
        labels[i] = "Heading #&" + std::to_string(i + 1);
        if (i >= columns)
            headings[i].clear();
    }
    int p = 0;
    // Names that no longer fit the type's columns are dropped. The second argument decides whether
    // the heading can be edited, which is off for the price columns below.
    auto fixed = [&](const char* name, bool enabled) {
        if (p >= columns)
            return;
        labels[p] = headings[p] = name;
        headingEnabled[p] = enabled;
        ++p;
    };
    if (ParagraphTypeHasHours(sectionType))
        fixed("Craft@Hrs", true);
    if (ParagraphTypeHasUnit(sectionType))
        fixed("Units", true);
    if (ParagraphTypeIsMultiPrice(sectionType)) {
        // Each pattern must keep exactly one %d, because snprintf below passes one int.
        const char* pattern = "Total #&%d";
        switch (ParagraphTypeFormatClass(sectionType)) {
        case 2: pattern = "Material #&%d"; break;
        case 3: pattern = "Labor #&%d"; break;
        case 4: pattern = "Equipment #&%d"; break;
        default: break;
        }
        // Numbering follows the column position, not the count of prices: after "Craft@Hrs" and
        // "Units" the first price column is labelled with 3 and has the heading "3".
        for (; p < columns; ++p) {
            char label[32];
            std::snprintf(label, sizeof label, pattern, p + 1);
            labels[p] = label;
            headings[p] = std::to_string(p + 1);
        }
    } else {
        fixed("Material", false);
        fixed("Labor", false);
        if (sectionType == kTypeWithEquipment)
            fixed("Equipment", false);
        fixed("Total", false);
    }
    ApplyDefaultTabs();
}

// Replaces both tab counts whenever the type or the description changes, so counts set earlier
// don't survive such a change. Without a type they are left alone.
void CNewCostbookSectionDlgRules::ApplyDefaultTabs()
{
    if (sectionType < 0)
        return;
    // For a type with a single price, "abc" gives 1 tab before and 3 after, while "Item", at four
    // bytes, gives 0 and 1. Multi-price types get 0 and 1 for any description.
    if (!ParagraphTypeIsMultiPrice(sectionType) && descriptionText.size() < 4) {
        tabsBefore = 1;
        tabsAfter = 3;
    } else {
        tabsBefore = 0;
        tabsAfter = 1;
    }
}

void CNewCostbookSectionDlgRules::SetDescription(const std::string& text)
{
    descriptionText = text;
    // The tabs must be settled before the line is built, because the line uses them.
    ApplyDefaultTabs();
    columnHeadingLine = ColumnHeadingLine();
}

std::string CNewCostbookSectionDlgRules::Title() const
{
    return platform::ui::Strings().Load(editMode ? IDS_EDIT_COSTBOOK_SECTION : IDS_ADD_COSTBOOK_SECTION);
}

std::string CNewCostbookSectionDlgRules::ColumnHeadingLine() const
{
    // The counts are public members, so they are limited again here; a negative one would turn
    // into a huge string length.
    std::string line(Tabs(tabsBefore), '\t');
    line += descriptionText;
    line.append(Tabs(tabsAfter), '\t');
    for (int i = 0; i < kHeadings; ++i) {
        // An empty heading adds neither text nor tab, so "Material", an empty one and "Total" come
        // out as "Material", one tab and "Total".
        if (headings[i].empty())
            continue;
        if (i > 0)
            line += '\t';
        line += headings[i];
    }
    return line;
}

void CNewCostbookSectionDlgRules::Save(const platform::registry::AppProfile* profile)
{
    // Done before the null check, so the line is current even when nothing can be stored. The
    // column headings themselves are not written to the profile.
    columnHeadingLine = ColumnHeadingLine();
    if (!profile)
        return;
    profile->WriteProfileString(kSectionSettings, "Heading", headingText.c_str());
    profile->WriteProfileString(kSectionSettings, "SubHead", descriptionText.c_str());
    profile->WriteProfileInt(kSectionSettings, "PreTabs", tabsBefore);
    profile->WriteProfileInt(kSectionSettings, "PostTabs", tabsAfter);
    profile->WriteProfileInt(kSectionSettings, "AddHeadingText", addAsText);
    profile->WriteProfileInt(kSectionSettings, "OmitTNoeEdit", omitNoEdit);
    profile->WriteProfileInt(kSectionSettings, "AddDiv1", addDivider);
    profile->WriteProfileInt(kSectionSettings, "AddDiv2", addClosingDivider);
    profile->WriteProfileInt(kSectionSettings, "AddSampleCost", addSampleCost);
    profile->WriteProfileString(kSectionSettings, "TabType", tabType.c_str());
}

void CImportSettingsDlgRules::Load(const platform::registry::AppProfile* profile)
{
    if (!profile)
        return;
    inputTextFile = profile->GetProfileString(kImportSettings, "InputTextFile", "");
    inputLaborFile = profile->GetProfileString(kImportSettings, "InputLaborFile", "");
    inputIndexFile = profile->GetProfileString(kImportSettings, "InputIndexFile", "");
    outputCbkFile = profile->GetProfileString(kImportSettings, "OutputCBKFile", "");
    performCalcChecks = Int(profile, kImportSettings, "PerformCalcChecks", 1) != 0;
    hideWageCalcErrors = Int(profile, kImportSettings, "HideWageCalcErrors", 1) != 0;
    suppressBadTotals = Int(profile, kImportSettings, "SuppressBadTotals", 0) != 0;
    ignoreNewFeatures = Int(profile, kImportSettings, "IgnoreNewFeatures", 1) != 0;
    includeXml = Int(profile, kImportSettings, "IncludeXML", 1) != 0;
    checkType = Int(profile, kImportSettings, "CheckType", 0);
}

void CImportSettingsDlgRules::Save(const platform::registry::AppProfile* profile) const
{
    if (!profile)
        return;
    profile->WriteProfileString(kImportSettings, "InputTextFile", inputTextFile.c_str());
    profile->WriteProfileString(kImportSettings, "InputLaborFile", inputLaborFile.c_str());
    profile->WriteProfileString(kImportSettings, "InputIndexFile", inputIndexFile.c_str());
    profile->WriteProfileString(kImportSettings, "OutputCBKFile", outputCbkFile.c_str());
    profile->WriteProfileInt(kImportSettings, "PerformCalcChecks", performCalcChecks);
    // This and the next option are stored as they are even when the calculation checks are off, so
    // their settings return when the checks are turned on again.
    profile->WriteProfileInt(kImportSettings, "HideWageCalcErrors", hideWageCalcErrors);
    profile->WriteProfileInt(kImportSettings, "SuppressBadTotals", suppressBadTotals);
    profile->WriteProfileInt(kImportSettings, "IgnoreNewFeatures", ignoreNewFeatures);
    profile->WriteProfileInt(kImportSettings, "IncludeXML", includeXml);
    profile->WriteProfileInt(kImportSettings, "CheckType", checkType);
}

// All four paths must be filled in; whether the files exist is not looked at here.
bool CImportSettingsDlgRules::IsOkEnabled() const
{
    return !inputTextFile.empty() && !inputLaborFile.empty() && !inputIndexFile.empty() && !outputCbkFile.empty();
}

bool CImportSettingsDlgRules::Browse(int buttonId)
{
    RegisterSectionStrings();
    std::string* path = nullptr;
    // These values suit the three input files; the output case replaces them.
    UINT kind = IDS_FILEKIND_COSTBOOK_UPDATE, title = 0;
    DWORD flags = OFN_FILEMUSTEXIST;
    bool open = true;
    switch (buttonId) {
    case kBrowseText: path = &inputTextFile, title = IDS_SELECT_TRANSLATE_SOURCE; break;
    case kBrowseLabor: path = &inputLaborFile, title = IDS_SELECT_LABOR_TABLES; break;
    case kBrowseIndex: path = &inputIndexFile, title = IDS_SELECT_INDEX_SOURCE; break;
    case kBrowseOutput:
        path = &outputCbkFile, title = IDS_SELECT_TRANSLATE_OUTPUT, kind = IDS_FILEKIND_COSTBOOK;
        // The flags are replaced, not added to, because the output file need not exist yet; the
        // prompt asks before overwriting one that does.
        flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, open = false;
        break;
    default: return false;
    }
    // The prompt works on a copy, so cancelling it or getting an empty name leaves the stored path
    // untouched.
    std::string chosen = *path;
    if (!PromptForFileNear(chosen, 0, kind, title, flags, open ? TRUE : FALSE, nullptr) || chosen.empty())
        return false;
    *path = chosen;
    return true;
}
