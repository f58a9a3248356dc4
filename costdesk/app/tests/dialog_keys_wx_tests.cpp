// Enter and Escape in the estimating program's dialogs, pressed on the keyboard of the display
// with the focus in a field of the dialog: Enter presses the default button (OK where there is
// one; in a dialog of buttons only, the focused one), Escape presses Cancel and ends the dialog (a dialog without
// Cancel ends as its close box ends it). Each row also checks what the dialog answered its caller.
#include "costdesk/app/AboutBoxWx.h"
#include "costdesk/app/ComponentVersionsWx.h"
#include "costdesk/app/CreditsDlgWx.h"
#include "costdesk/app/OlePropertyPageSheetWx.h"
#include "costdesk/app/OptionPagesWx.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"
#include "costdesk/costbook/ChooseSectionWx.h"
#include "costdesk/costbook/CostBookDialogsWx.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/estimate/CostInfoWx.h"
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/estimate/EstimateDialogsWx.h"
#include "costdesk/estimate/EstimateView.h"
#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "costdesk/estimate/GoToPageDlgWx.h"
#include "costdesk/estimate/OrderFromDlgWx.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/ui/NewFileDialogWx.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Units.h"
#include "costdesk/ui/ContextHelp.h"
#include "costdesk/ui/DialogBasesWx.h"
#include "costdesk/ui/FractionConverterDlgWx.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filectrl.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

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

// Enter presses the focused button.
constexpr int kFocused = -1;
// Enter goes to the focused control, which ends the dialog with a choice of its own.
constexpr int kByControl = -2;
// The key leaves the dialog open.
constexpr int kStaysOpen = 0;
// A result a row does not check: the focused button's own, or the one the test ends an open dialog with.
constexpr int kAnyResult = -1000;
// Escape presses no button and the dialog closes as its close box closes it, answering wxID_CANCEL.
constexpr int kClosed = -3;

struct Row {
    const char* dialog;
    std::function<int()> run; // shows the dialog as the program does; its answer to the caller
    int defaultButton;        // what Enter presses, or kFocused, kByControl, kStaysOpen
    int enterResult;
    int cancelButton; // what Escape presses, or kStaysOpen; kClosed: none, the dialog closes
    int escapeResult;
    std::function<wxWindow*(wxDialog&)> focus = nullptr; // the typical field when unset
};

// What Escape and Enter do in each row: the buttons pressed and the answer the caller got.
void CheckRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialog);
        int result = kAnyResult;
        auto run = [&] { result = row.run(); };
        const wxtest::KeyOutcome enter = wxtest::PressKeyInModalDialog(run, WXK_RETURN, row.focus);
        if (row.defaultButton == kByControl) {
            EXPECT_EQ(enter.buttons, std::vector<int>{}) << "focus in a " << enter.focus;
            EXPECT_TRUE(enter.closed) << "focus in a " << enter.focus;
        } else if (row.defaultButton != kStaysOpen) {
            ASSERT_FALSE(enter.buttons.empty()) << "Enter in a " << enter.focus << " pressed nothing";
            EXPECT_EQ(enter.buttons.front(), row.defaultButton == kFocused ? enter.focusId : row.defaultButton)
                << "focus in a " << enter.focus;
            EXPECT_TRUE(enter.closed) << "focus in a " << enter.focus;
        } else {
            EXPECT_EQ(enter.buttons, std::vector<int>{}) << "focus in a " << enter.focus;
            EXPECT_FALSE(enter.closed) << "focus in a " << enter.focus;
        }
        if (row.enterResult != kAnyResult) {
            EXPECT_EQ(result, row.enterResult) << "after Enter";
        }

        result = kAnyResult;
        const wxtest::KeyOutcome escape = wxtest::PressKeyInModalDialog(run, WXK_ESCAPE, row.focus);
        if (row.cancelButton == kStaysOpen) {
            EXPECT_EQ(escape.buttons, std::vector<int>{}) << "focus in a " << escape.focus;
            EXPECT_FALSE(escape.closed) << "focus in a " << escape.focus;
        } else {
            if (row.cancelButton != kClosed) {
                ASSERT_FALSE(escape.buttons.empty()) << "Escape in a " << escape.focus << " pressed nothing";
                EXPECT_EQ(escape.buttons.front(), row.cancelButton) << "focus in a " << escape.focus;
            }
            EXPECT_TRUE(escape.closed) << "focus in a " << escape.focus;
        }
        if (row.escapeResult != kAnyResult) {
            EXPECT_EQ(result, row.escapeResult) << "after Escape";
        }
    }
}

template <class Control>
std::function<wxWindow*(wxDialog&)> FocusOn(int id)
{
    return [id](wxDialog& dialog) { return dynamic_cast<Control*>(dialog.FindWindow(id)); };
}

// The first control of that class in the dialog, depth first.
template <class Control>
wxWindow* FirstOf(wxWindow& parent)
{
    for (wxWindow* child : parent.GetChildren()) {
        if (dynamic_cast<Control*>(child)) return child;
        if (wxWindow* found = FirstOf<Control>(*child)) return found;
    }
    return nullptr;
}

// Order From's answer when the first vendor of the list (in alphabetical order) was taken.
constexpr int kHardwareStoreChosen = 11;

std::filesystem::path TempPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

} // namespace

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeCancelsWhereverTheFocusIs)
{
    platform::ui::ScriptedPrompt prompts;
    platform::ui::ScopedPromptService service(prompts);
    InstallWxEstimateDialogs(nullptr);
    LoadLengthUnits();
    InstallWxCostInfoDialog(nullptr);
    InstallGoToPageDlgWx(nullptr);
    const auto tips = TempPath("keys_tips").string() + ".tps";
    std::ofstream(tips) << "One.\n=====\nTwo.\n=====\n";

    const std::vector<Row> rows = {
        {"Revise an Estimate Column by a Percentage", [] { return CreatePercentDialog()->DoModal(); }, kIdOk, 1,
         kIdCancel, 2},
        {"Set Markup Amounts", [] { return CreateMarkupDialog()->DoModal(); }, kIdOk, 1, kIdCancel, 2},
        {"Enter Tax Rates", [] { return CreateRatesDialog()->DoModal(); }, kIdOk, 1, kIdCancel, 2},
        {"Select Type of Cost Line", [] { return CreateEstimateDialog<CChoiceDialog>()->DoModal(); }, kIdOk, 1,
         kIdCancel, 2},
        {"Subtotal", [] { return CreateSubtotalDlg()->DoModal(); }, kIdOk, 1, kIdCancel, 2},
        {"Edit TNOEDIT text line", [] { return CreateEstimateDialog<CTextLineDialog>()->DoModal(); }, kIdOk, 1,
         kIdCancel, 2},
        {"Update data files", [] { return CreateEstimateDialog<CRemindIntervalDialog>()->DoModal(); }, kIdOk, 1,
         kIdCancel, 2},
        {"Online Connection", [] { return CreateEstimateDialog<COnlineConnectionDlg>()->DoModal(); }, kIdOk, 1,
         kIdCancel, 2},
        // Buttons that each choose something, and Cancel: Enter presses the one with the focus.
        {"Choose One Page:", [] { return CreateEstimateDialog<CPageChoiceDialog>()->DoModal(); }, kFocused,
         kAnyResult, kIdCancel, 2},
        {"Choose One Cost:",
         [] {
             auto dialog = CreateChooseCostDlg(IDD_CHOOSE_COST_4);
             dialog->values[0] = 1;
             dialog->values[1] = 2;
             dialog->headings[0] = "Pint";
             dialog->headings[1] = "Quart";
             return dialog->DoModal();
         },
         kFocused, kAnyResult, kIdCancel, 2},
        {"Enter Cost Information",
         [] {
             auto dialog = CreateCostInfo(26);
             ParaParseStruct record;
             record.Unit = "LF";
             record.Qty = 3;
             record.UnitMaterial = 4;
             record.RecalcTotals(true);
             dialog->SetCostData(record);
             return dialog->DoModal();
         },
         kIdOk, 1, kIdCancel, 2},
        {"Go to Page",
         [] {
             const GoToPageDlgFactory factory = SetGoToPageDlgFactory(nullptr);
             SetGoToPageDlgFactory(factory);
             auto dialog = factory();
             dialog->page = 3;
             dialog->pageCount = 7;
             return dialog->DoModal() == 1 ? static_cast<int>(dialog->page) : -1;
         },
         kIdOk, 3, kIdCancel, -1},
        {"Go to Costbook Page",
         [] {
             const std::optional<uint32_t> page = RunEnterPageDialog(nullptr, 3, 1, 40);
             return page ? static_cast<int>(*page) : -1;
         },
         kIdOk, 3, kIdCancel, -1},
        // Only "Enough for now", which ends the tips (answering OK): Enter is left to the dialog's other keys.
        {"Tip of the Day",
         [&] {
             CTipOfDay rules;
             return CTipOfDayDlg(nullptr, rules, tips).DoModal();
         },
         kStaysOpen, kAnyResult, kIdCancel, kIdOk},
        {"ShowMe address",
         [] {
             CShowMeUrlDialog dialog(nullptr);
             dialog.m_url = "https://www.tolvane.example/showme/001.htm";
             return dialog.DoModal();
         },
         kIdOk, kIdOk, kClosed, wxID_CANCEL},
        {"Component versions",
         [] { return CComponentVersionsDlg(nullptr, std::filesystem::temp_directory_path().string()).DoModal(); },
         kIdOk, kIdOk, kClosed, wxID_CANCEL},
        {"property sheet",
         [] {
             CContextSensitiveHelpPropertySheet sheet(std::string("Options"), nullptr);
             sheet.AddPage(new FieldPage);
             return sheet.DoModal();
         },
         kIdOk, kIdOk, kIdCancel, kIdCancel},
        // The Options sheet as the Options command builds it, the focus in the default costbook's field.
        {"Options",
         [] {
             COlePropertyPageSheet sheet(std::string("Options"), nullptr);
             sheet.AddPage(new CGeneralSettingsPropPage);
             sheet.AddPage(new CFileLocationPropPage);
             sheet.AddPage(new CPriceUpdatesPropPage);
             return sheet.DoModal();
         },
         kIdOk, kIdOk, kIdCancel, kIdCancel},
        {"About",
         [] {
             AboutInputs in;
             in.appName = "CostDesk";
             in.versionMS = 0x00010002;
             in.versionLS = 0x00030028;
             return CEstimatorAboutDlg(in).DoModal();
         },
         kIdOk, kIdOk, kClosed, wxID_CANCEL},
        // The vendor list opens what Enter chooses: the first vendor, as OK would.
        {"Order From...",
         [] {
             COrderTargetList targets;
             for (const char* name : {"From Lumber Yard", "From Hardware Store"}) {
                 COrderTarget target;
                 target.menuName = name;
                 targets.Add(target);
             }
             COrderFromDlgWx rules(nullptr);
             rules.SetOrderTargets(targets);
             const int result = rules.DoModal();
             if (result != 1) return result;
             return rules.GetChosenTarget().menuName == "From Hardware Store" ? kHardwareStoreChosen : -2;
         },
         kByControl, kHardwareStoreChosen, kIdCancel, 2,
         [](wxDialog& dialog) {
             auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(COrderFromDlg::IDC_VENDORS));
             list->SetSelection(0);
             wxCommandEvent chosen(wxEVT_LISTBOX, COrderFromDlg::IDC_VENDORS);
             chosen.SetEventObject(list);
             chosen.SetInt(0);
             list->GetEventHandler()->ProcessEvent(chosen);
             return list;
         }},
        // Enter in the page range prints the estimate over that range.
        {"Print",
         [] {
             CEstimatePrintDialogWx rules(nullptr, false, CEstimatePrintDialog::PD_NOSELECTION);
             rules.maxPage = 4;
             rules.fromPage = 2;
             rules.toPage = 3;
             int printed = 0;
             rules.SetPrintEstimate([&](int from, int to) { printed = from * 10 + to; });
             const int result = rules.DoModal();
             return result == platform::ui::IDOK ? printed : result;
         },
         kIdOk, 23, kIdCancel, 0, [](wxDialog& dialog) { return FirstOf<wxSpinCtrl>(dialog); }},
        // Before, After and Cancel: Enter presses the focused choice.
        {"Paste Option", [] { return CPasteOptionDlgWx(nullptr).DoModal(); }, kFocused, kAnyResult, kIdCancel,
         platform::ui::IDCANCEL},
        // Go To is the dialog's OK.
        {"Source Costbook",
         [] {
             struct Rules : CSourceCostBookDlgWx {
                 Rules() : CSourceCostBookDlgWx(nullptr) {}
                 int Run() { return RunModal(); }
             } rules;
             rules.bookTitle = "Residential Cost Book";
             rules.pageText = "Page 12";
             rules.goToEnabled = true;
             return rules.Run();
         },
         CSourceCostBookDlg::IDC_GO_TO, CSourceCostBookDlg::kGoTo, CSourceCostBookDlg::IDC_CLOSE,
         CSourceCostBookDlg::IDC_CLOSE, FocusOn<wxTextCtrl>(CSourceCostBookDlg::IDC_BOOK_TITLE)},
        // Enter in the features text starts a new line.
        {"Edit Paragraph Features",
         [] {
             CParagraphFeaturesDlgWx rules(nullptr);
             return rules.DoModal();
         },
         kStaysOpen, kAnyResult, kIdCancel, 2, FocusOn<wxTextCtrl>(CParagraphFeaturesDlg::IDC_FEATURES)},
        {"New Costbook Section",
         [] {
             CNewCostbookSectionDlg dialog(nullptr, nullptr);
             return dialog.DoModal();
         },
         kIdOk, kIdOk, kIdCancel, kIdCancel, FocusOn<wxTextCtrl>(CNewCostbookSectionDlg::IDC_HEADING)},
        {"Import Settings",
         [] {
             CImportSettingsDlg dialog(nullptr, nullptr);
             dialog.rules.inputTextFile = "book.txt";
             dialog.rules.inputLaborFile = "labor.txt";
             dialog.rules.inputIndexFile = "book.idx";
             dialog.rules.outputCbkFile = "book.cbk";
             return dialog.DoModal();
         },
         kIdOk, kIdOk, kIdCancel, kIdCancel, FocusOn<wxTextCtrl>(CImportSettingsDlg::IDC_TEXT_FILE)},
        // Enter on a row of the list turns to that row's page, as Turn to Page does.
        {"Choose One Section",
         [] {
             CChooseSectionRules rules;
             rules.SetEntries({12, 40, 41}, "Brick", [](uint32_t page) {
                 return page == 12 ? std::string("Concrete") : std::string("Masonry");
             });
             return RunChooseSection(nullptr, rules);
         },
         kByControl, 40, kIdCancel, -1,
         [](wxDialog& dialog) {
             auto* list = dynamic_cast<wxListCtrl*>(dialog.FindWindow(IDC_CHOOSE_SECTION_LIST));
             list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
             return list;
         }},
        {"Foot-Inch Fraction Converter", [] { return CFractionConverterDialog(nullptr).DoModal(); }, kIdOk, kIdOk,
         kClosed, wxID_CANCEL},
        // The description typed over before the key: Enter stores it, Escape leaves the line as it was.
        {"Enter Cost Information (columns)",
         [] {
             CCostColumnsDlgWx rules(134, nullptr);
             rules.headings[0] = "Column 1";
             rules.headings[1] = "Column 2";
             rules.description = "Block";
             rules.values[0] = 12.5;
             const int result = rules.DoModal();
             const bool stored = rules.description == "Block wall";
             return result == 1 && !stored ? -2 : result == 2 && stored ? -3 : result;
         },
         wxID_OK, 1, wxID_CANCEL, 2,
         [](wxDialog& dialog) {
             auto* description = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(110));
             description->ChangeValue("Block wall");
             return description;
         }},
        // The dialog opens with the focus on OK (the chooser's own name field is out of the toolkit's
        // reach); Enter there takes the file named.
        {"New file",
         [] {
             const auto folder = TempPath("keys_new_file");
             std::filesystem::create_directories(folder);
             CNewFileDialog dialog(nullptr, "Save As", folder.string(), "Roof.est", "Estimates (*.est)|*.est",
                                   wxFC_SAVE);
             const int result = dialog.ShowModal();
             const bool named = dialog.FileCtrl()->GetPath() == (folder / "Roof.est").string();
             std::filesystem::remove_all(folder);
             return result == wxID_OK && !named ? -2 : result;
         },
         wxID_OK, wxID_OK, wxID_CANCEL, wxID_CANCEL, [](wxDialog&) -> wxWindow* { return nullptr; }},
        // The credits have no buttons: Escape closes them.
        {"Credits",
         [] {
             CCreditsDialog credits(nullptr);
             return credits.ShowModal();
         },
         kStaysOpen, kAnyResult, kClosed, wxID_CANCEL, [](wxDialog& dialog) -> wxWindow* { return &dialog; }},
    };
    CheckRows(rows);
    std::filesystem::remove(tips);
}

// The program's message boxes: Enter gives the default answer, Escape the Cancel answer (the OK of
// a box with OK only).
TEST(DialogKeys, MessageBoxesAnswerEnterWithTheirDefaultAndEscapeWithCancel)
{
    platform::ui::WxPrompt boxes;
    platform::ui::ScopedPromptService service(boxes);
    using namespace platform::ui;
    auto ask = [](unsigned type) { return [type] { return MessageBox("Save changes to Roof.est?", "CostDesk", type); }; };
    const std::vector<Row> rows = {
        {"OK", ask(MB_OK), kFocused, IDOK, wxID_OK, IDOK},
        {"OK, Cancel", ask(MB_OKCANCEL), kFocused, IDOK, wxID_CANCEL, IDCANCEL},
        {"Yes, No, Cancel", ask(MB_YESNOCANCEL), kFocused, IDYES, wxID_CANCEL, IDCANCEL},
        {"Yes, No, Cancel; Cancel the default", ask(MB_YESNOCANCEL | MB_DEFBUTTON3), kFocused, IDCANCEL, wxID_CANCEL,
         IDCANCEL},
        // No Cancel to press: Escape answers nothing rather than No.
        {"Yes, No; No the default", ask(MB_YESNO | MB_DEFBUTTON2), kFocused, IDNO, kStaysOpen, kAnyResult},
        {"Retry, Cancel", ask(MB_RETRYCANCEL), kFocused, IDRETRY, wxID_CANCEL, IDCANCEL},
    };
    CheckRows(rows);

    // The close box of a Yes/No box (a window manager's) answers No, never an answer the box does not offer.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (wxDialog* shown = wxtest::ShownModalDialog()) shown->Close();
    });
    closer.Start(50);
    EXPECT_EQ(ask(MB_YESNO)(), IDNO);
    closer.Stop();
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
