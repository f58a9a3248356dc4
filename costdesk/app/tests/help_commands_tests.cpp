/*
 * Exercises the help commands from text parsing and topic addresses up to starting outside
 * programs and asking before a web connection. The plain tests call free functions, while the
 * fixture tests import registry text, run a command and then look at what reached a recorder: the
 * URL list, the prompt, or a file written by a shell script standing in for the launched program.
 * Imported settings build up within a test, so the order of its steps matters.
 */
#include "AppFixture.h"

#include "costdesk/app/HelpCommands.h"
#include "libs/commonutil/ProcessUtil.h"
#include "libs/commonutil/ShowMeTopics.h"
#include "platform/ui/help.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kBase = "https://www.tolvane.example/support/pvk/showme/data/";

// Sets the program folder to the test's own folder and collects offered addresses in m_shownUrls
// instead of opening a dialog.
class HelpCommands : public AppTest {
protected:
    HelpCommands()
    {
        Connect(m_app);
        m_commands.programFolder = m_folder;
        m_commands.showUrlDialog = [this](const std::string& url) { m_shownUrls.push_back(url); };
    }

    // A program at path that writes its arguments, one a line, to the file "<path>.args".
    static void InstallRecorder(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        // The script writes to a temporary name and renames it at the end. RecordedArguments stops
        // waiting as soon as the final name exists, so writing there directly could let it read
        // half a list.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << path.string()
                            << ".args.tmp'\nmv '" << path.string() << ".args.tmp' '" << path.string() << ".args'\n";
        // The owner's execute bit is needed for the script to be started as a program.
        fs::permissions(path, fs::perms::owner_all);
    }
    // The recorded arguments, waiting for the detached program to write them.
    static std::vector<std::string> RecordedArguments(const fs::path& path)
    {
        const fs::path args = path.string() + ".args";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The program runs detached, so its file may appear after the command has returned. If the
        // deadline passes, the open fails and an empty list comes back, so the caller's comparison
        // fails instead of hanging.
        while (!fs::exists(args) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(args);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Declared before m_commands, which is built from it and is destroyed first.
    CEstimatorApp m_app;
    CHelpCommands m_commands{m_app};
    std::vector<std::string> m_shownUrls;
};

// Answers without opening a window. In these tests 1 stands for OK and 2 for Cancel.
class ScriptedConnectionDlg : public COnlineConnectionDlg {
public:
    ScriptedConnectionDlg(int answer, int tick) : m_answer(answer), m_tick(tick) {}
    int RunModal() override
    {
        // The tick is stored whatever the answer, so a test can check that a ticked box is ignored
        // on Cancel.
        alwaysConnect = m_tick;
        return m_answer;
    }

private:
    int m_answer, m_tick;
};

} // namespace

TEST(ShowMeTopicUrl, FindsTheTopicsPageWithoutRegardToCase)
{
    RegisterHelpCommandStrings();
    // Markup is the fifth topic, hence 005.htm. An unknown or absent topic gives the bare base
    // address, and a suffix from @ on is ignored in the lookup.
    EXPECT_EQ(GetShowMeTopicUrl("-h Markup"), kBase + "005.htm");
    EXPECT_EQ(GetShowMeTopicUrl("-h markup"), kBase + "005.htm");
    EXPECT_EQ(GetShowMeTopicUrl("-h Nothing"), kBase);
    EXPECT_EQ(GetShowMeTopicUrl("-h Markup@12:30"), kBase + "005.htm");
    EXPECT_EQ(GetShowMeTopicUrl("-h"), kBase);
    const auto& topics = showme::Topics();
    for (size_t i = 0; i < topics.size(); ++i) {
        char page[16];
        // The page number is the topic's position counted from one and padded to three digits, so
        // inserting or reordering topics changes the pages they lead to.
        std::snprintf(page, sizeof page, "%03zu.htm", i + 1);
        EXPECT_EQ(GetShowMeTopicUrl(std::string("-h ") + topics[i]), kBase + page) << topics[i];
    }
}

TEST(DemoText, SwitchesAndTheLastNameWithQuotesDropped)
{
    std::vector<std::string> switches;
    std::string name;
    // A word starting with - or / is a switch; any other word is the name.
    ParseDemoText("-x \"My Demo\" /y", switches, name);
    EXPECT_EQ(switches, (std::vector<std::string>{"-x", "/y"}));
    EXPECT_EQ(name, "My Demo");

    switches.clear();
    ParseDemoText("  first  \"-a b\" second", switches, name);
    // Quoting does not turn "-a b" into a name, and "second" replaces "first" because the last
    // name wins.
    EXPECT_EQ(switches, (std::vector<std::string>{"-a b"}));
    EXPECT_EQ(name, "second");
}

TEST(CompiledHelp, HlpBecomesChm)
{
    EXPECT_EQ(CompiledHelpPath("/opt/pvk/Help/PRAVIK.hlp"), "/opt/pvk/Help/PRAVIK.chm");
    // A folder part changes along with the file name, yet the next path, already ending in .chm,
    // keeps its .hlp folder. The match is case-sensitive, so .HLP stays.
    EXPECT_EQ(CompiledHelpPath("/opt/a.hlp.d/b.hlp"), "/opt/a.chm.d/b.chm");
    EXPECT_EQ(CompiledHelpPath("/opt/a.hlp.d/b.chm"), "/opt/a.hlp.d/b.chm");
    EXPECT_EQ(CompiledHelpPath("/opt/Help/book.HLP"), "/opt/Help/book.HLP");
}

TEST_F(HelpCommands, HelpSearchOpensTheChmOrSaysItIsMissing)
{
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService scope(help);
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"HelpPath\"=\"/opt/pvk/PRAVIK.hlp\"\n");
    m_commands.OnHelpSearch();
    // The setting names a .hlp file, but the .chm beside it is what gets opened.
    EXPECT_EQ(help.files, (std::vector<std::string>{"/opt/pvk/PRAVIK.chm"}));
    EXPECT_TRUE(m_prompt.Asked().empty());

    // A book that is not there is named, with the setting that names it; no book set says so.
    platform::ui::DesktopHelp desktop; // the file does not exist
    platform::ui::ScopedHelpService none(desktop);
    m_commands.ShowHtmlHelp();
    // An empty HelpPath counts as no book set and leads to the second message, not to a failed
    // open.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"HelpPath\"=\"\"\n");
    m_commands.ShowHtmlHelp();
    EXPECT_EQ(AskedTexts(),
              (std::vector<std::string>{
                  "The help book /opt/pvk/PRAVIK.chm could not be opened: it is missing or cannot be read.\n\n"
                  "Install it there, or set HelpPath under HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings "
                  "to the help project file (.hhp) of an installed help book.",
                  "No help book is installed.\n\nTo use one, set HelpPath under "
                  "HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings to its help project file (.hhp)."}));
}

TEST_F(HelpCommands, WithoutTheMediaTheTopicAddressIsOffered)
{
    EXPECT_FALSE(IsShowMeAvailable());
    // Offering the address counts as success, so the caller gets S_OK although no launcher ran.
    EXPECT_EQ(m_commands.RunShowMe("-h Markup"), S_OK);
    EXPECT_EQ(m_shownUrls, (std::vector<std::string>{kBase + "005.htm"}));
}

TEST_F(HelpCommands, TheBackupKeyRestoresShowMeAndStartsTheLauncher)
{
    // Only the backup key is filled in; the ShowMe key itself is left unset.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMeCopy]\n\"CDromDrive\"=\"E:\"\n"
           "\"MovieLauncher\"=\"C:\\\\Program Files\\\\Pvk\\\\MyLaunch.exe\"\n");
    const fs::path launcher = fs::path(m_folder) / "help" / "mylaunch";
    InstallRecorder(launcher);

    // This call has a side effect: it copies the backup into ShowMe for both the machine and the
    // current user. The value checks below depend on it having run.
    EXPECT_TRUE(IsShowMeAvailable());
    EXPECT_EQ(MachineValue("ShowMe", "CDromDrive"), "E:");
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CURRENT_USER, "Software\\Tolvane\\CostDesk\\ShowMe",
                                "CDromDrive"),
              "E:");
    EXPECT_TRUE(m_commands.IsShowMeInstalled());

    EXPECT_EQ(m_commands.RunShowMe("-h \"Copy and Paste\"@5"), S_OK);
    // The quotes are dropped but the words stay one argument, with @5 attached. Unlike the address
    // lookup, the launcher is given the suffix.
    EXPECT_EQ(RecordedArguments(launcher), (std::vector<std::string>{"-h", "Copy and Paste@5"}));
    EXPECT_TRUE(m_shownUrls.empty());

    // The launcher is gone: the Show Me command reports it.
    fs::remove(launcher);
    // RunShowMe only returns the failure; OnShowMe is what prompts. That is why exactly one
    // question is expected after both calls.
    EXPECT_EQ(m_commands.RunShowMe("-h Markup"), E_FAIL);
    m_commands.OnShowMe();
    // ASSERT stops the test here if the list is empty, before the next line indexes it.
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "Unable to launch interactive video for the requested tip.\n\nMake sure CD is in "
                                        "the CD-ROM drive.  Reinstall if problem persists.");
}

TEST_F(HelpCommands, ChangedShowMeKeyIsBackedUpOverTheOldCopy)
{
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe]\n\"CDromDrive\"=\"D:\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMeCopy]\n\"CDromDrive\"=\"E:\"\n\"Stale\"=\"1\"\n");
    // When both keys exist and differ, ShowMe wins: D: replaces E: in the copy.
    EXPECT_TRUE(IsShowMeAvailable());
    EXPECT_EQ(MachineValue("ShowMeCopy", "CDromDrive"), "D:");
    EXPECT_EQ(MachineValue("ShowMeCopy", "Stale"), ""); // cleared first
}

TEST_F(HelpCommands, DemoStartsThePlayerWithOptionsSwitchesAndThePath)
{
    // Neither the player nor the demo folder is set yet, and each one missing is reported as an
    // invalid argument.
    EXPECT_EQ(m_commands.RunDemo("-x \"My Demo\" /y"), E_INVALIDARG);
    const fs::path player = fs::path(m_folder) / "player";
    InstallRecorder(player);
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe]\n\"DemoEngine\"=\"" + player.string() + "\"\n");
    EXPECT_EQ(m_commands.RunDemo("-x \"My Demo\" /y"), E_INVALIDARG); // no folder yet
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe]\n\"Demos\"=\"/srv/demos\"\n");
    EXPECT_EQ(m_commands.RunDemo("-x \"My Demo\" /y"), S_OK);
    // The player gets -q first, then the switches in their typed order, and last the demo folder
    // joined with the name as a single argument.
    EXPECT_EQ(RecordedArguments(player), (std::vector<std::string>{"-q", "-x", "/y", "/srv/demos/My Demo"}));

    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe]\n\"DemoEngine\"=\"" + m_folder +
           "/missing\"\n");
    // A player that is set but does not exist gives E_FAIL, distinct from the E_INVALIDARG for
    // missing settings.
    EXPECT_EQ(m_commands.RunDemo("Intro"), E_FAIL);
}

TEST_F(HelpCommands, ConfirmWebConnectFollowsTheWarningSetting)
{
    int answer = 2, tick = 0;
    // Captured by reference, so later changes to answer and tick reach the next dialog made.
    m_commands.makeConnectionDialog = [&] { return std::make_unique<ScriptedConnectionDlg>(answer, tick); };
    // A reference into the live settings, so the checks see what ConfirmWebConnect writes.
    int& warnings = m_app.Settings().costbook.showWebConnectWarnings;

    warnings = 0;
    // The scripted answer is still Cancel, so a true result shows the dialog was not consulted.
    EXPECT_TRUE(m_commands.ConfirmWebConnect());
    warnings = 1;
    EXPECT_FALSE(m_commands.ConfirmWebConnect()); // Cancel
    EXPECT_EQ(warnings, 1);
    answer = 1;
    EXPECT_TRUE(m_commands.ConfirmWebConnect()); // OK, box clear
    EXPECT_EQ(warnings, 1);
    tick = 1;
    EXPECT_TRUE(m_commands.ConfirmWebConnect()); // OK, box ticked
    EXPECT_EQ(warnings, 0);
}

// The documents layer asks the application, which asks through the installed connection dialog.
TEST_F(HelpCommands, TheApplicationForwardsWebConnectQuestionsToTheHelpCommands)
{
    int answer = 2, tick = 1, asked = 0;
    int& warnings = m_app.Settings().costbook.showWebConnectWarnings;
    warnings = 1;
    // An empty factory is installed and the old one kept. It is put back at the end because the
    // factory set below refers to this test's locals.
    auto previous = SetEstimateDialogFactory<COnlineConnectionDlg>({});
    CDocumentServices& services = m_app;
    EXPECT_FALSE(services.ConfirmWebConnect()); // no dialog installed: never connect unasked

    SetEstimateDialogFactory<COnlineConnectionDlg>([&]() -> std::unique_ptr<COnlineConnectionDlg> {
        ++asked;
        return std::make_unique<ScriptedConnectionDlg>(answer, tick);
    });
    // The box is ticked here, yet Cancel must leave the warning setting alone.
    EXPECT_FALSE(services.ConfirmWebConnect()); // Cancel
    EXPECT_EQ(warnings, 1);
    answer = 1;
    EXPECT_TRUE(services.ConfirmWebConnect()); // OK with the box ticked
    EXPECT_EQ(warnings, 0);
    EXPECT_TRUE(services.ConfirmWebConnect()); // warnings off: not asked again
    // Two of the four calls made a dialog: the first had no factory, and the last found warnings
    // off.
    EXPECT_EQ(asked, 2);
    SetEstimateDialogFactory<COnlineConnectionDlg>(previous);
}
