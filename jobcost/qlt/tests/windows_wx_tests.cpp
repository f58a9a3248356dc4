// The program's windows on a display: the main frame built over the registered components, the
// Save dialog's extra controls, menu descriptions, the hand-off from a second QLT process, the
// About box and the splash.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/qlt/AboutWx.h"
#include "jobcost/qlt/FileDialogsWx.h"
#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/frmDialogsWx.h"
#include "jobcost/qlt/frmQbCommsWx.h"
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/clsRegistry.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/filedlg.h>
#include <wx/imagpng.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Every window below root, depth first.
void CollectWindows(wxWindow* root, std::vector<wxWindow*>& out)
{
    // A parent goes into the list before its own children, and siblings keep the order of
    // GetChildren. Root itself is left out. The vector is appended to and not cleared, so callers
    // hand in an empty one.
    for (wxWindow* child : root->GetChildren()) {
        out.push_back(child);
        CollectWindows(child, out);
    }
}

// Each test gets a fresh fixture object, and with it a new registry, data folder, prompt and
// command recorder; the generated estimates alone are shared by the whole suite. A test calls Open
// when it is ready for the frame, and TearDown takes the frame down before the members it was
// built on go.
class FrameTest : public ::testing::Test {
protected:
    // Runs once before the first test. The fixed seed makes the same estimate each time. Barn.est
    // is a plain copy of House.est, so the two differ by name alone, and the tests tell them apart
    // by the frame's caption.
    static void SetUpTestSuite()
    {
        s_estimates = TempFolder("qlt-wx-estimates");
        ASSERT_EQ(RunTool({TestEnv("ESTTOOL"), "generate", "--lines", "12", "--seed", "11", s_estimates + "/House.est"}), 0);
        std::filesystem::copy_file(s_estimates + "/House.est", s_estimates + "/Barn.est");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_estimates); }
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (data + "/share").c_str(), 1);
        // The libraries are registered again for each test because the registry is a fixture
        // member made anew with it. This comes before CoInitialize and before Open builds a frame
        // that needs the registered components.
        for (const char* library :
             {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"), TestEnv("REPORTCTL_LIBRARY")})
            ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;
        platform::com::CoInitialize();
    }
    void TearDown() override
    {
        // The frame goes first, while the commands and the prompt it may still use are alive. A
        // test that closes the frame itself must set the pointer to null, or it would be destroyed
        // a second time here.
        if (frame) {
            EXPECT_TRUE(testwait::DestroyAndWait(frame));
        }
        // With an error code remove_all does not throw, so a folder that cannot be cleared away
        // does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    // Kept out of SetUp so that a test can prepare things first, as the menu test does with the
    // offered commands. The context is loaded before the frame is sized and shown, and the return
    // waits for the first paint, so that tests work on a window that is really on the display.
    void Open()
    {
        frame = new frmMainWx(&commands);
        LoadContext context{"", data + "/program", data + "/user", {}};
        frame->Main().Load(context);
        frame->SetSize(0, 0, 900, 700);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(frame));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The registry therefore outlasts the rest, and the prompt exists before the scoped
    // service that refers to it.
    TempRegistry registry;
    std::string data = TempFolder("qlt-wx");
    ScriptedPrompt prompt;
    ScopedPromptService prompts{prompt};
    RecordingCommands commands;
    // A plain pointer, since a wx top-level window is ended through Destroy and deleted by the
    // toolkit. It stays null until Open, and TearDown reads null as nothing to destroy.
    frmMainWx* frame = nullptr;
    static std::string s_estimates;
};
std::string FrameTest::s_estimates;

TEST_F(FrameTest, SaveDialogShowsTheTwoChoicesAndTheCheckBox)
{
    Open();
    // This backend shows the real wx file dialog, where other tests put scripted answers in its
    // place. Something must therefore end the dialog from inside its own event loop, which the
    // callback below arranges.
    WxCommonDialogBackend backend;
    ScopedDialogs scoped(backend);
    std::vector<std::string> radios, checks, notes;
    // The class-names flag starts as true, the opposite of what is expected, so the check at the
    // end can pass only if the check box was found and read.
    bool estimateOn = false, classNamesOn = true;
    backend.onShowing = [&](wxFileDialog& dialog) {
        // CallAfter puts the work off until the dialog's modal loop handles events. The outer
        // callback has returned by then, so the dialog's address is captured by value; the other
        // captures are locals of the test, which is still waiting in ShowSaveIifDialog.
        dialog.CallAfter([&, d = &dialog] {
            // The extra controls are on the screen once the two choices and the check box show.
            auto collect = [&] {
                // The lists are emptied at the start because collect runs again at each poll;
                // without this, labels seen in an earlier pass would be counted twice and the
                // exact comparisons below would fail.
                radios.clear();
                checks.clear();
                notes.clear();
                std::vector<wxWindow*> all;
                CollectWindows(d, all);
                for (wxWindow* w : all) {
                    // IsShownOnScreen also asks whether the parents are shown, so a control that
                    // sits in a panel still hidden is not taken as visible yet.
                    if (auto* radio = dynamic_cast<wxRadioButton*>(w); radio && radio->IsShownOnScreen()) {
                        radios.push_back(radio->GetLabel().utf8_string());
                        if (radio->GetLabel() == "&Estimate" || radio->GetLabelText() == "Estimate")
                            estimateOn = radio->GetValue();
                    }
                    if (auto* check = dynamic_cast<wxCheckBox*>(w); check && check->IsShownOnScreen()) {
                        checks.push_back(check->GetLabel().utf8_string());
                        classNamesOn = check->GetValue();
                    }
                    if (auto* text = dynamic_cast<wxStaticText*>(w); text && text->IsShownOnScreen())
                        notes.push_back(text->GetLabel().utf8_string());
                }
                return radios.size() >= 2 && !checks.empty();
            };
            testwait::PumpUntil(collect);
            // Reached also when the wait gives up, so a missing control shows as a failed
            // comparison below and not as a dialog that stays open for good. Cancelling is what
            // makes ShowSaveIifDialog return the empty string.
            d->EndModal(wxID_CANCEL);
        });
    };
    // Both choices go in as false, which should select Invoice and leave the class names
    // unchecked.
    bool estimate = false, classNames = false;
    std::string folder = data, name = "House.iif", title;
    EXPECT_EQ(ShowSaveIifDialog(estimate, classNames, folder, name, title, frame->Main().WindowRectPixels(),
                                frame->Handle()),
              "");
    EXPECT_EQ(radios, (std::vector<std::string>{"&Estimate", "&Invoice"}));
    EXPECT_EQ(checks, std::vector<std::string>{"Include &Class Names"});
    EXPECT_NE(std::find(notes.begin(), notes.end(), "(QuickBooks Pro only)"), notes.end());
    EXPECT_FALSE(estimateOn) << "Invoice is selected when the estimate choice is False";
    EXPECT_FALSE(classNamesOn);
}

TEST_F(FrameTest, MenuDescriptionsAndToolbarAfterACancelledOpen)
{
    // Details is left out of the offered commands on purpose, so the toolbar check below has one
    // disabled button to compare with the enabled ones.
    commands.offered = {QltCommand::Customer, QltCommand::JobName, QltCommand::EstimateNumber,
                        QltCommand::SaveIif, QltCommand::SendQbXml};
    Open();
    ScriptedDialogs dialogs;
    ScopedDialogs scoped(dialogs);
    // The one scripted answer is empty, which is what a cancelled dialog gives back, so Activate
    // ends with no estimate opened and the status bar at its resting text.
    dialogs.answers = {""};
    frame->Main().Activate();
    for (const char* key : {"Customer", "Job", "Number", "Save", "qbXML", "Open"})
        EXPECT_TRUE(frame->Tools()->GetToolEnabled(frame->ToolId(key))) << key;
    EXPECT_FALSE(frame->Tools()->GetToolEnabled(frame->ToolId("Details"))) << "not offered";
    EXPECT_EQ(frame->StatusText(), "For Help, press F1");

    // The highlight is sent straight to the frame without opening a menu. ProcessWindowEvent runs
    // the handlers before it returns, so the status text can be read on the next line with no
    // waiting.
    wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, frame->MenuId(MenuItem::mnuFileOpen));
    frame->ProcessWindowEvent(highlight);
    EXPECT_EQ(frame->StatusText(), "Transfer an estimate from the disk to your screen");
    // This item is expected to clear the status bar altogether and not to bring back the resting
    // help text. The description left by the Open item just before makes the change visible.
    wxMenuEvent separatorLike(wxEVT_MENU_HIGHLIGHT, frame->MenuId(MenuItem::mnuFileQbXml));
    frame->ProcessWindowEvent(separatorLike);
    EXPECT_EQ(frame->StatusText(), "");
    // A null result means that the hidden item is not in the menu bar at all, which is a stronger
    // demand than its being disabled.
    EXPECT_EQ(frame->GetMenuBar()->FindItem(frame->MenuId(MenuItem::mnuFileSave)), nullptr) << "hidden item";
    EXPECT_EQ(frame->GetMenuBar()->GetLabel(frame->MenuId(MenuItem::mnuFileOpen)), "&Open...\tCtrl+O");

    // A tool-enter event carries the tool in its integer, and -1 says that the pointer has left
    // the tools. The same event object serves for both: the job's id brings its description, then
    // -1 brings back the resting text.
    wxCommandEvent enter(wxEVT_TOOL_ENTER, frame->GetId());
    enter.SetInt(frame->ToolId("Job"));
    frame->ProcessWindowEvent(enter);
    EXPECT_EQ(frame->StatusText(), "Enter a name for the job");
    enter.SetInt(-1);
    frame->ProcessWindowEvent(enter);
    EXPECT_EQ(frame->StatusText(), "For Help, press F1");
}

TEST_F(FrameTest, SecondProcessHandsItsEstimateToTheRunningOne)
{
    Open();
    // The test process itself plays the running program. The lock is taken before the second
    // process starts, so that process finds a running one and hands its file over; the assertion
    // stops the test if another copy already holds that place.
    InstanceLock running;
    ASSERT_FALSE(running.IsAnotherRunning());
    // The command-line name gives FileOpen its file without a dialog. The first-activation flag is
    // set by hand because the open is called directly here and does not come through Activate.
    frame->Main().CommandLineFileName = s_estimates + "/Barn.est";
    frame->Main().FileOpen();
    frame->Main().FirstActivateDone = true;
    ASSERT_EQ(frame->Caption(), "Quillet - Barn");
    // Questions asked while Barn was opened are dropped, so the count of one checked later belongs
    // to the hand-off alone. The answer No is for the export question that comes before Barn is
    // replaced.
    prompt.Clear();
    prompt.Answer(IDNO);

    platform::process::Process second;
    ASSERT_TRUE(second.Start({TestEnv("QLT_PROGRAM"), s_estimates + "/House.est"}));
    ASSERT_TRUE(second.Wait(120000));
    EXPECT_EQ(second.ExitCode(), 0);
    // The path is still in the setting at this point because the frame takes it at a tick, and
    // ticks run once PumpUntil below handles events. After the hand-off the same setting must be
    // empty.
    EXPECT_EQ(GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting), s_estimates + "/House.est");
    EXPECT_EQ(ReadRaw(kToolkitKey, "OpenFile").type, platform::registry::REG_SZ);

    wxtest::PumpUntil([&] { return frame->Caption() == "Quillet - House"; }, 120000);
    EXPECT_EQ(frame->Caption(), "Quillet - House") << "taken at a tick";
    // The caption changes before the preview has finished drawing, so a second wait is needed; the
    // pages are looked at only after the control is no longer busy.
    wxtest::PumpUntil([&] { return !frame->Main().PreviewBusy; }, 120000);
    EXPECT_FALSE(frame->Main().PreviewBusy) << "the control reported its renderings complete";
    EXPECT_FALSE(frame->Main().Report()->Control().Pages().empty()) << "the preview shows the estimate";
    EXPECT_EQ(GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting), "");
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].type, MB_YESNOCANCEL | MB_DEFBUTTON2) << "the export question came first";

    // Something other than a file handed over: the running program takes the name at its next
    // tick, deletes it, keeps its estimate, and says what stands there in the shared open's words.
    // It dropped them without a word before.
    const std::string pipe = s_estimates + "/Pipe.est";
    // Opening a pipe for reading blocks while nobody has it open for writing, so this row also
    // shows that neither process gets stuck on it: the waits in the loop are bounded and would
    // fail the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::string, std::string> notFiles[] = {
        {s_estimates, "it is a folder, not a file"},
        {s_estimates + "/Missing.est", "it was not found"},
        {pipe, "it is a pipe, not a file"},
    };
    for (const auto& [notAFile, cause] : notFiles) {
        // The prompt keeps its earlier questions, so each row counts from where the last one
        // ended: one question before the first row, then two, then three. Demanding exactly one
        // more also shows that no export question comes, since House stays open.
        const size_t asked = prompt.Asked().size();
        platform::process::Process another;
        ASSERT_TRUE(another.Start({TestEnv("QLT_PROGRAM"), notAFile}));
        ASSERT_TRUE(another.Wait(120000));
        EXPECT_EQ(another.ExitCode(), 0);
        wxtest::PumpUntil([&] { return prompt.Asked().size() > asked; }, 120000);
        EXPECT_EQ(frame->Caption(), "Quillet - House") << notAFile;
        EXPECT_EQ(GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting), "") << "taken and deleted";
        ASSERT_EQ(prompt.Asked().size(), asked + 1) << notAFile << ": nothing was said";
        // The full text is compared, including the tab after the period. The path handed over
        // opens the message, so it must arrive in the running program unchanged.
        EXPECT_EQ(prompt.Asked().back().text, notAFile + " could not be opened: " + cause + ".\t");
        EXPECT_EQ(prompt.Asked().back().caption, "Quillet");
    }
    // The estimates folder is shared by the suite, so the pipe is taken away here and not left
    // lying beside the files that other tests open.
    std::filesystem::remove(pipe);
}

// A close request that comes while the closing shows its boxes (the window manager asked again,
// a second Exit) is refused: the closing runs once, tells once, and the window goes.
TEST_F(FrameTest, ACloseRequestWhileClosingIsRefusedAndTheClosingRunsOnce)
{
    Open();
    frame->Main().CommandLineFileName = s_estimates + "/House.est";
    frame->Main().FileOpen();
    frame->Main().FirstActivateDone = true;
    // The customer store cannot be written (a folder holds its new file's name), so closing tells it.
    const std::string blocked = data + "/user/CustInfo.txt.tmp-" + std::to_string(::getpid());
    // The blocked name lies in the user folder that Open passed to Load and ends with this
    // process's id, as the store's new file does. A folder of that name makes creating the file
    // fail, whatever rights the test runs with.
    std::filesystem::create_directories(blocked);

    // Stands in for the user during the closing: it records the questions, and while the first of
    // them is open it asks the frame to close once more.
    struct CloseAgain : PromptService {
        frmMainWx* frame = nullptr;
        std::vector<Prompt> asked;
        std::vector<bool> secondClose;
        // The low four bits of the type hold the set of buttons. Masking drops the default-button
        // flag, so MB_YESNOCANCEL | MB_DEFBUTTON2, which is 0x103, becomes 3 and is answered No;
        // other boxes get their default answer.
        int Ask(const Prompt& p) override
        {
            asked.push_back(p);
            // The second close runs inside the first question, with the outer Close still on the
            // stack. Its result is stored once it returns, so the list is no longer empty at the
            // second question and no further close is asked for.
            if (secondClose.empty()) secondClose.push_back(frame->wxFrame::Close());
            // No export before closing.
            return (p.type & 0xFu) == MB_YESNOCANCEL ? IDNO : DefaultAnswer(p.type);
        }
    } again;
    again.frame = frame;
    {
        // The scope replaces the fixture's prompt just for the closing, so the earlier service is
        // back in place before the checks and before the local one goes.
        ScopedPromptService scoped{again};
        EXPECT_TRUE(frame->wxFrame::Close());
    }
    ASSERT_EQ(again.secondClose, std::vector<bool>{false}) << "the close asked for while closing was refused";
    const auto told = std::count_if(again.asked.begin(), again.asked.end(), [](const Prompt& p) {
        return p.text.find("could not be saved") != std::string::npos;
    });
    EXPECT_EQ(told, 1) << "the lost names told once";
    EXPECT_EQ(again.asked.size(), 2u) << "the export question and the lost names";
    // wx puts off deleting a top-level window until events are handled, so the test pumps until it
    // is gone. The pointer is then set to null to keep TearDown from destroying it again.
    EXPECT_TRUE(wxtest::PumpUntil([this] { return testwait::Deleted(frame); }));
    frame = nullptr;
    // The lost names turn the exit status to 1. The status is static and outlives the frame, so it
    // is put back to 0 for whatever runs next in this process.
    EXPECT_EQ(frmMainWx::ExitStatus, 1);
    frmMainWx::ExitStatus = 0;
    std::filesystem::remove(blocked);
}

TEST_F(FrameTest, AboutBoxAndSplash)
{
    Open();
    platform::version::VersionRecord record;
    // Each version field packs two 16-bit numbers. 3 << 16 gives major 3 and minor 0; 7 gives a
    // high word of 0 and a low word of 7. The label shows three of the four numbers, 3.0.7, with
    // the high word of the second field left out.
    record.fileVersionMS = 3 << 16;
    record.fileVersionLS = 7;
    // Built on the stack and never shown, because its labels can be read straight after
    // construction. It leaves scope before TearDown destroys the frame that is its parent.
    frmAboutWx about(frame, record);
    EXPECT_EQ(about.lblVersion->GetLabel(), "Version 3.0.7");
    EXPECT_EQ(about.lblTitle->GetLabel(), "Quillet");

    auto* regular = new frmSplashWx(SplashPicture::Regular);
    // The guard destroys the heap-made window when the test ends, also when an assertion returns
    // early. The windows below that are made with new follow the same pattern.
    testwait::DestroyedAtExit regularGoes(regular);
    auto* april = new frmSplashWx(SplashPicture::AprilFirst);
    testwait::DestroyedAtExit aprilGoes(april);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(regular));
    ASSERT_TRUE(testwait::ShowAndWaitPainted(april));
    // Both splash windows hold both pictures and differ in which one is shown, so the shown and
    // the hidden one are checked in each.
    EXPECT_TRUE(regular->imgSplash->IsShown());
    EXPECT_FALSE(regular->Image2->IsShown());
    EXPECT_TRUE(april->Image2->IsShown());
    EXPECT_FALSE(april->imgSplash->IsShown());
    EXPECT_EQ(regular->GetClientSize(), regular->imgSplash->GetSize());
}


// Pairs of visible controls of a dialog whose screen rectangles overlap; a frame and what it
// holds do not count.
std::vector<std::string> OverlappingControls(wxWindow* dialog)
{
    std::vector<wxWindow*> all, shown;
    CollectWindows(dialog, all);
    for (wxWindow* window : all)
        if (window->IsShown() && !dynamic_cast<wxStaticBox*>(window)) shown.push_back(window);
    std::vector<std::string> overlaps;
    // The inner loop starts one past the outer, so a pair is looked at once and no control is
    // compared with itself.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            // A child lies inside its parent's rectangle by nature, so pairs where one holds the
            // other are passed over, whichever of the two comes first in the list.
            if (shown[i]->IsDescendant(shown[j]) || shown[j]->IsDescendant(shown[i])) continue;
            // Screen rectangles are used because the controls may have different parents, and
            // their own positions would then not be comparable. Controls that merely touch do not
            // count: one covering x 0 to 9 and one starting at 10 share no pixel.
            if (shown[i]->GetScreenRect().Intersects(shown[j]->GetScreenRect()))
                overlaps.push_back(FromWx(shown[i]->GetClassInfo()->GetClassName()) + " '" +
                                   FromWx(shown[i]->GetLabel()) + "' and " +
                                   FromWx(shown[j]->GetClassInfo()->GetClassName()) + " '" +
                                   FromWx(shown[j]->GetLabel()) + "'");
        }
    return overlaps;
}

void PressEscape(wxDialog* dialog)
{
    // wxDialog handles Escape through the char-hook event, so sending that event directly works
    // without the dialog holding the keyboard focus. It tests the dialog's answer to the key; real
    // key presses are tested separately below.
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(key);
    // What the key posted (the close, the hiding) has run.
    EXPECT_TRUE(testwait::Flush());
}

TEST_F(FrameTest, OptionDialogsOpenOverTheMainWindowLaidOutAndEscCancels)
{
    Open();
    // The rules objects stand outside the loop because they are read after their dialogs are gone:
    // Hidden inside the loop, Cancel and Ok at the end.
    frmCustomer customer;
    frmJobName jobName;
    frmMarkup markup;
    frmEstimateNumber number;
    frmPrintSetup printSetup;
    printSetup.DocumentTitle("Estimate");
    printSetup.IsEstimate(true);
    frmCompanyInfo company;
    // With a company name the dialog offers Cancel, which the Escape check in the loop relies on.
    company.m_sCompany = "Acme";
    frmZoom zoom;
    frmDetail detail;
    detail.MaterialCosts = OmitEntirely; // shows the warning
    frmAccountNames names;
    // The dialogs are made through functions, so each is built when its turn comes and destroyed
    // at the end of its pass; the next one opens over the bare main window.
    struct Shown {
        const char* title;
        QltDialogRules* rules;
        std::function<QltDialogWx*()> make;
    } dialogs[] = {
        {"Customer", &customer, [&] { return new frmCustomerWx(frame, customer); }},
        {"Job Name", &jobName, [&] { return new frmJobNameWx(frame, jobName); }},
        {"Markup", &markup, [&] { return new frmMarkupWx(frame, markup); }},
        {"Estimate Number", &number, [&] { return new frmEstimateNumberWx(frame, number); }},
        {"Transaction Type", &printSetup, [&] { return new frmPrintSetupWx(frame, printSetup); }},
        {"Your Company Information", &company, [&] { return new frmCompanyInfoWx(frame, company); }},
        {"Zoom Percentage", &zoom, [&] { return new frmZoomWx(frame, zoom); }},
        {"Amount of Detail", &detail, [&] { return new frmDetailWx(frame, detail); }},
        {"QuickBooks\xC2\xAE Options", &names, [&] { return new frmAccountNamesWx(frame, names, &frame->Main()); }},
    };
    for (const Shown& shown : dialogs) {
        SCOPED_TRACE(shown.title);
        QltDialogWx* dialog = shown.make();
        testwait::DestroyedAtExit goes(dialog);
        EXPECT_EQ(dialog->GetTitle().utf8_string(), shown.title);
        EXPECT_EQ(dialog->GetParent(), frame);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
        EXPECT_EQ(OverlappingControls(dialog), std::vector<std::string>{});
        if (shown.rules != &company) { // the company block is centred on the screen
            // The two centres are compared by the sum of their horizontal and vertical distances,
            // with 40 pixels allowed. An offset of 10 across and 25 down gives 35 and passes.
            const wxPoint centre = dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2;
            const wxPoint mainCentre = frame->GetScreenRect().GetPosition() + frame->GetSize() / 2;
            EXPECT_LE(std::abs(centre.x - mainCentre.x) + std::abs(centre.y - mainCentre.y), 40)
                << "centred over the main window";
        }
        PressEscape(dialog);
        EXPECT_TRUE(shown.rules->Hidden()) << "Esc is Cancel";
        EXPECT_FALSE(dialog->IsShown());
    }
    EXPECT_TRUE(names.Cancel());
    EXPECT_FALSE(customer.Ok());
}

// Real key presses with the focus in a field of each dialog: Enter presses the default button,
// Escape presses Cancel (the About box has only OK; the communication-error dialog has neither and
// closes as its close box closes it). An option dialog's rules end confirmed after Enter only.
TEST_F(FrameTest, EveryDialogAnswersEnterWithItsDefaultButtonAndEscapeWithCancel)
{
    Open();
    // One dialog with what the two keys should do to it. The defaults cover a dialog that Escape
    // closes and whose OK confirms; the company block without a name overrides both.
    struct Row {
        const char* title;
        std::function<wxDialog*()> make;
        int enter, escape; // the buttons pressed; 0: none
        bool escapeCloses = true;
        bool enterConfirms = true; // OK takes what the dialog holds
    };
    // The rules of the option dialog shown, and whether it ended confirmed (what OK stores).
    std::unique_ptr<QltDialogRules> rules;
    std::function<bool()> confirmed;
    // Swaps the rules passed in for a copy of a derived type, which can read the protected
    // m_confirmed. The original is deleted, so a row must set its fields on the returned pointer
    // and not on the object it made.
    auto option = [&](auto* made) {
        using Rules = std::remove_pointer_t<decltype(made)>;
        struct Seen : Rules {
            bool Confirmed() const { return this->m_confirmed; }
        };
        auto* seen = new Seen;
        *static_cast<Rules*>(seen) = *made;
        delete made;
        // Frees the rules of the dialog before. That dialog must already be gone, which the loop
        // sees to by destroying each one before the next is made.
        rules.reset(seen);
        // The function holds a plain pointer to rules owned by the unique pointer above, so it may
        // be called only until the next dialog's rules replace them.
        confirmed = [seen] { return seen->Confirmed(); };
        return static_cast<Rules*>(seen);
    };
    // These two rules objects do not go through option, so the test reads no confirmation from
    // them, and both key presses use the same object.
    frmChooseQbExe chooser;
    chooser.cboQbInstallList = {"QuickBooks Pro 2006"};
    chooser.cboText = chooser.cboQbInstallList[0];
    frmQbComms comms;
    const Row rows[] = {
        {"Customer",
         [&] {
             auto* customer = option(new frmCustomer);
             customer->FirstName = "Ada";
             customer->LastName = "Byrne";
             return new frmCustomerWx(frame, *customer);
         },
         wxID_OK, wxID_CANCEL},
        {"Job Name",
         [&] {
             auto* job = option(new frmJobName);
             job->JobName = "Barn";
             return new frmJobNameWx(frame, *job);
         },
         wxID_OK, wxID_CANCEL},
        {"Markup", [&] { return new frmMarkupWx(frame, *option(new frmMarkup)); }, wxID_OK, wxID_CANCEL},
        {"Estimate Number", [&] { return new frmEstimateNumberWx(frame, *option(new frmEstimateNumber)); }, wxID_OK,
         wxID_CANCEL},
        {"Transaction Type",
         [&] {
             auto* setup = option(new frmPrintSetup);
             setup->DocumentTitle("Estimate");
             setup->IsEstimate(true);
             return new frmPrintSetupWx(frame, *setup);
         },
         wxID_OK, wxID_CANCEL},
        // With a company name Cancel is offered (without one the block must be filled in).
        {"Your Company Information",
         [&] {
             auto* company = option(new frmCompanyInfo);
             company->m_sCompany = "Acme";
             return new frmCompanyInfoWx(frame, *company);
         },
         wxID_OK, wxID_CANCEL},
        // Without a company name the block must be filled in: no Cancel, Escape leaves it open, and
        // OK refuses the empty block.
        {"Your Company Information, first time",
         [&] { return new frmCompanyInfoWx(frame, *option(new frmCompanyInfo)); }, wxID_OK, 0, false, false},
        {"Zoom Percentage", [&] { return new frmZoomWx(frame, *option(new frmZoom)); }, wxID_OK, wxID_CANCEL},
        {"Amount of Detail", [&] { return new frmDetailWx(frame, *option(new frmDetail)); }, wxID_OK, wxID_CANCEL},
        {"QuickBooks Options",
         [&] { return new frmAccountNamesWx(frame, *option(new frmAccountNames), &frame->Main()); }, wxID_OK,
         wxID_CANCEL},
        {"About", [&] { return new frmAboutWx(frame); }, wxID_OK, wxID_OK},
        {"QuickBooks installation", [&] { return new frmChooseQbExeWx(frame, chooser); }, wxID_OK, wxID_CANCEL},
        {"Communication Error", [&] { return new frmQbCommsWx(frame, comms); }, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // The dialog is made afresh for each key, so what Enter did to it cannot colour the result
        // of Escape.
        for (const int key : {WXK_RETURN, WXK_ESCAPE}) {
            wxDialog* dialog = nullptr;
            // Cleared before each run because rows such as About do not set it; otherwise they
            // would be judged by the rules of an earlier row.
            confirmed = nullptr;
            // ShowModal does not return until the dialog ends, so the helper is given the showing
            // as a function and presses the key while that runs. The outcome tells which control
            // had the focus, which buttons were pressed and whether the dialog closed.
            const wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
                [&] {
                    dialog = row.make();
                    dialog->ShowModal();
                },
                key, nullptr, wxID_CANCEL);
            const int expected = key == WXK_RETURN ? row.enter : row.escape;
            if (expected) {
                // The assertion comes before front() is read, since that is undefined on an empty
                // list. For a row that expects no button the whole list must be empty instead.
                ASSERT_FALSE(outcome.buttons.empty()) << "key " << key << " in a " << outcome.focus << " pressed nothing";
                EXPECT_EQ(outcome.buttons.front(), expected) << "key " << key << " in a " << outcome.focus;
            } else {
                EXPECT_EQ(outcome.buttons, std::vector<int>{}) << "key " << key << " in a " << outcome.focus;
            }
            if (key == WXK_ESCAPE) {
                EXPECT_EQ(outcome.closed, row.escapeCloses) << "focus in a " << outcome.focus;
            }
            // The zoom keeps no confirmation of its own (only whether the scale changed).
            if (confirmed && std::string(row.title) != "Zoom Percentage") {
                // Take the company block without a name: Enter does press OK, but enterConfirms is
                // false there, so the expected confirmation is false. After Escape the expected
                // value is false in each row.
                EXPECT_EQ(confirmed(), key == WXK_RETURN && row.enterConfirms) << "key " << key;
            }
            // A modal dialog is hidden and not deleted when it ends, so it is destroyed here. The
            // pointer is null if the row's function never ran.
            if (dialog) {
                EXPECT_TRUE(testwait::DestroyAndWait(dialog));
            }
        }
    }
}

TEST_F(FrameTest, AccountNamesWithUnsetNamesShowYellowBoxes)
{
    Open();
    // Nothing is set on the rules, so the boxes stand for names the user has not chosen yet.
    frmAccountNames names;
    auto* dialog = new frmAccountNamesWx(frame, names, &frame->Main());
    testwait::DestroyedAtExit goes(dialog);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
    const wxRect area = dialog->GetScreenRect();
    // The screen shows the boxes once their own paints have reached it: the shot is taken again
    // until every box is yellow (or the bound passes, and the checks below say which is not).
    auto yellowAt = [&](const wxImage& shot, wxTextCtrl* box) {
        // The point lies 4 pixels in from the right edge at half height, away from the text that
        // starts at the left. The shot begins at the dialog's corner, so the corner is subtracted:
        // a right edge at 300 with the dialog at 100 gives x 196.
        const wxRect r = box->GetScreenRect();
        return wxtest::Near(shot, r.GetRight() - area.x - 4, r.y + r.height / 2 - area.y, 255, 255, 128, 24);
    };
    wxImage shot;
    testwait::PumpUntil([&] {
        shot = wxtest::Screenshot(area);
        return shot.IsOk() && std::all_of(std::begin(dialog->boxes), std::end(dialog->boxes),
                                          [&](wxTextCtrl* box) { return yellowAt(shot, box); });
    });
    ASSERT_TRUE(shot.IsOk());
    // Saving a PNG needs its handler, and another test registers it as well, so it is looked for
    // first and added once. The picture is saved before the colour checks, so it is there when one
    // of them fails.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    shot.SaveFile("account_names_unset.png", wxBITMAP_TYPE_PNG);
    for (wxTextCtrl* box : dialog->boxes) {
        const wxRect r = box->GetScreenRect();
        const int x = r.GetRight() - area.x - 4, y = r.y + r.height / 2 - area.y;
        EXPECT_TRUE(wxtest::Near(shot, x, y, 255, 255, 128, 24))
            << FromWx(box->GetName()) << " is " << int(shot.GetRed(x, y)) << "," << int(shot.GetGreen(x, y)) << ","
            << int(shot.GetBlue(x, y));
        // Yellow does not mean empty: an unset box still shows a suggested name, as the first box
        // does below.
        EXPECT_FALSE(box->GetValue().empty());
    }
    EXPECT_EQ(dialog->boxes[0]->GetValue(), "Site Material Income");
    PressEscape(dialog);
}

// The communication-error dialog laid out from its table, with the designed text and with the
// two-line log-in failure, over the main window.
TEST_F(FrameTest, CommsErrorDialogGrowsForALongMessageWithoutOverlaps)
{
    Open();
    const int ppiY = wxScreenDC().GetPPI().y;
    // There are 1440 twips to an inch, so at 96 pixels per inch 15 twips make one pixel, and the
    // growth of 165 twips comes to 11 pixels.
    auto pixels = [&](int64_t twips) { return frmQbCommsWx::TwipsToPixels(twips, ppiY); };

    frmQbComms designedRules;
    auto* designed = new frmQbCommsWx(frame, designedRules);
    testwait::DestroyedAtExit designedGoes(designed);
    frmQbComms grownRules;
    // The long message is set before the dialog is built, so the window is laid out from rules
    // that have already grown.
    grownRules.MessageLabel(frmQbComms::kLogInFailureShown);
    auto* grown = new frmQbCommsWx(frame, grownRules);
    testwait::DestroyedAtExit grownGoes(grown);
    EXPECT_EQ(grown->GetTitle().utf8_string(), "QuickBooks\xC2\xAE Communication Error");
    for (frmQbCommsWx* dialog : {designed, grown}) {
        ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
        EXPECT_EQ(OverlappingControls(dialog), std::vector<std::string>{});
    }
    // 165 twips taller, the band with it, and every other control but the icon moved down.
    EXPECT_EQ(grownRules.ScaleHeight - designedRules.ScaleHeight, 165);
    // Compares the difference of two converted heights and not the converted difference, because
    // rounding each height can shift the result by a pixel. The next check holds the same growth
    // against the unrounded value, with one pixel allowed.
    EXPECT_EQ(grown->GetClientSize().y - designed->GetClientSize().y,
              pixels(grownRules.ScaleHeight) - pixels(designedRules.ScaleHeight));
    EXPECT_NEAR(grown->GetClientSize().y - designed->GetClientSize().y, 165.0 * ppiY / 1440, 1.0);
    EXPECT_EQ(grown->GetClientSize().x, designed->GetClientSize().x);
    // The grown rules hold the new positions, so top - 165 gives back the designed top of a
    // control that moved. Both ends are converted before subtracting, to follow the rounding that
    // the real layout goes through.
    for (const auto& control : grownRules.controls) {
        SCOPED_TRACE(control.name + "(" + std::to_string(control.index) + ")");
        const wxRect before = designed->ControlWindow(control.name, control.index)->GetRect();
        const wxRect after = grown->ControlWindow(control.name, control.index)->GetRect();
        const bool band = control.name == "labelMessage" && (control.index == 0 || control.index == 1);
        const bool fixed = control.name == "labelMessage" || control.name == "Picture1";
        EXPECT_EQ(after.y - before.y, fixed ? 0 : pixels(control.top) - pixels(control.top - 165));
        // The two band labels grow from 435 to 600 twips, which is the same 165. With a top of 0
        // at 96 pixels per inch the bottom goes from 29 to 40 pixels, a growth of 11; other
        // controls keep their height.
        EXPECT_EQ(after.height - before.height, band ? pixels(control.top + 600) - pixels(control.top + 435) : 0);
        EXPECT_EQ(after.x, before.x);
    }

    // The band (light yellow for the first message) spans the dialog; the screenshot is kept. The
    // shot is taken again until the band's paint has reached the screen (or the bound passes, and
    // the checks below say what it shows).
    const wxRect area = grown->GetScreenRect();
    const wxRect bandRect = grown->ControlWindow("labelMessage", 1)->GetScreenRect();
    // The samples lie just above the band's bottom edge and 3 pixels in from its two ends, clear
    // of the message text. Finding the colour at both ends shows that the band reaches across.
    const int bandY = bandRect.GetBottom() - 2 - area.y;
    const int bandXs[] = {bandRect.x + 3 - area.x, bandRect.GetRight() - 3 - area.x};
    wxImage shot;
    testwait::PumpUntil([&] {
        shot = wxtest::Screenshot(area);
        return shot.IsOk() && std::all_of(std::begin(bandXs), std::end(bandXs), [&](int px) {
                   return wxtest::Near(shot, px, bandY, 255, 255, 192, 16);
               });
    });
    ASSERT_TRUE(shot.IsOk());
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // The variable lets a caller choose where the picture is kept; without it the file goes to the
    // working directory.
    const char* kept = std::getenv("QLT_COMMS_SCREENSHOT");
    shot.SaveFile(kept ? kept : "comms_error.png", wxBITMAP_TYPE_PNG);
    for (const int px : bandXs) {
        const int py = bandY;
        EXPECT_TRUE(wxtest::Near(shot, px, py, 255, 255, 192, 16))
            << int(shot.GetRed(px, py)) << "," << int(shot.GetGreen(px, py)) << "," << int(shot.GetBlue(px, py));
    }

    // Try Again sets its flag and hides the dialog; Launch leaves it open.
    auto press = [](wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        // What the click posted has run, so a dialog still shown after it stays shown.
        EXPECT_TRUE(testwait::Flush());
    };
    // The chooser is replaced by one that cancels at once, so pressing Launch cannot stop the test
    // in a modal dialog.
    grownRules.ShowChooser = [](frmChooseQbExe& chooser) { chooser.ClickCancel(); };
    press(grown->ControlWindow("cmdLaunchQB"));
    EXPECT_TRUE(grown->IsShown());
    EXPECT_TRUE(prompt.Asked().empty()) << "no installation: nothing shown";
    press(grown->ControlWindow("cmdTryAgain"));
    EXPECT_TRUE(grownRules.TryAgain);
    EXPECT_FALSE(grown->IsShown());
    // The other way out: closing the window hides it with TryAgain still false, which is how a
    // caller can tell giving up from trying again.
    designed->Close();
    EXPECT_TRUE(designedRules.Hidden());
    EXPECT_FALSE(designedRules.TryAgain);
}

TEST_F(FrameTest, InstallationChooserTakesThePickedEntry)
{
    Open();
    frmChooseQbExe rules;
    rules.cboQbInstallList = {"QuickBooks Pro 2006", "QuickBooks Premier 2007"};
    rules.cboText = rules.cboQbInstallList[0];
    auto* dialog = new frmChooseQbExeWx(nullptr, rules);
    testwait::DestroyedAtExit goes(dialog);
    EXPECT_EQ(dialog->GetParent(), nullptr);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
    EXPECT_EQ(OverlappingControls(dialog), std::vector<std::string>{});
    EXPECT_EQ(dialog->cboQbInstallList->GetCount(), 2u);
    EXPECT_EQ(dialog->cboQbInstallList->GetValue(), "QuickBooks Pro 2006");
    // Setting the selection and the check box from code sends no command events, so the new values
    // must reach the rules when the OK click is handled.
    dialog->cboQbInstallList->SetSelection(1);
    dialog->chkRemember->SetValue(true);
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(rules.ChoiceMade);
    EXPECT_TRUE(rules.chkRemember);
    EXPECT_EQ(rules.cboText, "QuickBooks Premier 2007");
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(testwait::DestroyAndWait(dialog));

    frmChooseQbExe closed;
    // Starts as true, so finding it false after the close shows that the close box reset it and
    // that it was not merely left at its initial value.
    closed.ChoiceMade = true;
    dialog = new frmChooseQbExeWx(nullptr, closed);
    testwait::DestroyedAtExit closedGoes(dialog);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
    dialog->Close();
    EXPECT_FALSE(closed.ChoiceMade) << "the close box cancels";
}

// Tab from the first box visits every control of the account-names dialog in the dialog's focus order,
// across its frames, and comes back round.
TEST_F(FrameTest, AccountNamesFocusOrderRunsAcrossTheFrames)
{
    Open();
    frmAccountNames names;
    auto* dialog = new frmAccountNamesWx(frame, names, &frame->Main());
    testwait::DestroyedAtExit goes(dialog);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
    auto button = [&](const char* label) { return wxWindow::FindWindowByLabel(label, dialog); };
    std::vector<wxWindow*> expected;
    // The first eight boxes are visited in pairs across two columns: 0, 4, 1, 5, 2, 6, 3, 7. Boxes
    // 11 to 15 follow, and boxes 8 to 10 come near the end, with 10 before 9.
    for (int row = 0; row < 4; ++row) expected.insert(expected.end(), {dialog->boxes[row], dialog->boxes[row + 4]});
    for (int i = 11; i < 16; ++i) expected.push_back(dialog->boxes[i]);
    expected.insert(expected.end(), {button("Use \"Tessary\" Accounts"), button("&Ok"), button("&Cancel"),
                                     button("&Reset"), button("&Help"), dialog->chkUseQbXml, dialog->boxes[8],
                                     dialog->boxes[10], dialog->boxes[9], dialog->boxes[0]});
    // A label that matches nothing gives a null pointer, so a renamed button is reported here and
    // not as a puzzling difference in the order.
    for (wxWindow* window : expected) ASSERT_NE(window, nullptr);
    dialog->boxes[0]->SetFocus();
    // The focus may arrive some events after SetFocus, so it is waited for; the walk below has to
    // start from the first box.
    testwait::PumpUntil([&] { return wxWindow::FindFocus() == dialog->boxes[0]; });
    ASSERT_EQ(wxWindow::FindFocus(), dialog->boxes[0]);
    // Each step moves the focus somewhere else (no two neighbours of the order are the same).
    std::vector<wxWindow*> visited;
    // Starts at 1 because the first box already has the focus. The list has 23 entries, its last
    // being the first box again, so a full round takes 22 steps.
    for (size_t i = 1; i < expected.size(); ++i) {
        wxWindow* from = wxWindow::FindFocus();
        from->Navigate(wxNavigationKeyEvent::IsForward);
        const bool moved = testwait::PumpUntil([&] { return wxWindow::FindFocus() != from; });
        visited.push_back(wxWindow::FindFocus());
        // Once the focus stops moving, the walk ends, so the test does not sit through the full
        // wait for each remaining step. The window where it stuck is already recorded and shows up
        // in the comparison.
        if (!moved) break;
    }
    // Names and labels are compared in place of pointers, so a failure prints an order that can be
    // read. A null window, where nothing had the focus, becomes a dash.
    auto describe = [](const std::vector<wxWindow*>& windows) {
        std::string names;
        for (wxWindow* w : windows) names += (w ? FromWx(w->GetName()) + "/" + FromWx(w->GetLabel()) : "-") + " ";
        return names;
    };
    EXPECT_EQ(describe(visited), describe({expected.begin() + 1, expected.end()}));
    PressEscape(dialog);
}

TEST_F(FrameTest, DetailFrameClickFocusesTheRowsSelectedOption)
{
    Open();
    frmDetail detail;
    detail.LaborCosts = SubtotalsOnly;
    detail.TaxCosts = 7; // matches no option: the row has none selected
    auto* dialog = new frmDetailWx(frame, detail);
    testwait::DestroyedAtExit goes(dialog);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
    ASSERT_EQ(detail.selected[frmDetail::RowTax], -1);
    // A click, and the focus it should bring (after a click that should move nothing, what the
    // click posted has run and the focus has been asked where it is).
    auto clickFrame = [&](wxEvtHandler* target, wxPoint at, wxWindow* focus) {
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.SetPosition(at);
        target->ProcessEvent(click);
        // The wait's result is not checked here; the caller compares the focus afterwards. When
        // the focus is already where it should stay, the wait ends at once, and the flush gives a
        // wrong move the time to show itself.
        testwait::PumpUntil([&] { return wxWindow::FindFocus() == focus; });
        EXPECT_TRUE(testwait::Flush());
    };
    // On the dialog's surface inside the labor frame (where a frame's clicks arrive), and on the
    // frame itself.
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    // The focus is put on OK first, so that finding it on the labor option afterwards proves that
    // the click moved it.
    ok->SetFocus();
    ASSERT_TRUE(testwait::PumpUntil([&] { return wxWindow::FindFocus() == ok; }));
    // The frame's rectangle is in the dialog's coordinates, as the click sent to the dialog must
    // be. The click sent to the material frame itself uses the frame's own coordinates instead,
    // hence the small fixed point.
    const wxRect labor = dialog->frames[frmDetail::RowLabor]->GetRect();
    clickFrame(dialog->GetEventHandler(), wxPoint(labor.x + 3, labor.y + labor.height - 3),
               dialog->options[frmDetail::RowLabor][SubtotalsOnly]);
    EXPECT_EQ(wxWindow::FindFocus(), dialog->options[frmDetail::RowLabor][SubtotalsOnly]);
    EXPECT_TRUE(dialog->frames[frmDetail::RowLabor]->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
    clickFrame(dialog->frames[frmDetail::RowMaterial]->GetEventHandler(), wxPoint(2, 2),
               dialog->options[frmDetail::RowMaterial][ShowAll]);
    EXPECT_EQ(wxWindow::FindFocus(), dialog->options[frmDetail::RowMaterial][ShowAll]);
    // A row without a selected option keeps the focus where it was.
    const wxRect tax = dialog->frames[frmDetail::RowTax]->GetRect();
    clickFrame(dialog->GetEventHandler(), wxPoint(tax.x + 3, tax.y + tax.height - 3),
               dialog->options[frmDetail::RowMaterial][ShowAll]);
    EXPECT_EQ(wxWindow::FindFocus(), dialog->options[frmDetail::RowMaterial][ShowAll]);
    PressEscape(dialog);
}

// The red warning appears where its room was kept: a click on either Omit Entirely button (and a
// row moved to it) shows it beside the other controls, never over one of them.
TEST_F(FrameTest, DetailWarningShownByOmitEntirelyCoversNoControl)
{
    Open();
    // Each button gets a new dialog, because the first click leaves the warning showing and the
    // second button would then have nothing to prove.
    for (const char* button : {"items", "markup and tax"}) {
        SCOPED_TRACE(button);
        frmDetail detail;
        auto* dialog = new frmDetailWx(frame, detail);
        testwait::DestroyedAtExit goes(dialog);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
        ASSERT_FALSE(dialog->lblOmitCostsMessage->IsShown());
        // The column buttons in creation order: the three item columns, then the three of markup and tax.
        std::vector<wxButton*> omit;
        std::vector<wxWindow*> all;
        CollectWindows(dialog, all);
        for (wxWindow* window : all)
            if (auto* b = dynamic_cast<wxButton*>(window); b && b->GetLabel() == "&Omit Entirely") omit.push_back(b);
        ASSERT_EQ(omit.size(), 2u);
        // The two buttons have the same label and can be told apart by their order alone, which is
        // why the count of exactly two is asserted first.
        wxButton* clicked = omit[std::string(button) == "items" ? 0 : 1];
        wxCommandEvent click(wxEVT_BUTTON, clicked->GetId());
        click.SetEventObject(clicked);
        clicked->GetEventHandler()->ProcessEvent(click);
        ASSERT_TRUE(testwait::PumpUntil([&] { return dialog->lblOmitCostsMessage->IsShown(); }));
        EXPECT_TRUE(testwait::Flush()); // the layout the showing posted, if any, has run
        EXPECT_EQ(OverlappingControls(dialog), std::vector<std::string>{});
        // Inside the dialog's client area, right of the rows.
        const wxRect label = dialog->lblOmitCostsMessage->GetRect();
        EXPECT_TRUE(wxRect(dialog->GetClientSize()).Contains(label)) << label.x << "," << label.y;
        // Together with the containment check this pins the warning to the strip between the rows'
        // right edge and the dialog's edge.
        EXPECT_GT(label.x, dialog->frames[frmDetail::RowMaterial]->GetRect().GetRight());
        PressEscape(dialog);
    }
}

TEST_F(FrameTest, MarkupShowsNoOptionForAValueMatchingNone)
{
    Open();
    // Three stored values match an option and two, 5 and -1, do not. The stored -1 is a value like
    // another; the -1 in the second column means that no option is selected.
    const struct {
        int16_t stored;
        int selected; // -1: none
    } cases[] = {{MarkupEndEstimate, 0}, {MarkupEveryItem, 1}, {MarkupOmit, 2}, {5, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        frmMarkup markup;
        markup.Markup = c.stored;
        auto* dialog = new frmMarkupWx(frame, markup);
        testwait::DestroyedAtExit goes(dialog);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(dialog));
        // With -1 expected the comparison is false for all three buttons, so the one line covers
        // the matching and the unmatched values.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog->radMark[i]->GetValue(), i == c.selected) << i;
        EXPECT_EQ(OverlappingControls(dialog), std::vector<std::string>{});
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(dialog->FindWindow(wxID_OK));
        dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
        // OK was pressed, yet Ok() is expected to be false in all five cases, in none of which an
        // option was changed. A stored 5 must still be 5 afterwards and not fall back to the first
        // option.
        EXPECT_FALSE(markup.Ok());
        EXPECT_EQ(markup.Markup, c.stored) << "OK keeps the value";
    }
}

} // namespace
} // namespace qlt::testing
