// The costbook section and import settings dialogs under a display: what the controls show for
// a type, the preview lines, edit mode, what OK stores, and the import dialog's OK and
// dependent boxes.
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/ui/FilePrompt.h"
#include "costdesk/ui/testsupport/ScriptedFileDialog.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/registry/regtext.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

using platform::registry::AppProfile;
using Section = CNewCostbookSectionDlg;
using Import = CImportSettingsDlg;

namespace {

// Checks dialogs through real wx controls while their modal loops run. Each test queues a
// callback, then blocks in DoModal or in the import source. The callback inspects the controls,
// sends events and ends the dialog with OK or Cancel, so the stored results are checked only after
// that call returns. The shared state is the temporary registry and the profile made current over
// it. The registry is declared first, so it is built before the profile and destroyed after it,
// and the destructor clears the current pointer while the profile still exists.
struct SectionDialogsWx : testing::Test {
    SectionDialogsWx()
    {
        profile.SetRegistryKey("Tolvane");
        profile.SetProfileName("CostDesk");
        AppProfile::SetCurrent(&profile);
    }
    ~SectionDialogsWx() override { AppProfile::SetCurrent(nullptr); }

    TempRegistry registry;
    AppProfile profile;
};

// Gives null when the id is absent or belongs to another control class. Most callers dereference
// the result at once, so T must match the control the dialog creates.
template <class T>
T* Control(wxWindow* dialog, int id)
{
    return dynamic_cast<T*>(dialog->FindWindow(id));
}

std::string Text(wxWindow* dialog, int id)
{
    return Control<wxTextCtrl>(dialog, id)->GetValue().utf8_string();
}

// SetValue is needed here: wxTextCtrl::ChangeValue would alter the text without an event, and the
// dialog would not react to it.
void Type(wxWindow* dialog, int id, const char* text)
{
    Control<wxTextCtrl>(dialog, id)->SetValue(text); // sends the change event
}

void Click(wxWindow* dialog, int id)
{
    // Handled synchronously, so the effects of the click can be checked on the next line.
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->ProcessWindowEvent(click);
}

void Toggle(wxWindow* dialog, int id, bool value)
{
    auto* box = Control<wxCheckBox>(dialog, id);
    // wxCheckBox::SetValue changes the box but sends no event, so the event is built by hand
    // below. SetInt carries the new state for handlers that ask the event whether the box is
    // checked.
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(value);
    box->ProcessWindowEvent(event);
}

} // namespace

TEST_F(SectionDialogsWx, NewSectionShowsTheStoredTypesColumnsAndPreviewAndStoresOnOk)
{
    Section dialog(nullptr, &profile);
    std::vector<std::string> headings;
    // Queued before DoModal because DoModal blocks; the callback runs inside the modal loop. It
    // must finish by clicking a button, or DoModal would not return.
    dialog.CallAfter([&] {
        EXPECT_EQ(dialog.GetTitle(), "Add New Costbook Section");
        EXPECT_EQ(Control<wxComboBox>(&dialog, Section::IDC_SECTION_TYPE)->GetStringSelection(), "5HUT");
        for (int i = 0; i < 6; ++i) {
            auto* edit = Control<wxTextCtrl>(&dialog, Section::IDC_COLUMN_HEADING1 + i);
            // Hidden columns are skipped and a disabled one is marked with a trailing "-". For
            // 5HUT the result is five entries: two that can be edited, three that cannot, and the
            // sixth control hidden.
            if (edit->IsShown()) headings.push_back(edit->GetValue().utf8_string() + (edit->IsEnabled() ? "" : "-"));
        }
        EXPECT_TRUE(dialog.FindWindow(kIdOk)->IsEnabled());
        EXPECT_EQ(dialog.Line1()->GetPreviewText(), "Heading");
        EXPECT_EQ(dialog.Line2()->GetPreviewText(), dialog.rules.ColumnHeadingLine());

        // A three-character description on fixed columns: one tab before, three after.
        Type(&dialog, Section::IDC_DESCRIPTION, "Abc");
        // The selection index is itself the number of tabs: index 1 gives the one tab before
        // "Abc", and index 3 the three after it, saved below as PostTabs 3.
        EXPECT_EQ(Control<wxComboBox>(&dialog, Section::IDC_TABS_BEFORE)->GetSelection(), 1);
        EXPECT_EQ(Control<wxComboBox>(&dialog, Section::IDC_TABS_AFTER)->GetSelection(), 3);
        EXPECT_EQ(dialog.Line2()->GetPreviewText(), "\tAbc\t\t\tCraft@Hrs\tUnits\tMaterial\tLabor\tTotal");
        Type(&dialog, Section::IDC_HEADING, "Sitework");
        EXPECT_EQ(dialog.Line1()->GetPreviewText(), "Sitework");
        Toggle(&dialog, Section::IDC_OMIT_NO_EDIT, true);
        Click(&dialog, kIdOk);
    });
    ASSERT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(headings, (std::vector<std::string>{"Craft@Hrs", "Units", "Material-", "Labor-", "Total-"}));
    EXPECT_EQ(dialog.rules.columnHeadingLine, "\tAbc\t\t\tCraft@Hrs\tUnits\tMaterial\tLabor\tTotal");
    EXPECT_TRUE(dialog.rules.omitNoEdit);
    const char* section = "Costbook Options\\LastNewSection";
    // The defaults passed to these reads differ from the expected values, so a value that was not
    // stored fails the check. The key names, including the spelling OmitTNoeEdit, must match what
    // the dialog writes.
    EXPECT_EQ(profile.GetProfileString(section, "Heading", ""), "Sitework");
    EXPECT_EQ(profile.GetProfileString(section, "SubHead", ""), "Abc");
    EXPECT_EQ(profile.GetProfileInt(section, "OmitTNoeEdit", 0), 1u);
    EXPECT_EQ(profile.GetProfileInt(section, "PostTabs", 0), 3u);
    EXPECT_EQ(profile.GetProfileString(section, "TabType", ""), "5HUT");
}

TEST_F(SectionDialogsWx, NumberedTypeLabelsItsColumnsAndEditModeLocksTheChecks)
{
    // Finds the type by its properties, so the test does not depend on its place in the list. The
    // loop stops at the first match, and -1 means there is none.
    int numbered = -1;
    const auto types = CNewCostbookSectionDlgRules::SectionTypes();
    for (size_t i = 0; i < types.size() && numbered < 0; ++i)
        if (ParagraphTypeIsMultiPrice(types[i]) && ParagraphTypeFormatClass(types[i]) == 2 &&
            ParagraphTypeColumnCount(types[i]) == 4 && !ParagraphTypeHasHours(types[i]) && !ParagraphTypeHasUnit(types[i]))
            numbered = static_cast<int>(i);
    // Must be fatal, since the index is used on the vector below.
    ASSERT_GE(numbered, 0);

    Section dialog(nullptr, &profile);
    dialog.rules.editMode = 1;
    dialog.rules.sectionType = types[numbered];
    // The description comes back trimmed as "Pipe". The headings "a" and "b" do not appear: the
    // four columns of this type show their own numbers, 1 to 4.
    dialog.rules.LoadFromParagraph("  Pipe  ", {"a", "b"});
    dialog.CallAfter([&] {
        EXPECT_EQ(dialog.GetTitle(), "Edit Costbook Section Headers");
        for (int id : {Section::IDC_ADD_AS_TEXT, Section::IDC_OMIT_NO_EDIT, Section::IDC_ADD_DIVIDER,
                       Section::IDC_ADD_SAMPLE_COST, Section::IDC_ADD_CLOSING_DIVIDER})
            EXPECT_FALSE(dialog.FindWindow(id)->IsEnabled()) << id;
        EXPECT_EQ(Text(&dialog, Section::IDC_DESCRIPTION), "Pipe");
        for (int i = 0; i < 4; ++i) {
            // The ampersand is the wx mnemonic marker, and GetLabel returns it with the text, so
            // the first label reads "Material #&1".
            EXPECT_EQ(Control<wxStaticText>(&dialog, Section::IDC_HEADING_LABEL1 + i)->GetLabel(),
                      wxString::Format("Material #&%d", i + 1));
            EXPECT_EQ(Text(&dialog, Section::IDC_COLUMN_HEADING1 + i), std::to_string(i + 1));
        }
        // Offsets count from 0, so with four columns offset 4 is the first unused heading.
        EXPECT_FALSE(dialog.FindWindow(Section::IDC_COLUMN_HEADING1 + 4)->IsShown());
        EXPECT_FALSE(dialog.FindWindow(Section::IDC_HEADING_LABEL1 + 5)->IsShown());

        // Choosing no type leaves OK disabled.
        auto* type = Control<wxComboBox>(&dialog, Section::IDC_SECTION_TYPE);
        // SetSelection sends no event, so the dialog learns of the empty choice through the event
        // built below.
        type->SetSelection(wxNOT_FOUND);
        wxCommandEvent changed(wxEVT_COMBOBOX, Section::IDC_SECTION_TYPE);
        changed.SetEventObject(type);
        type->ProcessWindowEvent(changed);
        EXPECT_FALSE(dialog.FindWindow(kIdOk)->IsEnabled());
        Click(&dialog, kIdCancel);
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    // Getting the default back shows that Cancel stored nothing.
    EXPECT_EQ(profile.GetProfileString("Costbook Options\\LastNewSection", "SubHead", "none"), "none");
}

TEST_F(SectionDialogsWx, ImportDialogNeedsAllFourPathsAndItsBoxesFollowCalcChecks)
{
    // Stores three of the four paths before the dialog opens. The missing output path is what
    // keeps OK disabled at first.
    ASSERT_EQ(platform::registry::ImportRegText(
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Import Settings]\n"
                  "\"InputTextFile\"=\"/src/book.txt\"\n\"InputLaborFile\"=\"/src/labor.txt\"\n"
                  "\"InputIndexFile\"=\"/src/index.txt\"\n\"CheckType\"=dword:00000005\n"),
              0);
    ScriptedFileDialog files;
    ScopedFileDialogService scope(files);
    // Replies are used in order: the first browse is cancelled and the second returns the path.
    files.Cancel();
    files.Answer("/out/new.cbk");

    CImportSettings settings;
    bool okWasDisabled = false;
    // The dialog the import run opens: found once it is up.
    wxTheApp->CallAfter([&] {
        Import* dialog = nullptr;
        // The dialog is created inside the settings source, so the test holds no pointer to it and
        // looks for it among the open top-level windows.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<Import*>(window)) dialog = found;
        ASSERT_NE(dialog, nullptr);
        okWasDisabled = !dialog->FindWindow(kIdOk)->IsEnabled();
        EXPECT_TRUE(dialog->FindWindow(Import::IDC_HIDE_WAGE_ERRORS)->IsEnabled());
        Toggle(dialog, Import::IDC_PERFORM_CALC_CHECKS, false);
        EXPECT_FALSE(dialog->FindWindow(Import::IDC_HIDE_WAGE_ERRORS)->IsEnabled());
        EXPECT_FALSE(dialog->FindWindow(Import::IDC_SUPPRESS_BAD_TOTALS)->IsEnabled());
        Toggle(dialog, Import::IDC_PERFORM_CALC_CHECKS, true);
        EXPECT_TRUE(dialog->FindWindow(Import::IDC_SUPPRESS_BAD_TOTALS)->IsEnabled());

        Click(dialog, Import::IDC_BROWSE_OUTPUT); // cancelled: still no output
        EXPECT_FALSE(dialog->FindWindow(kIdOk)->IsEnabled());
        Click(dialog, Import::IDC_BROWSE_OUTPUT);
        EXPECT_EQ(Text(dialog, Import::IDC_OUTPUT_FILE), "/out/new.cbk");
        EXPECT_TRUE(dialog->FindWindow(kIdOk)->IsEnabled());
        // Emptying any one path is enough to disable OK again; the next line fills it so that OK
        // can be used.
        Type(dialog, Import::IDC_INDEX_FILE, "");
        EXPECT_FALSE(dialog->FindWindow(kIdOk)->IsEnabled());
        Type(dialog, Import::IDC_INDEX_FILE, "/src/other-index.txt");
        Toggle(dialog, Import::IDC_INCLUDE_XML, false);
        Click(dialog, kIdOk);
    });
    ASSERT_TRUE(MakeImportSettingsDialogSource(nullptr)(settings));
    EXPECT_TRUE(okWasDisabled);
    EXPECT_EQ(settings.InputTextFile, "/src/book.txt");
    EXPECT_EQ(settings.InputIndexFile, "/src/other-index.txt");
    EXPECT_EQ(settings.OutputCBKFile, "/out/new.cbk");
    EXPECT_TRUE(settings.PerformCalcChecks);
    // The box was disabled for a while but kept its tick, so its setting is still true.
    EXPECT_TRUE(settings.HideWageCalcErrors);
    EXPECT_FALSE(settings.IncludeXML);
    EXPECT_TRUE(settings.IgnoreNewFeatures);
    EXPECT_EQ(profile.GetProfileString("Import Settings", "OutputCBKFile", ""), "/out/new.cbk");
    // The default 9 is neither 0 nor 1, so reading 0 proves the cleared box was written.
    EXPECT_EQ(profile.GetProfileInt("Import Settings", "IncludeXML", 9), 0u);
    // The CheckType loaded at the start survives the save.
    EXPECT_EQ(profile.GetProfileInt("Import Settings", "CheckType", 0), 5u);
}
