// Start-up, settings and help in the real program under a window manager, on a run folder
// prepared as `make run` prepares one (ProgramDriver.h).
//
// Settings another program writes while CostDesk runs (regtext import, as the README's update
// walk-through does) are still there after CostDesk has closed. A file given on the command line
// that is not there is said, with why, in a message shown above the splash, and above the windows
// of a CostDesk already running. A window another program opens takes the splash away. F1
// answers in the Index window and in the Set Markup dialog.
#include "costdesk/app/tests/ProgramDriver.h"

#include "costdesk/paragraphs/ParagraphViewWx.h"

#include "costdesk/ui/SplashDlgWx.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }

std::string Setting(platform::registry::HKEY root, const std::string& section, const std::string& entry)
{
    return GetRegistryString(root, "Software\\Tolvane\\CostDesk\\" + section, entry);
}

bool SplashShown()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<CSplashDialog*>(window) && window->IsShown() && !window->IsBeingDeleted()) return true;
    return false;
}

// The message whose text holds part is shown: it is answered with OK once checked.
Step MessageStep(const std::string& name, const std::string& part, std::function<void(const std::string&)> check = {})
{
    return {name, nullptr, [part, check] {
                wxMessageDialogBase* message = ShownMessage(part);
                if (!message) return false;
                if (check) check(message->GetMessage().utf8_string());
                message->EndModal(wxID_OK);
                return true;
            }};
}

} // namespace

// Values imported into both stores while the program runs, one it also holds: after it has
// closed they are as imported.
TEST(StartupChild, SettingsImportedWhileRunningAreKept)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskStartupJourney";
    using platform::registry::HKEY_CURRENT_USER;
    using platform::registry::HKEY_LOCAL_MACHINE;
    const std::string reg = RunFolder() + "/imported.reg";
    {
        std::ofstream out(reg);
        out << "REGEDIT4\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\MatrixUpdates]\n"
               "\"Days\"=dword:0000001e\n"
               "\"NextDate\"=\"01/02/2030 00:00:00\"\n\n"
               "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Estimate Options]\n"
               "\"DblSpace\"=dword:00000001\n\n"
               "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\DefaultTaxRate]\n"
               "\"Material\"=\"7.250000\"\n\n"
               "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\FileLocations]\n"
               "\"UBK\"=\"/srv/userbooks\"\n";
    }
    const std::string daysBefore = Setting(HKEY_LOCAL_MACHINE, "MatrixUpdates", "Days");
    ASSERT_NE(daysBefore, "30");
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            {"regtext imports settings while the program runs",
             [&] {
                 platform::process::Process regtext;
                 ASSERT_TRUE(regtext.Start({TestEnv("BUILD_FOLDER", "/bin/regtext"), "import", reg}));
                 ASSERT_TRUE(regtext.Wait(60000));
                 EXPECT_EQ(regtext.ExitCode(), 0);
             },
             [] { return Setting(HKEY_LOCAL_MACHINE, "MatrixUpdates", "Days") == "30"; }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    const struct {
        platform::registry::HKEY root;
        const char* section;
        const char* entry;
        const char* value;
    } kept[] = {
        {HKEY_LOCAL_MACHINE, "MatrixUpdates", "Days", "30"},
        {HKEY_LOCAL_MACHINE, "MatrixUpdates", "NextDate", "01/02/2030 00:00:00"},
        {HKEY_CURRENT_USER, "Estimate Options", "DblSpace", "1"},
        {HKEY_CURRENT_USER, "DefaultTaxRate", "Material", "7.250000"},
        {HKEY_CURRENT_USER, "FileLocations", "UBK", "/srv/userbooks"},
    };
    for (const auto& k : kept) {
        const std::string read = Setting(k.root, k.section, k.entry);
        std::fprintf(stderr, "%-18s %-10s %-22s %s\n", k.section, k.entry, read.c_str(),
                     read == k.value ? "kept" : "LOST");
        EXPECT_EQ(read, k.value) << k.section << "\\" << k.entry;
    }
    // What the program itself set at its first start stays written.
    EXPECT_EQ(Setting(HKEY_CURRENT_USER, "Settings", "FirstRun"), "0");
}

// A file that is not there: the message names it and why, above the splash; the program ends.
TEST(StartupChild, AFileThatIsNotThereIsSaid)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskStartupJourney";
    const std::string missing = RunFolder() + "/Estimates/nothere.est";
    bool splashWhileAsked = true;
    auto steps = [&]() -> std::vector<Step> {
        return {
            MessageStep("a message says the file could not be opened", "nothere.est",
                        [&](const std::string& text) {
                            splashWhileAsked = SplashShown();
                            EXPECT_EQ(text, "The file " + missing + " could not be opened: No such file or directory.");
                        }),
        };
    };
    EXPECT_NE(RunProgram({missing}, steps), 0);
    EXPECT_FALSE(splashWhileAsked) << "the splash covered the message";
}

// A second start on a file that is not there while CostDesk runs: the second program's message
// names the file and why, kept above the running CostDesk's window (the window manager may open a
// new window of another program beneath the one that has the focus: it did so when the running
// CostDesk had just shown); the running CostDesk goes on and closes as usual.
TEST(StartupChild, ASecondStartOnAFileThatIsNotThereIsSaidAboveTheFirst)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskStartupJourney";
    const std::string missing = RunFolder() + "/Estimates/nothere.est";
    const std::string errors = RunFolder() + "/second-stderr.txt";
    platform::process::Process second;
    struct Ended {
        platform::process::Process& process;
        ~Ended()
        {
            if (process.Id() > 0 && process.Running()) process.Terminate();
        }
    } ended{second};
    std::vector<unsigned long> box;
    std::string title;
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            EstimateViewHasTheKeyboardStep(),
            // The user works in the running CostDesk when the second one starts.
            {"a key moves the caret down", [] { Press(WXK_DOWN); }, nullptr},
            {"a second CostDesk is started on a file that is not there",
             [&] {
                 const int saved = ::dup(2);
                 const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                 ASSERT_GE(file, 0);
                 ::dup2(file, 2);
                 const bool started = second.Start({TestEnv("BUILD_FOLDER", "/bin/CostDesk"), missing});
                 ::dup2(saved, 2);
                 ::close(saved);
                 ::close(file);
                 ASSERT_TRUE(started);
             },
             // Its message box (the splash before it shows no title).
             [&] {
                 box.clear();
                 for (unsigned long window : ShownClientsOf(second.Id(), "DIALOG"))
                     if (!WindowTitle(window).empty()) box.push_back(window);
                 return !box.empty() || !second.Running();
             }},
            {"its message shows above the running CostDesk's window", nullptr, [&] {
                 const auto stack = StackedClients();
                 const auto level = [&](unsigned long window) { return std::find(stack.begin(), stack.end(), window) - stack.begin(); };
                 const auto mine = ShownClientsOf(::getpid(), "NORMAL");
                 if (box.size() != 1 || mine.size() != 1 || level(box[0]) < level(mine[0]) || !KeptAbove(box[0]))
                     return false;
                 title = WindowTitle(box[0]);
                 return true;
             }},
            {"closing it ends the second CostDesk", nullptr, [&] {
                 if (!second.Running()) return true;
                 AskToClose(box[0]);
                 return false;
             }},
            {"the running CostDesk still shows its estimate", nullptr, [&] {
                 return MainFrame()->IsShown() && EstimateFrame() && !UserLines().empty() &&
                        ShownClientsOf(::getpid(), "NORMAL").size() == 1;
             }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_NE(second.ExitCode(), 0);
    EXPECT_EQ(title, "Pravik");
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "CostDesk: cannot open " + missing + ": No such file or directory\n");
}

// The splash stays above other windows, so a window another program opens while it shows (the
// Launcher's box, here) would open beneath it: the splash goes when such a window opens. The
// splash is made as start-up makes it, with ticks it would not run out of within the test.
TEST(StartupChild, TheSplashGoesWhenAnotherProgramOpensAWindow)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskStartupJourney";
    const std::string emptySettings = RunFolder() + "/empty-registry";
    fs::create_directories(emptySettings);
    platform::process::Process launcher;
    struct Ended {
        platform::process::Process& process;
        ~Ended()
        {
            if (process.Id() > 0 && process.Running()) process.Terminate();
        }
    } ended{launcher};
    wxWeakRef<CSplashDialog> splash;
    std::vector<unsigned long> box;
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            {"a splash shows", [&] {
                 splash = new CSplashDialog;
                 ASSERT_TRUE(splash->Create(kSplashDialog, nullptr, 1000000, nullptr));
                 // A splash left by a failed step goes with the program.
                 MainFrame()->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
                     if (splash) splash->Destroy();
                     event.Skip();
                 });
             },
             [&] { return splash && !ShownClientsOf(::getpid(), "DIALOG").empty(); }},
            {"the Launcher, on settings that name no CostDesk, says so in a box",
             [&] {
                 const std::string settings = std::getenv("TOLVANE_REGISTRY");
                 ::setenv("TOLVANE_REGISTRY", emptySettings.c_str(), 1);
                 const bool started = launcher.Start({TestEnv("BUILD_FOLDER", "/bin/Launcher")});
                 ::setenv("TOLVANE_REGISTRY", settings.c_str(), 1);
                 ASSERT_TRUE(started);
             },
             [&] { return !(box = ShownClientsOf(launcher.Id(), "DIALOG")).empty() || !launcher.Running(); }},
            {"the splash has gone", nullptr, [&] { return !splash; }},
            {"the Launcher is ended", [&] { launcher.Terminate(); }, [&] { return !launcher.Running(); }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({"/NoSplash", EstimatePath()}, steps), 0);
    EXPECT_FALSE(box.empty()) << "the Launcher showed no box";
}

// F1 in the Index window and in the Set Markup dialog: the program's help answers (here: that no
// help book is installed).
TEST(StartupChild, F1AnswersInTheIndexWindowAndSetMarkup)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskStartupJourney";
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            {"Ctrl+F opens the Index window, its find field focused",
             [] {
                 MainFrame()->Raise();
                 EstimateFrame()->Activate();
                 EstimateFrame()->GetViewWindow()->SetFocus();
                 Press('F', wxMOD_CONTROL);
             },
             [] { return ShownWindow(" Index") != nullptr && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); }},
            {"F1 in it", [] { Press(WXK_F1); }, nullptr},
            MessageStep("the program's help answers", "No help book is installed"),
            {"Escape closes the Index window", [] {
                 if (wxTopLevelWindow* index = ShownWindow(" Index")) index->Close();
             },
             [] { return ShownWindow(" Index") == nullptr; }},
            {"Ctrl+K opens Set Markup",
             [] {
                 MainFrame()->Raise();
                 EstimateFrame()->Activate();
                 EstimateFrame()->GetViewWindow()->SetFocus();
                 Press('K', wxMOD_CONTROL);
             },
             [] { return ShownModalDialog("Markup") != nullptr && !KeysBusy(); }},
            {"F1 in it", [] { Press(WXK_F1); }, nullptr},
            MessageStep("the program's help answers", "No help book is installed"),
            {"Set Markup is closed", [] {
                 if (wxDialog* dialog = ShownModalDialog("Markup")) dialog->EndModal(wxID_CANCEL);
             },
             [] { return ShownModalDialog("Markup") == nullptr; }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// The runs in turn on one run folder, under a window manager.
TEST(CostDeskStartupJourney, SettingsStartFailuresAndHelp)
{
    RunChildren({"StartupChild.SettingsImportedWhileRunningAreKept", "StartupChild.AFileThatIsNotThereIsSaid",
                 "StartupChild.ASecondStartOnAFileThatIsNotThereIsSaidAboveTheFirst",
                 "StartupChild.TheSplashGoesWhenAnotherProgramOpensAWindow",
                 "StartupChild.F1AnswersInTheIndexWindowAndSetMarkup"},
                true);
}
