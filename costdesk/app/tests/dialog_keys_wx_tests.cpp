// Enter and Escape in the estimating program's dialogs, pressed on the keyboard of the display
// with the focus in a field of the dialog: Enter presses the default button (OK where there is
// one; in a dialog of buttons only, the focused one), Escape presses Cancel and ends the dialog (a dialog without
// Cancel ends as its close box ends it).
#include "costdesk/app/ComponentVersionsWx.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/estimate/CostInfoWx.h"
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/estimate/EstimateDialogsWx.h"
#include "costdesk/estimate/GoToPageDlgWx.h"
#include "costdesk/model/CostDialogs.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Units.h"
#include "costdesk/ui/ContextHelp.h"
#include "costdesk/ui/DialogBasesWx.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

namespace {

// A page of a property sheet with one field, as the Options and estimate property pages are.
class FieldPage : public CContextSensitiveHelpPropertyPage {
public:
    FieldPage() : CContextSensitiveHelpPropertyPage(9001, 0) {}

protected:
    void BuildLayout() override
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, "Name:"), 0, wxALL, 6);
        sizer->Add(new wxTextCtrl(this, 1001, "value"), 0, wxALL | wxEXPAND, 6);
        SetSizerAndFit(sizer);
    }
};

void LoadLengthUnits()
{
    if (GetUnitTable().GetSize() == 0)
        LoadUnitConversions(GetUnitTable(), std::string("3\r\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n"
                                                        "B,SF,Square Feet,2,1,1,LF,SF,CF,*\r\n"
                                                        "B,CF,Cubic Feet,3,1,1,LF,SF,CF,*\r\n"));
}

constexpr int kFocused = -1;

struct Row {
    const char* dialog;
    std::function<void()> run;
    int defaultButton; // what Enter presses; kFocused: the focused button
    int cancelButton;  // what Escape presses; 0: none, the dialog closes
};

} // namespace

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeCancelsWhereverTheFocusIs)
{
    platform::ui::ScriptedPrompt prompts;
    platform::ui::ScopedPromptService service(prompts);
    InstallWxEstimateDialogs(nullptr);
    LoadLengthUnits();
    InstallWxCostInfoDialog(nullptr);
    const auto tips = std::filesystem::temp_directory_path() / ("keys_tips_" + std::to_string(::getpid()) + ".tps");
    std::ofstream(tips) << "One.\n=====\nTwo.\n=====\n";

    const Row rows[] = {
        {"Revise an Estimate Column by a Percentage", [] { CreatePercentDialog()->DoModal(); }, kIdOk, kIdCancel},
        {"Set Markup Amounts", [] { CreateMarkupDialog()->DoModal(); }, kIdOk, kIdCancel},
        {"Enter Tax Rates", [] { CreateRatesDialog()->DoModal(); }, kIdOk, kIdCancel},
        {"Select Type of Cost Line", [] { CreateEstimateDialog<CChoiceDialog>()->DoModal(); }, kIdOk, kIdCancel},
        {"Subtotal", [] { CreateSubtotalDlg()->DoModal(); }, kIdOk, kIdCancel},
        {"Edit TNOEDIT text line", [] { CreateEstimateDialog<CTextLineDialog>()->DoModal(); }, kIdOk, kIdCancel},
        {"Update data files", [] { CreateEstimateDialog<CRemindIntervalDialog>()->DoModal(); }, kIdOk, kIdCancel},
        {"Online Connection", [] { CreateEstimateDialog<COnlineConnectionDlg>()->DoModal(); }, kIdOk, kIdCancel},
        // Buttons that each choose something, and Cancel: Enter presses the one with the focus.
        {"Choose One Page:", [] { CreateEstimateDialog<CPageChoiceDialog>()->DoModal(); }, kFocused, kIdCancel},
        {"Choose One Cost:",
         [] {
             auto dialog = CreateChooseCostDlg(IDD_CHOOSE_COST_4);
             dialog->values[0] = 1;
             dialog->values[1] = 2;
             dialog->headings[0] = "Pint";
             dialog->headings[1] = "Quart";
             dialog->DoModal();
         },
         kFocused, kIdCancel},
        {"Enter Cost Information",
         [] {
             auto dialog = CreateCostInfo(26);
             ParaParseStruct record;
             record.Unit = "LF";
             record.Qty = 3;
             record.UnitMaterial = 4;
             record.RecalcTotals(true);
             dialog->SetCostData(record);
             dialog->DoModal();
         },
         kIdOk, kIdCancel},
        {"Go to Page",
         [] {
             struct Rules : CGoToEstimatePageDlg {
                 int DoModal() override { return 2; }
             } rules;
             rules.pageCount = 7;
             CGoToEstimatePageDlgWx(nullptr, rules).DoModal();
         },
         kIdOk, kIdCancel},
        {"Go to Costbook Page", [] { RunEnterPageDialog(nullptr, 3, 1, 40); }, kIdOk, kIdCancel},
        {"Tip of the Day",
         [&] {
             CTipOfDay rules;
             CTipOfDayDlg(nullptr, rules, tips.string()).DoModal();
         },
         0, kIdCancel},
        {"ShowMe address",
         [] {
             CShowMeUrlDialog dialog(nullptr);
             dialog.m_url = "https://www.tolvane.example/showme/001.htm";
             dialog.DoModal();
         },
         kIdOk, 0},
        {"Component versions",
         [] { CComponentVersionsDlg(nullptr, std::filesystem::temp_directory_path().string()).DoModal(); }, kIdOk, 0},
        {"property sheet",
         [] {
             CContextSensitiveHelpPropertySheet sheet(std::string("Options"), nullptr);
             sheet.AddPage(new FieldPage);
             sheet.DoModal();
         },
         kIdOk, kIdCancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialog);
        const wxtest::KeyOutcome enter = wxtest::PressKeyInModalDialog(row.run, WXK_RETURN);
        if (row.defaultButton) {
            ASSERT_FALSE(enter.buttons.empty()) << "Enter in a " << enter.focus << " pressed nothing";
            EXPECT_EQ(enter.buttons.front(), row.defaultButton == kFocused ? enter.focusId : row.defaultButton)
                << "focus in a " << enter.focus;
        } else {
            EXPECT_EQ(enter.buttons, std::vector<int>{}) << "focus in a " << enter.focus;
            EXPECT_FALSE(enter.closed);
        }
        const wxtest::KeyOutcome escape = wxtest::PressKeyInModalDialog(row.run, WXK_ESCAPE);
        if (row.cancelButton) {
            ASSERT_FALSE(escape.buttons.empty()) << "Escape in a " << escape.focus << " pressed nothing";
            EXPECT_EQ(escape.buttons.front(), row.cancelButton) << "focus in a " << escape.focus;
        }
        EXPECT_TRUE(escape.closed) << "focus in a " << escape.focus;
    }
    std::filesystem::remove(tips);
}

// A control that uses Enter itself keeps it: a multi-line text takes a new line, and the
// dialog stays open.
TEST(DialogKeys, EnterStaysInAMultiLineText)
{
    wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
        [] {
            struct Notes : CContextHelpDialog {
                Notes() : CContextHelpDialog(9002, nullptr) {}
                void BuildLayout() override
                {
                    auto* sizer = new wxBoxSizer(wxVERTICAL);
                    sizer->Add(new wxTextCtrl(this, 1001, "a", wxDefaultPosition, wxSize(200, 80), wxTE_MULTILINE), 1,
                               wxEXPAND | wxALL, 6);
                    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
                    buttons->Add(new wxButton(this, kIdOk, "OK"));
                    buttons->Add(new wxButton(this, kIdCancel, "Cancel"));
                    sizer->Add(buttons);
                    SetSizerAndFit(sizer);
                }
            } dialog;
            dialog.DoModal();
        },
        WXK_RETURN, [](wxDialog& dialog) { return dialog.FindWindow(1001); });
    EXPECT_EQ(outcome.buttons, std::vector<int>{});
    EXPECT_FALSE(outcome.closed);
}
