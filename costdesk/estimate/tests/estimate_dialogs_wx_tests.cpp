// The estimate's dialog windows under Xvfb: each opens, lays out and closes; the windows apply
// their rules to what is typed; Choose One Cost leaves no ink where a hidden button sits.
#include "costdesk/estimate/EstimateDialogsWx.h"
#include "costdesk/estimate/EstimatePropPagesWx.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "platform/ui/ui.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>

namespace {

// Installs the windows, a scripted prompt and a step to run in each dialog once it is shown.
class EstimateDialogsWindow : public ::testing::Test {
protected:
    EstimateDialogsWindow() : m_prompts(prompts)
    {
        InstallWxEstimateDialogs(nullptr);
        // Runs inside DoModal, so the test's checks happen while the dialog is open. A step that
        // closes the dialog keeps its own result; otherwise the hook ends it as Cancel, so a step
        // that forgets to close cannot leave the test waiting.
        m_previousHook = SetEstimateDialogShownHook([this](wxDialog& dialog) {
            EXPECT_TRUE(wxtest::Flush()); // the shown dialog's first layout
            ++shown;
            if (step) step(dialog);
            if (dialog.IsModal()) dialog.EndModal(kIdCancel);
        });
    }
    // The hook captures `this`, so it must be taken out before the fixture goes.
    ~EstimateDialogsWindow() override { SetEstimateDialogShownHook(m_previousHook); }

    // May be empty, in which case the dialog is simply shown and cancelled. Tests assign a new
    // step before opening the next dialog; steps capture locals by reference, so those locals must
    // outlive the DoModal call.
    std::function<void(wxDialog&)> step;
    int shown = 0;
    // Declared before m_prompts, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the script exists for as long as the service uses it.
    platform::ui::ScriptedPrompt prompts;

private:
    platform::ui::ScopedPromptService m_prompts;
    EstimateDialogShownHook m_previousHook;
};

// Finds a control by id as type T. A missing control and one of another type both end as a null
// cast and throw, since a reference cannot report failure and ASSERT macros work only in functions
// returning void.
template <class T>
T& Control(wxWindow& dialog, int id)
{
    T* control = dynamic_cast<T*>(dialog.FindWindow(id));
    if (control == nullptr) throw std::runtime_error("no control " + std::to_string(id));
    return *control;
}

// Sends the button event straight to the button's handler, and the handlers have run when this
// returns. Neither the mouse nor the focus moves, so a field typed into just before gets no leave
// event from it. A failed ASSERT ends only this helper, not the step that called it.
void Click(wxWindow& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// SetValue sends no event, so the state is changed first and the event sent after it, the order a
// handler sees with a real click. The event carries 1 even when a box is being cleared; a handler
// that needs the new state has to read the control.
void Toggle(wxWindow& dialog, int id, wxEventType type)
{
    wxWindow* control = dialog.FindWindow(id);
    ASSERT_NE(control, nullptr) << id;
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(!box->GetValue());
    if (auto* radio = dynamic_cast<wxRadioButton*>(control)) radio->SetValue(true);
    wxCommandEvent event(type, id);
    event.SetEventObject(control);
    event.SetInt(1);
    control->GetEventHandler()->ProcessEvent(event);
}

// The focus leaves a field for the window `to` (none when null); the check runs on the next turn.
void Leave(wxWindow& dialog, int id, wxWindow* to = nullptr)
{
    wxWindow* field = dialog.FindWindow(id);
    ASSERT_NE(field, nullptr) << id;
    // Only the event is sent; the real focus stays where it was. A handler learns where the focus
    // is supposedly going from the event's window.
    wxFocusEvent event(wxEVT_KILL_FOCUS, id);
    event.SetEventObject(field);
    event.SetWindow(to);
    field->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(wxtest::Flush()); // what leaving the field queued (a prompt, a rounding)
}

std::string Text(wxWindow& dialog, int id) { return Control<wxTextCtrl>(dialog, id).GetValue().ToStdString(); }

// Pixels of a screen rectangle that differ from the colour at its first pixel.
int Ink(const wxImage& shot)
{
    // The first pixel serves as the background, so the rectangle's top left corner should lie
    // clear of text. A shot of one flat colour gives 0.
    int ink = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            if (!wxtest::Near(shot, x, y, shot.GetRed(0, 0), shot.GetGreen(0, 0), shot.GetBlue(0, 0), 24)) ++ink;
    return ink;
}

} // namespace

TEST_F(EstimateDialogsWindow, EveryDialogOpensLaysOutAndCloses)
{
    // One entry for each time a dialog was shown, under the name of its case, so the size check at
    // the end of a case proves that its window came up exactly once.
    std::map<std::string, std::vector<int>> seen;
    std::string current;
    step = [&](wxDialog& dialog) {
        EXPECT_TRUE(dialog.IsShown()) << current;
        EXPECT_GT(dialog.GetClientSize().GetWidth(), 100) << current;
        EXPECT_GT(dialog.GetClientSize().GetHeight(), 30) << current;
        // Every child lies inside the dialog.
        for (wxWindow* child : dialog.GetChildren())
            if (child->IsShown()) {
                EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(child->GetRect()))
                    << current << " control " << child->GetId();
            }
        seen[current].push_back(dialog.GetTitle().empty() ? 0 : 1);
    };
    // `run` makes the dialog and returns the DoModal result; `controls` lists ids that must exist
    // in it. Existing is enough: FindWindow also finds hidden controls.
    struct Case {
        const char* name;
        std::function<int()> run;
        std::vector<int> controls;
        const char* title;
    };
    const Case cases[] = {
        {"percent", [] { return CreatePercentDialog()->DoModal(); },
         {364, 365, 366, 367, 368, 164, 265, 131, kIdOk, kIdCancel}, "Revise an Estimate Column by a Percentage"},
        {"markup", [] { return CreateMarkupDialog()->DoModal(); }, {135, 134, 136, 308, 309, 310}, "Set Markup Amounts"},
        {"rates", [] { return CreateRatesDialog()->DoModal(); }, {1067, 1068, 1069, 1070, 1071}, "Enter Tax Rates"},
        {"choice", [] { return CreateEstimateDialog<CChoiceDialog>()->DoModal(); },
         {1138, 1139, 1140, 1141, 1142, 200, 1085, 202, 203, 204}, "Select Type of Cost Line"},
        {"subtotal", [] { return CreateSubtotalDlg()->DoModal(); }, {307, 1023, 1024, 1025}, "Subtotal"},
        {"text line", [] { return CreateEstimateDialog<CTextLineDialog>()->DoModal(); }, {1100},
         "Edit TNOEDIT text line"},
        {"reminder", [] { return CreateEstimateDialog<CRemindIntervalDialog>()->DoModal(); },
         {1007, 1049, 1082, 306, kIdOk, kIdCancel}, "Update data files"},
        {"connection", [] { return CreateEstimateDialog<COnlineConnectionDlg>()->DoModal(); }, {1053, kIdOk, kIdCancel},
         "Online Connection"},
        {"page choice", [] { return CreateEstimateDialog<CPageChoiceDialog>()->DoModal(); },
         {153, 1033, 1034, 1035, 1036, 1037, 1038, kIdCancel}, "Choose One Page:"},
        {"choose cost", [] {
             // Only two of the four slots get a heading, yet the ids 1039 to 1042 must all be
             // found: a button without a heading is hidden, not left out.
             auto dialog = CreateChooseCostDlg(IDD_CHOOSE_COST_4);
             dialog->values[0] = 1;
             dialog->values[1] = 2;
             dialog->headings[0] = "Pint";
             dialog->headings[1] = "Quart";
             return dialog->DoModal();
         },
         {1039, 1040, 1041, 1042, 116, 119, 147, 168, 110, 169, kIdCancel}, "Choose One Cost:"},
    };
    for (const Case& c : cases) {
        current = c.name;
        std::vector<int> missing;
        // A copy, because `step` is about to be replaced by a wrapper that calls it; calling
        // `step` itself from there would recurse without end.
        auto check = step;
        step = [&](wxDialog& dialog) {
            check(dialog);
            EXPECT_EQ(dialog.GetTitle(), c.title) << c.name;
            for (int id : c.controls)
                if (dialog.FindWindow(id) == nullptr) missing.push_back(id);
        };
        // The step never closes the dialog, so the fixture's hook cancels it and 2 comes back.
        EXPECT_EQ(c.run(), 2) << c.name;
        EXPECT_TRUE(missing.empty()) << c.name << " lacks control " << (missing.empty() ? 0 : missing[0]);
        // Undoes the wrapping before the next case. Otherwise the wrappers would nest, and the
        // next dialog would be checked against this case's title and controls, through references
        // to locals that are gone.
        step = check;
        EXPECT_EQ(seen[c.name].size(), 1u) << c.name;
    }

    // The modeless notice: made with its object, shown, closed with it.
    {
        CWaitDialog wait(nullptr);
        ASSERT_NE(wait.GetWindow(), nullptr);
        EXPECT_FALSE(wait.GetWindow()->IsShown());
        wait.Show();
        ASSERT_TRUE(wxtest::Flush());
        EXPECT_TRUE(wait.GetWindow()->IsShown());
        EXPECT_EQ(Control<wxStaticText>(*wait.GetWindow(), IDC_WAIT_TEXT).GetLabel(),
                  "Converting User Costbook...Please Wait");
        // The progress bar and the Cancel button are part of the window from the start but stay
        // hidden in this plain notice.
        EXPECT_FALSE(wait.GetWindow()->FindWindow(IDC_WAIT_PROGRESS)->IsShown());
        EXPECT_FALSE(wait.GetWindow()->FindWindow(IDC_WAIT_CANCEL)->IsShown());
    }
    EXPECT_TRUE(wxtest::Flush()); // the notice's window goes at idle time
}

// Typing into the percent dialog: rounding on leaving a field, the note, the display box and its
// one undone click, a refused value keeping its field, OK rounding every percent.
TEST_F(EstimateDialogsWindow, PercentDialogAppliesItsRulesToTheFields)
{
    // Each flag starts as the opposite of what is expected below, so the test fails if the step
    // never runs.
    bool noteAtStart = true, noteAfter = false, boxAfter = false, boxAfterClick = false, boxAfterSecond = true;
    std::string shownLabor;
    step = [&](wxDialog& dialog) {
        noteAtStart = dialog.FindWindow(IDC_LABOR_NOTE)->IsShown();
        // ChangeValue sends no text event, so the rounding to 12.35, the note and the checked box
        // all have to come from leaving the field.
        Control<wxTextCtrl>(dialog, IDC_PERCENT_LABOR).ChangeValue("12.3456");
        Leave(dialog, IDC_PERCENT_LABOR);
        shownLabor = Text(dialog, IDC_PERCENT_LABOR);
        noteAfter = dialog.FindWindow(IDC_LABOR_NOTE)->IsShown();
        boxAfter = Control<wxCheckBox>(dialog, IDC_DISPLAY_ADJUSTMENTS).GetValue();
        // Toggle clears the checked box and the dialog checks it again, so true is read. The
        // second Toggle clears it for good, and OK then stores false in showAdjusted.
        Toggle(dialog, IDC_DISPLAY_ADJUSTMENTS, wxEVT_CHECKBOX); // the click right after: undone
        boxAfterClick = Control<wxCheckBox>(dialog, IDC_DISPLAY_ADJUSTMENTS).GetValue();
        Toggle(dialog, IDC_DISPLAY_ADJUSTMENTS, wxEVT_CHECKBOX); // the next one stands
        boxAfterSecond = Control<wxCheckBox>(dialog, IDC_DISPLAY_ADJUSTMENTS).GetValue();

        // Just below the lower limit of -100, and without a leave event, so it is OK that has to
        // refuse it.
        Control<wxTextCtrl>(dialog, IDC_PERCENT_MATERIAL).ChangeValue("-100.01");
        Click(dialog, kIdOk);
        EXPECT_TRUE(dialog.IsModal()); // refused: still open
        // Neither this field nor the next gets a leave event: the 2.56 found later is OK's own
        // rounding, and an emptied field does not hold OK back.
        Control<wxTextCtrl>(dialog, IDC_PERCENT_MATERIAL).ChangeValue("2.555");
        Control<wxTextCtrl>(dialog, IDC_PERCENT_HOURS).ChangeValue("");
        Click(dialog, kIdOk);
    };
    auto dialog = CreatePercentDialog();
    dialog->percents[4] = 0;
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_FALSE(noteAtStart);
    EXPECT_EQ(shownLabor, "12.35");
    EXPECT_TRUE(noteAfter);
    EXPECT_TRUE(boxAfter);
    EXPECT_TRUE(boxAfterClick);
    EXPECT_FALSE(boxAfterSecond);
    // Stops the test before an empty list is indexed. The count is a minimum, as in the tax rates
    // test, where a field given the focus back may ask again.
    ASSERT_GE(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Please enter a number between -100 and 32000.");
    EXPECT_DOUBLE_EQ(dialog->percents[1], 12.35);
    EXPECT_DOUBLE_EQ(dialog->percents[2], 0);
    EXPECT_DOUBLE_EQ(dialog->percents[3], 2.56);
    EXPECT_FALSE(dialog->showAdjusted);
}

// A rate out of range is refused on leaving its field and on OK; leaving it for Cancel is not
// checked; the default rates' caption replaces the title.
TEST_F(EstimateDialogsWindow, TaxRatesRefuseOutOfRangeButNotOnCancel)
{
    step = [&](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Enter Default Tax Rates for All New Estimates");
        // Half a percent above the upper limit of 100. Leaving the field asks once, and the bad
        // value stays in place for OK to meet.
        Control<wxTextCtrl>(dialog, IDC_TAX_LABOR).ChangeValue("100.5");
        Leave(dialog, IDC_TAX_LABOR);
        EXPECT_EQ(prompts.Asked().size(), 1u);
        // Refused again on OK (giving the field the focus back may check once more).
        Click(dialog, kIdOk);
        EXPECT_GE(prompts.Asked().size(), 2u);
        EXPECT_TRUE(dialog.IsModal());
        Control<wxTextCtrl>(dialog, IDC_TAX_LABOR).ChangeValue("7.25");
        Click(dialog, kIdOk);
    };
    auto dialog = CreateRatesDialog();
    dialog->caption = "Enter Default Tax Rates for All New Estimates";
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_DOUBLE_EQ(dialog->rates[CTaxRates::Labor], 7.25);
    ASSERT_GE(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].text, "Please enter a number between 0 and 100.");

    // Drops the first dialog's prompts, so the check for an empty list below speaks for the
    // cancelled dialog alone.
    prompts.Clear();
    step = [&](wxDialog& dialog) {
        Control<wxTextCtrl>(dialog, IDC_TAX_MATERIALS).ChangeValue("100.5");
        // Naming the Cancel button as the window that gets the focus is what holds the check back.
        // Leave lets queued work run before the click, so a prompt raised here would be recorded
        // while the dialog is still open.
        Leave(dialog, IDC_TAX_MATERIALS, dialog.FindWindow(kIdCancel));
        Click(dialog, kIdCancel);
        // Gives anything still queued after Cancel a last chance to prompt before the list is
        // read.
        EXPECT_TRUE(wxtest::Flush());
    };
    auto cancelled = CreateRatesDialog();
    cancelled->rates[CTaxRates::Materials] = 3;
    EXPECT_EQ(cancelled->DoModal(), 2);
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_DOUBLE_EQ(cancelled->rates[CTaxRates::Materials], 3);
}

TEST_F(EstimateDialogsWindow, MarkupShowsTheRecordAndOkStoresIt)
{
    step = [&](wxDialog& dialog) {
        EXPECT_EQ(Text(dialog, IDC_CONTINGENCY_DESCRIPTION), "Contingency");
        EXPECT_TRUE(Control<wxRadioButton>(dialog, IDC_CONTINGENCY_PERCENT).GetValue());
        auto& overhead = Control<wxTextCtrl>(dialog, IDC_OVERHEAD);
        overhead.ChangeValue("");
        // One character per call, as when typing: 1 to 6 are accepted, 7 and 8 are dropped. A
        // single write of the whole string would not show this.
        for (char c : std::string("12345678")) overhead.WriteText(wxString(c));
        EXPECT_EQ(Text(dialog, IDC_OVERHEAD), "123456"); // typing stops at six characters
        overhead.ChangeValue("15");
        Toggle(dialog, IDC_CONTINGENCY_AMOUNT, wxEVT_RADIOBUTTON);
        Click(dialog, kIdOk);
    };
    auto dialog = CreateMarkupDialog();
    // Starts as a percentage so that the step finds that radio button set and the 0 stored by OK
    // is a real change. The description is not touched and must come back as it was loaded.
    dialog->markups.m_contingencyIsPercent = 1;
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_DOUBLE_EQ(dialog->markups.m_overhead, 15);
    EXPECT_EQ(dialog->markups.m_contingencyIsPercent, 0);
    EXPECT_EQ(dialog->markups.m_contingencyDescription, "Contingency");
}

// Switching lists replaces the drop-down and keeps the typed description; OK stores the list.
TEST_F(EstimateDialogsWindow, SubtotalListsSwitchAndAreRemembered)
{
    // Keeps the one setting under test in memory. Other entries read as the caller's default, and
    // writing them reports success without storing anything.
    struct Profile : CTestDocumentServices {
        // There is no list for 7: the dialog opens with the first list checked and its 33 names,
        // and the setting stays 7 until OK replaces it.
        int categories = 7;
        int GetProfileInt(const std::string& section, const std::string& entry, int def) const override
        {
            return section == "Estimate Options" && entry == "SubTotalCategories" ? categories : def;
        }
        bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override
        {
            if (section == "Estimate Options" && entry == "SubTotalCategories") categories = value;
            return true;
        }
    } profile;
    CDocumentServices* previous = SetDocumentServices(&profile);
    unsigned countAtStart = 0, countAfter = 0;
    size_t longest = 0;
    bool csiChecked = false;
    std::string firstAfter, typedAfter;
    step = [&](wxDialog& dialog) {
        auto& names = Control<wxComboBox>(dialog, IDC_SUBTOTAL_DESCRIPTION);
        countAtStart = names.GetCount();
        csiChecked = Control<wxRadioButton>(dialog, IDC_SUBTOTAL_LIST_FIRST).GetValue();
        names.ChangeValue(wxString(60, 'x'));
        // WriteText inserts at the cursor, so the cursor goes to the end to make the extra
        // character the 61st.
        names.SetInsertionPointEnd();
        names.WriteText("y"); // a 61st character is refused
        longest = names.GetValue().length();
        names.SetValue("Framing");
        // `names` is still used after the switch, so the dialog must refill this same control and
        // not build another. The third list has 16 names, and its offset of 2 is the value OK
        // writes to the profile.
        Toggle(dialog, IDC_SUBTOTAL_LIST_FIRST + 2, wxEVT_RADIOBUTTON);
        countAfter = names.GetCount();
        firstAfter = names.GetString(0).ToStdString();
        typedAfter = names.GetValue().ToStdString();
        Click(dialog, kIdOk);
    };
    auto dialog = CreateSubtotalDlg();
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_EQ(countAtStart, 33u);
    EXPECT_EQ(longest, 60u);
    EXPECT_TRUE(csiChecked);
    EXPECT_EQ(countAfter, 16u);
    EXPECT_EQ(firstAfter, "01 General Requirements");
    EXPECT_EQ(typedAfter, "Framing");
    EXPECT_EQ(dialog->text, "Framing");
    EXPECT_EQ(profile.categories, 2);

    // Cancel stores nothing.
    step = [&](wxDialog& dialog) { Toggle(dialog, IDC_SUBTOTAL_LIST_FIRST + 1, wxEVT_RADIOBUTTON); };
    // The step picks the second list but does not close the dialog, so the hook cancels it and the
    // stored 2 must survive.
    EXPECT_EQ(CreateSubtotalDlg()->DoModal(), 2);
    EXPECT_EQ(profile.categories, 2);
    // `profile` is a local, so the global pointer to it must be replaced before the function ends.
    SetDocumentServices(previous);
}

TEST_F(EstimateDialogsWindow, TextLineReminderConnectionAndPageChoice)
{
    step = [&](wxDialog& dialog) {
        // The field shows the tab as a backslash and a t, and a real backslash doubled. Without
        // the doubling, the \t in C:\temp would turn into a tab when OK converts the text back.
        EXPECT_EQ(Text(dialog, IDC_TEXT_LINE), "A\\tB C:\\\\temp");
        Click(dialog, kIdOk);
    };
    auto text = CreateEstimateDialog<CTextLineDialog>();
    text->text = "A\tB C:\\temp";
    EXPECT_EQ(text->DoModal(), 1);
    EXPECT_EQ(text->text, "A\tB C:\\temp");

    // No reports the chosen row; empty overrides keep the template's captions.
    step = [&](wxDialog& dialog) {
        EXPECT_EQ(Control<wxButton>(dialog, kIdOk).GetLabel(), "&Yes");
        EXPECT_EQ(Control<wxButton>(dialog, kIdCancel).GetLabel(), "&No");
        EXPECT_EQ(Control<wxStaticText>(dialog, IDC_REMIND_LABEL).GetLabel(), "&Remind me:");
        EXPECT_EQ(Text(dialog, IDC_REMIND_MESSAGE), "Your area factors are old.");
        auto& interval = Control<wxComboBox>(dialog, IDC_REMIND_INTERVAL);
        EXPECT_EQ(interval.GetCount(), 14u);
        // Row 1 is selected when the caller chooses nothing. The step moves to row 0, which
        // GetDays turns into 3650.
        EXPECT_EQ(interval.GetSelection(), 1);
        interval.SetSelection(0);
        Click(dialog, kIdCancel);
    };
    auto reminder = CreateEstimateDialog<CRemindIntervalDialog>();
    reminder->message = "Your area factors are old.";
    EXPECT_EQ(reminder->DoModal(), 2);
    EXPECT_EQ(reminder->GetDays(), 3650);

    step = [&](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Area factors");
        EXPECT_EQ(Control<wxButton>(dialog, kIdOk).GetLabel(), "&Now");
        Click(dialog, kIdOk);
    };
    reminder = CreateEstimateDialog<CRemindIntervalDialog>();
    reminder->yesCaption = "&Now";
    reminder->windowCaption = "Area factors";
    // The last of the 14 rows, which stands for 60 days. The step leaves the list alone, so the
    // result shows that this row was selected on opening and stored again by OK.
    reminder->chosenRow = 13;
    EXPECT_EQ(reminder->DoModal(), 1);
    EXPECT_EQ(reminder->GetDays(), 60);

    step = [&](wxDialog& dialog) {
        // Toggle inverts the box, so the 1 stored by OK also shows that it started clear.
        Toggle(dialog, IDC_ALWAYS_CONNECT, wxEVT_CHECKBOX);
        Click(dialog, kIdOk);
    };
    auto connection = CreateEstimateDialog<COnlineConnectionDlg>();
    EXPECT_EQ(connection->DoModal(), 1);
    EXPECT_EQ(connection->alwaysConnect, 1);

    step = [&](wxDialog& dialog) {
        EXPECT_EQ(Control<wxStaticText>(dialog, IDC_PAGE_CHOICE_TEXT).GetLabel(), "Select desired page for Roofing.");
        // The page buttons have consecutive ids in the order of pages[], so an offset of 4 picks
        // pages[4]. Clicking one closes the dialog with 1; no OK is needed.
        Click(dialog, IDC_PAGE_CHOICE_FIRST + 4);
    };
    auto pages = CreateEstimateDialog<CPageChoiceDialog>();
    pages->subject = "Roofing";
    // The letter after the number is dropped: "318a" gives page 318.
    pages->pages[4] = "318a";
    EXPECT_EQ(pages->DoModal(), 1);
    EXPECT_EQ(pages->page, 318);
}

// Six costs, one without a heading: five buttons, and nothing drawn where the sixth would be.
TEST_F(EstimateDialogsWindow, ChooseCostHidesTheButtonWithoutAHeading)
{
    int buttonsShown = 0;
    // Starting at -1 keeps the expected 0 from passing when no screenshot was taken.
    int inkHidden = -1, inkShown = -1;
    bool idsHidden = false;
    step = [&](wxDialog& dialog) {
        EXPECT_TRUE(wxtest::Flush());
        // In slot order. The last two ids do not follow the first four, so a slot cannot be
        // computed from its id: 1041 is slot 2, the one with the empty heading, and 108 is slot 4.
        const int ids[6] = {1039, 1040, 1041, 1042, 108, 111};
        for (int id : ids) buttonsShown += dialog.FindWindow(id)->IsShown() ? 1 : 0;
        idsHidden = !dialog.FindWindow(1041)->IsShown();
        // The hidden button's cell: under its heading, on the buttons' row.
        const wxRect shownButton = dialog.FindWindow(1042)->GetRect();
        const wxRect heading = dialog.FindWindow(118)->GetRect();
        const wxRect cell(heading.x, shownButton.y, shownButton.width, shownButton.height);
        // The dialog is painted whole: once the shown button has its ink, the hidden one's cell is drawn.
        wxtest::PumpUntil([&] {
            // GetRect is relative to the dialog, while Screenshot takes screen coordinates, hence
            // the conversion of the corner.
            inkShown = Ink(wxtest::Screenshot(wxRect(dialog.ClientToScreen(shownButton.GetTopLeft()), shownButton.GetSize())));
            return inkShown > 0;
        });
        inkHidden = Ink(wxtest::Screenshot(wxRect(dialog.ClientToScreen(cell.GetTopLeft()), cell.GetSize())));
        // 1234.567 is rounded to two decimals and grouped by thousands on the button.
        EXPECT_EQ(Control<wxButton>(dialog, 1039).GetLabel(), "1,234.57");
        // The fifth button closes the dialog with 1. It yields chosen 4, that slot's value as the
        // price, and the section and heading joined by a space, "Latex paint Drum".
        Click(dialog, 108);
    };
    auto dialog = CreateChooseCostDlg(IDD_CHOOSE_COST_6);
    const double values[6] = {1234.567, 2, 3, 4, 1500000000.0, 6};
    const char* headings[6] = {"Pint", "Quart", "", "Gallon", "Drum", "Truck"};
    for (int i = 0; i < 6; ++i) {
        dialog->values[i] = values[i];
        dialog->headings[i] = headings[i];
    }
    dialog->section = "Latex paint";
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_EQ(buttonsShown, 5);
    EXPECT_TRUE(idsHidden);
    EXPECT_EQ(inkHidden, 0);
    EXPECT_GT(inkShown, 20);
    EXPECT_EQ(dialog->chosen, 4);
    EXPECT_DOUBLE_EQ(dialog->price, 1500000000.0);
    EXPECT_EQ(dialog->heading, "Latex paint Drum");
}

// The five property pages are made by their class names and take part in a sheet.
TEST(EstimatePropertyPages, MadeByNameAndShownInASheet)
{
    platform::ui::ScriptedPrompt prompts;
    platform::ui::ScopedPromptService scoped(prompts);
    auto* sheet = new CContextSensitiveHelpPropertySheet(std::string("Estimate Properties"), nullptr);
    // Must match the order of EstimatePropertyPageClasses(), which is compared entry by entry
    // below; the casts and the pages[] indexes further down rely on it too.
    const char* names[5] = {"CEstimateColAdjPropPage", "CMarkupPropPage", "CEstimateTaxPropPage", "CEstPropPageAuthor",
                            "CEstPropPageCosts"};
    CContextSensitiveHelpPropertyPage* pages[5] = {};
    ASSERT_EQ(EstimatePropertyPageClasses().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(EstimatePropertyPageClasses()[i]->m_lpszClassName, names[i]);
        // Goes from the name to a new object, the way a caller without the page's type would. An
        // unregistered name stops the test here, and an object that is not a property page stops
        // it at the cast.
        const CRuntimeClass* cls = CRuntimeClass::FromName(names[i]);
        ASSERT_NE(cls, nullptr) << names[i];
        pages[i] = dynamic_cast<CContextSensitiveHelpPropertyPage*>(cls->CreateObject());
        ASSERT_NE(pages[i], nullptr) << names[i];
        sheet->AddPage(pages[i]);
    }
    // Both records are filled before CreateSheet, so the fields have to start from them when the
    // pages are built.
    auto* columns = static_cast<CEstimateColAdjPropPage*>(pages[0]);
    columns->m_record.m_factors[CColumnAdjustments::Hours] = 1.25;
    auto* markup = static_cast<CMarkupPropPage*>(pages[1]);
    markup->m_record.m_overhead = 8;
    ASSERT_TRUE(sheet->CreateSheet());
    sheet->Show();
    ASSERT_TRUE(wxtest::Flush());

    EXPECT_EQ(Text(*pages[4], IDC_LOCATION_ZIP), "00000");
    EXPECT_EQ(Text(*pages[1], IDC_OVERHEAD), "8");
    // The page shows a factor as its distance from 1 in percent: 1.25 becomes 25. This hours
    // change is also enough to show the labor note.
    EXPECT_EQ(Text(*pages[0], IDC_PAGE_PERCENT_HOURS), "25");
    EXPECT_TRUE(pages[0]->FindWindow(IDC_LABOR_NOTE)->IsShown());

    // Just above the limit, so OnApply refuses with one prompt; the limit of 10000 itself is then
    // accepted and stored.
    Control<wxTextCtrl>(*pages[1], IDC_PROFIT).ChangeValue("10000.5");
    EXPECT_FALSE(markup->OnApply());
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Please enter a number between 0 and 10000.");
    Control<wxTextCtrl>(*pages[1], IDC_PROFIT).ChangeValue("10000");
    EXPECT_TRUE(markup->OnApply());
    EXPECT_DOUBLE_EQ(markup->m_record.m_profit, 10000);

    // Field and record round differently: 4.444 is shown as 4.44, while the factor takes the whole
    // percent, 1.04.
    Control<wxTextCtrl>(*pages[0], IDC_PAGE_PERCENT_MATERIAL).ChangeValue("4.444");
    EXPECT_TRUE(columns->OnApply());
    EXPECT_DOUBLE_EQ(columns->m_record.m_factors[CColumnAdjustments::Material], 1.04);
    EXPECT_EQ(Text(*pages[0], IDC_PAGE_PERCENT_MATERIAL), "4.44");
    // The page pointers must not be used after this.
    EXPECT_TRUE(wxtest::Destroy(sheet));
}
