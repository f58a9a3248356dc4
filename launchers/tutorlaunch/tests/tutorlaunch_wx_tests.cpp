// Under Xvfb: dialog 129 as it opens, and the built TutorLaunch waiting on a fake engine.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "launchers/tutorlaunch/TutorLaunchWx.h"

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;
using Clock = std::chrono::steady_clock;

// Starts wxWidgets once for all the tests here, without an application main loop. The wxApp is set
// before wxEntryStart, which then uses it instead of making its own.
struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Registered during static initialization, before the tests run. GoogleTest owns the object from
// then on and deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

TEST(TutorialSourceDialogWx, WebHiddenAndTheOtherButtonsSixPixelsApart)
{
    tutorlaunch::TutorialSourceDialogWx dialog("https://www.tolvane.example/support/pvk/showme/data/005.htm");
    ASSERT_TRUE(testwait::ShowAndWaitPainted(&dialog));
    EXPECT_EQ(dialog.GetTitle(), "Start Tutorial");
    wxWindow* web = dialog.FindWindow(tutorlaunch::IDC_WEB);
    wxWindow* cdRom = dialog.FindWindow(tutorlaunch::IDC_CDROM);
    wxWindow* cancel = dialog.FindWindow(tutorlaunch::IDC_CANCEL);
    ASSERT_TRUE(web && cdRom && cancel);
    EXPECT_FALSE(web->IsShown());
    EXPECT_FALSE(web->IsEnabled());
    // GetRight is the last pixel inside the button, not the first one after it, hence the extra 1:
    // with edges at 87 and 193 and a width of 100 it is 193 - 186 - 1 = 6.
    EXPECT_EQ(cancel->GetPosition().x - cdRom->GetRect().GetRight() - 1, 6);
    EXPECT_EQ(cdRom->GetLabel(), "&CD-ROM");
    auto* address = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(tutorlaunch::IDC_ADDRESS));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->GetValue(), "https://www.tolvane.example/support/pvk/showme/data/005.htm");
    // wxID_CANCEL is not one of the dialog's own ids, so this covers the fallback to Cancel.
    EXPECT_EQ(tutorlaunch::TutorialSourceDialogWx::ChoiceOf(wxID_CANCEL), tutorlaunch::SourceChoice::Cancel);
    EXPECT_EQ(tutorlaunch::TutorialSourceDialogWx::ChoiceOf(1000), tutorlaunch::SourceChoice::CdRom);
    dialog.Hide();
}

// Real key presses with the focus in the address: Enter plays from the CD-ROM (the default),
// Escape cancels.
TEST(TutorialSourceDialogWx, EnterChoosesTheCdRomAndEscapeCancels)
{
    const struct {
        int key;
        int button;
        tutorlaunch::SourceChoice choice;
    } rows[] = {{WXK_RETURN, tutorlaunch::IDC_CDROM, tutorlaunch::SourceChoice::CdRom},
                {WXK_ESCAPE, tutorlaunch::IDC_CANCEL, tutorlaunch::SourceChoice::Cancel}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Starts as Web, which neither key can give, so a dialog that never returned a choice does
        // not pass by chance.
        tutorlaunch::SourceChoice choice = tutorlaunch::SourceChoice::Web;
        const wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
            [&] {
                tutorlaunch::TutorialSourceDialogWx dialog("https://www.tolvane.example/support/pvk/showme/data/005.htm");
                choice = tutorlaunch::TutorialSourceDialogWx::ChoiceOf(dialog.ShowModal());
            },
            row.key, [](wxDialog& dialog) { return dialog.FindWindow(tutorlaunch::IDC_ADDRESS); });
        // The focus is checked as well, since a read-only text field could keep Enter or Escape
        // for itself.
        EXPECT_EQ(outcome.focusId, tutorlaunch::IDC_ADDRESS);
        EXPECT_EQ(outcome.buttons, std::vector<int>{row.button});
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(choice, row.choice);
    }
}

// Runs the built launcher as a process of its own, with the fake engine named in the settings. The
// engine's record file is how a test learns its process id and the arguments that reached it.
class TutorLaunchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-tutor-XXXXXX").string();
        // mkdtemp writes the final name into pattern, so the string has to be writable. The folder
        // must be known before Record is used for the environment, which the launcher and then the
        // engine inherit.
        folder = ::mkdtemp(pattern.data());
        ::setenv("FAKE_ENGINE_RECORD", Record().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_ENGINE_RECORD");
        fs::remove_all(folder);
    }
    std::string Record() const { return folder + "/engine.txt"; }
    // Has to be called before Run, since the launcher reads the settings as it starts.
    void Configure(const std::string& options)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\Tolvane\\CostDesk\\ShowMe", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::map<std::string, std::string> values = {
            {"QrxDirectorEngine", TestEnv("FAKE_ENGINE")}, {"QrxDirectorDir", folder}, {"QrxDirectorOptions", options}};
        for (const auto& [name, text] : values)
            RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    // Runs TutorLaunch with topic; its exit code and how long it ran.
    std::pair<int, double> Run(const std::string& topic)
    {
        platform::process::Process launcher;
        const auto start = Clock::now();
        EXPECT_TRUE(launcher.Start({TestEnv("TUTORLAUNCH"), topic}));
        // The limit of two minutes keeps a launcher that never leaves its wait from hanging the
        // test run.
        EXPECT_TRUE(launcher.Wait(120000));
        return {launcher.ExitCode(), std::chrono::duration<double>(Clock::now() - start).count()};
    }
    // The first line is the engine's process id, the others are its arguments in order. A missing
    // file gives an empty list, so tests check the size before they use a line.
    std::vector<std::string> Recorded()
    {
        std::ifstream in(Record());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for the engine to end (it is not this program's child: that it is gone is what can
    // be seen of its end).
    void WaitForEngineEnd(pid_t pid)
    {
        // Signal 0 is not delivered; kill just reports whether the process can still be found.
        EXPECT_TRUE(testwait::Until([pid] { return ::kill(pid, 0) != 0; })) << "engine " << pid << " did not end";
    }

    // Made before SetUp runs and destroyed after TearDown, so it is there for the whole of each
    // test.
    TempRegistry registry;
    std::string folder;
};

TEST_F(TutorLaunchRun, StartWindowEndsTheWaitWhileTheEngineRunsOn)
{
    // The engine lives far longer than any start-up on a loaded machine (ten minutes); the test
    // ends it itself. That it still runs when TutorLaunch has ended shows the window ended the wait.
    Configure("-title StartDemo -delay 1000 -life 600000");
    const auto [code, seconds] = Run("printing@2");
    EXPECT_EQ(code, 0);
    // The window opens 1000 ms after the engine has started, so a shorter run would mean the
    // launcher did not wait for it.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 120.0);
    const auto lines = Recorded();
    ASSERT_GE(lines.size(), 2u);
    // The topic goes after the options in the engine's command, so it is the last line recorded.
    EXPECT_EQ(lines.back(), "printing@2");
    const pid_t engine = std::stoi(lines.front());
    EXPECT_EQ(::kill(engine, 0), 0) << "the engine runs on";
    ::kill(engine, SIGKILL);
    WaitForEngineEnd(engine);
}

TEST_F(TutorLaunchRun, WithoutTheStartWindowTheWaitLastsUntilTheEngineEnds)
{
    // The window titled Loading appears after 300 ms but is not the start window, so the wait goes
    // on to the engine's end at 3000 ms.
    Configure("-title Loading -delay 300 -life 3000");
    const auto [code, seconds] = Run("Markup");
    EXPECT_EQ(code, 0);
    // A little under the engine's 3 seconds, as room for timer tolerance.
    EXPECT_GE(seconds, 2.9);
    const auto lines = Recorded();
    ASSERT_FALSE(lines.empty());
    // No further waiting is needed here: with no start window and no input, the launcher leaves
    // its loop only after it has seen the engine end.
    EXPECT_NE(::kill(std::stoi(lines.front()), 0), 0);
}

}  // namespace
