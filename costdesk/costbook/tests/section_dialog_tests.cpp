/*
 * Tests the rules behind the section and import dialogs without opening a window. Settings go
 * through an application profile into a temporary registry, which the tests either fill from
 * registry text or read back after Save. The section rules turn a section type and a description
 * into column headings and a tabbed heading line. The import rules decide when OK is enabled and
 * open file prompts, which a scripted dialog answers. The last test covers how a typed file name
 * follows the chosen filter.
 */
#include "costdesk/ui/FilePrompt.h"
#include "costdesk/ui/testsupport/ScriptedFileDialog.h"
#include "costdesk/ui/NewFileDialog.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/costbook/SectionDialogs.h"
#include "platform/registry/regtext.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

using platform::registry::AppProfile;

namespace {

// Gives each test its own registry and a profile on top of it. The key and profile name set here
// form the path that the imported registry texts below spell out, so they must be changed
// together.
struct SectionDialog : testing::Test {
    SectionDialog()
    {
        profile.SetRegistryKey("Tolvane");
        profile.SetProfileName("CostDesk");
    }
    // Gives the position of a tag in the list of section types, which is what SelectTypeIndex
    // expects, or -1 if the tag isn't offered.
    int IndexOfTag(const char* tag)
    {
        const auto types = CNewCostbookSectionDlgRules::SectionTypes();
        for (size_t i = 0; i < types.size(); ++i)
            if (std::string(ParagraphTypeTag(types[i])) == tag)
                return static_cast<int>(i);
        return -1;
    }
    // A numbered-price type of format class 2 with four columns and neither hours nor units.
    static int NumberedMaterialType()
    {
        // Looks for a type by its properties, so the test doesn't depend on a certain code or its
        // place in the list.
        for (int code : CNewCostbookSectionDlgRules::SectionTypes())
            if (ParagraphTypeIsMultiPrice(code) && ParagraphTypeFormatClass(code) == 2 &&
                ParagraphTypeColumnCount(code) == 4 && !ParagraphTypeHasHours(code) && !ParagraphTypeHasUnit(code))
                return code;
        return -1;
    }

    TempRegistry registry;
    AppProfile profile;
};

} // namespace

TEST_F(SectionDialog, DefaultsSelectHoursUnitsAndFixedColumns)
{
    CNewCostbookSectionDlgRules rules(&profile);
    EXPECT_EQ(rules.descriptionText, "Desciption");
    EXPECT_EQ(rules.Title(), "Add New Costbook Section");
    rules.Initialize();
    // With nothing stored in the registry, Initialize falls back on this type.
    ASSERT_EQ(rules.sectionType, ParagraphTypeFromTag("5HUT"));
    EXPECT_TRUE(rules.IsOkEnabled());
    const std::array<std::string, 6> headings{"Craft@Hrs", "Units", "Material", "Labor", "Total", ""};
    EXPECT_EQ(rules.headings, headings);
    // Only the hours and units headings can be edited here. The three price columns are shown but
    // fixed, and the sixth is unused and hidden.
    EXPECT_EQ(rules.headingEnabled, (std::array<bool, 6>{true, true, false, false, false, false}));
    EXPECT_EQ(rules.headingShown, (std::array<bool, 6>{true, true, true, true, true, false}));
    // A long description: no tab before, one after.
    EXPECT_EQ(rules.columnHeadingLine, "Desciption\tCraft@Hrs\tUnits\tMaterial\tLabor\tTotal");

    rules.SetDescription("Qty");
    EXPECT_EQ(rules.tabsBefore, 1);
    EXPECT_EQ(rules.tabsAfter, 3);
    // One tab before "Qty" and three after it, followed by the headings with a single tab between
    // them. SetDescription works out the tabs and the line again, so no further call is needed.
    EXPECT_EQ(rules.columnHeadingLine, "\tQty\t\t\tCraft@Hrs\tUnits\tMaterial\tLabor\tTotal");
}

TEST_F(SectionDialog, NumberedColumnsAreLabelledByFormatClass)
{
    const int code = NumberedMaterialType();
    // Stops here if no type fits, as -1 would make the tag lookup below meaningless.
    ASSERT_GE(code, 0);
    CNewCostbookSectionDlgRules rules(&profile);
    rules.SelectTypeIndex(IndexOfTag(ParagraphTypeTag(code)));
    EXPECT_EQ(rules.labels[0], "Material #&1");
    EXPECT_EQ(rules.labels[3], "Material #&4");
    EXPECT_EQ(rules.headings, (std::array<std::string, 6>{"1", "2", "3", "4", "", ""}));
    EXPECT_EQ(rules.headingShown[4], false);
    // Numbered columns: no tab before, one after, whatever the description.
    rules.SetDescription("Qty");
    EXPECT_EQ(rules.columnHeadingLine, "Qty\t1\t2\t3\t4");

    // An empty first heading still puts a tab before the second.
    rules.headings[0].clear();
    // The heading was changed directly in the array, so the line is built anew by the method. The
    // empty column keeps its place: the tab after "Qty" and the one after the empty heading stand
    // side by side.
    EXPECT_EQ(rules.ColumnHeadingLine(), "Qty\t\t2\t3\t4");
}

TEST_F(SectionDialog, TypeListLeavesOutTheEstimateLineAndNoTypeDisablesOk)
{
    const auto types = CNewCostbookSectionDlgRules::SectionTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), 26), 0);
    for (int code : types)
        EXPECT_TRUE(ParagraphTypeIsCost(code)) << code;

    // The stored tag matches no type. The rules must then end up with no selection and OK
    // disabled, instead of choosing the default type.
    ASSERT_EQ(platform::registry::ImportRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\"
                                                 "Costbook Options\\LastNewSection]\n\"TabType\"=\"NOPE\"\n"),
              0);
    CNewCostbookSectionDlgRules rules(&profile);
    rules.Initialize();
    EXPECT_EQ(rules.sectionType, -1);
    EXPECT_FALSE(rules.IsOkEnabled());
}

TEST_F(SectionDialog, ChoicesAreStoredUnderTheirKeysAndEditModeKeepsTheSectionType)
{
    CNewCostbookSectionDlgRules rules(&profile);
    rules.Initialize();
    rules.headingText = "Roofing";
    rules.SetDescription("Shingles");
    rules.omitNoEdit = true;
    rules.addClosingDivider = false;
    rules.SelectTypeIndex(IndexOfTag("4M"));
    rules.Save(&profile);
    const std::string section = "Costbook Options\\LastNewSection";
    EXPECT_EQ(profile.GetProfileString(section, "Heading", ""), "Roofing");
    EXPECT_EQ(profile.GetProfileString(section, "SubHead", ""), "Shingles");
    EXPECT_EQ(profile.GetProfileString(section, "TabType", ""), "4M");
    EXPECT_EQ(profile.GetProfileInt(section, "OmitTNoeEdit", 0), 1u);
    // The default passed here is 1, so a result of 0 proves that the value was really written.
    EXPECT_EQ(profile.GetProfileInt(section, "AddDiv2", 1), 0u);
    // The chosen type has numbered columns, for which one tab follows the description.
    EXPECT_EQ(profile.GetProfileInt(section, "PostTabs", 0), 1u);

    CNewCostbookSectionDlgRules edit(&profile);
    // Mode and type are set before Initialize, which in edit mode keeps them. The tag "4M" saved
    // above would otherwise be taken from the profile.
    edit.editMode = 1;
    edit.sectionType = ParagraphTypeFromTag("5HUT");
    // The blanks around the description are trimmed when it is loaded.
    edit.LoadFromParagraph("  Wall Framing ", {"a", "b"});
    edit.Initialize();
    EXPECT_EQ(edit.Title(), "Edit Costbook Section Headers");
    EXPECT_EQ(edit.descriptionText, "Wall Framing");
    EXPECT_EQ(edit.tabType, "5HUT");
    EXPECT_EQ(edit.headings[0], "Craft@Hrs");
}

TEST_F(SectionDialog, ImportSettingsRoundTripAndTheOkRule)
{
    // Only this value is stored in advance. It must still be 7 after the rules have been loaded,
    // saved and loaded again.
    ASSERT_EQ(platform::registry::ImportRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\"
                                                 "Import Settings]\n\"CheckType\"=dword:00000007\n"),
              0);
    CImportSettingsDlgRules rules;
    rules.Load(&profile);
    EXPECT_TRUE(rules.performCalcChecks);
    EXPECT_TRUE(rules.DependentChecksEnabled());
    EXPECT_FALSE(rules.IsOkEnabled());
    rules.inputTextFile = "/src/book.txt";
    rules.inputLaborFile = "/src/labor.txt";
    rules.inputIndexFile = "/src/index.txt";
    // Three of the four paths are set; OK needs the output file as well.
    EXPECT_FALSE(rules.IsOkEnabled());
    rules.outputCbkFile = "/out/book.cbk";
    EXPECT_TRUE(rules.IsOkEnabled());
    // The dependent checks follow this switch directly, without another load.
    rules.performCalcChecks = false;
    EXPECT_FALSE(rules.DependentChecksEnabled());
    rules.suppressBadTotals = true;
    rules.includeXml = false;
    rules.Save(&profile);

    // A second object starts from its own defaults, so the values below can only agree with the
    // saved ones by way of the registry.
    CImportSettingsDlgRules again;
    again.Load(&profile);
    EXPECT_EQ(again.outputCbkFile, "/out/book.cbk");
    EXPECT_EQ(again.inputIndexFile, "/src/index.txt");
    EXPECT_FALSE(again.performCalcChecks);
    EXPECT_TRUE(again.suppressBadTotals);
    EXPECT_FALSE(again.includeXml);
    EXPECT_TRUE(again.ignoreNewFeatures);
    EXPECT_EQ(again.checkType, 7);
}

TEST_F(SectionDialog, ImportBrowseButtonsPromptNearTheirPathsAndKeepThemOnCancel)
{
    ScriptedFileDialog dialogs;
    // The scripted dialog takes the place of the real file prompt while this object lives.
    ScopedFileDialogService scope(dialogs);
    CImportSettingsDlgRules rules;
    rules.inputTextFile = "/src/books/book.txt";
    rules.outputCbkFile = "/out/old.cbk";
    // Each case ties a button to the path it may change and to the title, the open or save mode
    // and the flags its prompt must have.
    struct Case {
        int button;
        std::string* path;
        const char* title;
        bool open;
        DWORD flags;
    };
    const Case cases[] = {
        {CImportSettingsDlgRules::kBrowseText, &rules.inputTextFile, "Please select costbook to TRANSLATE:", true, OFN_FILEMUSTEXIST},
        {CImportSettingsDlgRules::kBrowseLabor, &rules.inputLaborFile,
         "Please select file containing LABOR TABLES for this costbook.", true, OFN_FILEMUSTEXIST},
        {CImportSettingsDlgRules::kBrowseIndex, &rules.inputIndexFile,
         "Please select file containing index information for this costbook.", true, OFN_FILEMUSTEXIST},
        {CImportSettingsDlgRules::kBrowseOutput, &rules.outputCbkFile, "Please select costbook file to SAVE TO:", false,
         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT},
    };
    for (const Case& c : cases) {
        const std::string before = *c.path;
        // Every button is used twice, first cancelled and then answered, so each case adds two
        // requests. The cancelled one must leave the path as it was.
        dialogs.Cancel();
        EXPECT_FALSE(rules.Browse(c.button)) << c.button;
        EXPECT_EQ(*c.path, before);
        dialogs.Answer("/picked/" + std::to_string(c.button));
        EXPECT_TRUE(rules.Browse(c.button));
        EXPECT_EQ(*c.path, "/picked/" + std::to_string(c.button));
        const FileDialogRequest& asked = dialogs.Requests().back();
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.open, c.open);
        // Just the listed flags are required; the prompt may set others.
        EXPECT_EQ(asked.flags & c.flags, c.flags);
    }
    // Request 0 is the first prompt for the text file, and request 6 the first for the output
    // file, after three buttons with two prompts each. Finding the folder at position 0 means that
    // the initial folder begins with it.
    EXPECT_EQ(dialogs.Requests()[0].initialFolder.rfind("/src/books", 0), 0u) << dialogs.Requests()[0].initialFolder;
    EXPECT_EQ(dialogs.Requests()[6].initialFolder.rfind("/out", 0), 0u);
    // An unknown button fails without opening a prompt, so the count stays at 4 x 2 = 8.
    EXPECT_FALSE(rules.Browse(999));
    EXPECT_EQ(dialogs.Requests().size(), 8u);
}

TEST(NewFileDialogName, FollowsTheChosenFiltersExtension)
{
    // Filters are pairs of a label and a pattern, and they are counted from 1, so index 2 is the
    // *.cbk pair.
    const std::string filter = "Text Files (*.txt)|*.txt|Costbooks (*.cbk)|*.cbk|All Files (*.*)|*.*||";
    struct Case {
        DWORD index;
        const char* typed;
        const char* shown;
    };
    // With filter 2, "x.txt" becomes "x.cbk" and a bare "x" gets the extension. The name stays as
    // typed if it is empty, lists several files, already has the extension in other letter case,
    // or if the filter is *.* or its index is 0 or past the last pair.
    for (const Case& c : {Case{2, "x.txt", "x.cbk"}, Case{1, "x.cbk", "x.txt"}, Case{2, "x", "x.cbk"},
                          Case{2, "a.txt;b.txt", "a.txt;b.txt"}, Case{2, "x.CBK", "x.CBK"}, Case{9, "x.txt", "x.txt"},
                          Case{0, "x.txt", "x.txt"}, Case{2, "", ""}, Case{3, "x.txt", "x.txt"}}) {
        EXPECT_EQ(NameForFilter(filter, c.index, c.typed), c.shown) << c.index << " " << c.typed;
    }
}
