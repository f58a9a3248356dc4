/*
 * Checks how the Launcher finds and starts the estimating program, what it says when that fails,
 * how it waits for other programs, moves the progress bars and registers the document types.
 * Launch tests pass in a callback in place of the real start, so the command lines can be read
 * without running them, while the process tests and the command quoted in the failure message do
 * run. A temporary registry must exist before the path setting or the file types are written,
 * because the rules under test read their settings from there.
 */
#include "launchers/launcher/LauncherRules.h"
#include "cmake/TestWait.h"

#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;
using namespace launcher;

// Null deletes the value and an empty string stores an empty one, so a test can tell a missing
// setting from a blank one. The ASSERT leaves only this helper, not the test that called it.
void SetPath(const char* folder)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\CostDesk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    if (folder)
        RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), static_cast<DWORD>(strlen(folder) + 1));
    else
        RegDeleteValue(key, "Path");
    RegCloseKey(key);
}

// Reads a key's unnamed value, the one the tests write by passing a null name to RegSetValueEx.
std::string DefaultValue(const std::string& key) { return GetRegistryString(HKEY_CLASSES_ROOT, key, ""); }

TEST(LaunchEstimator, CommandFromThePathSettingAndTheArguments)
{
    TempRegistry registry;
    // The first two rows differ only in the slash that ends the path, yet must give the same
    // command. Blanks after the arguments are dropped, no arguments leave no blank at the end, and
    // a closing backslash gives way to the slash. The program is quoted only in the row whose path
    // holds a blank.
    struct Case {
        const char* path;
        std::string arguments;
        std::string command;
    } cases[] = {
        {"/opt/suite/", "a.est -x", "/opt/suite/CostDesk a.est -x"},
        {"/opt/suite", "a.est -x", "/opt/suite/CostDesk a.est -x"},
        {"/opt/suite", "", "/opt/suite/CostDesk"},
        {"/opt/suite/", "b.est   ", "/opt/suite/CostDesk b.est"},
        {"C:\\App\\", "", "C:\\App/CostDesk"},
        {"/opt/my suite", "x", "\"/opt/my suite/CostDesk\" x"},
    };
    for (const Case& c : cases) {
        SetPath(c.path);
        std::vector<std::string> started;
        // Returning true reports a successful start, so a second line in the list would mean the
        // fallback was tried although it was not needed.
        EXPECT_EQ(LaunchEstimator(c.arguments, [&](const std::string& line) {
                      started.push_back(line);
                      return true;
                  }),
                  S_OK);
        // Stops here on a wrong count, since the next line reads the first element.
        ASSERT_EQ(started.size(), 1u) << c.path;
        EXPECT_EQ(started[0], c.command) << c.path;
    }
    // The registered program does not start: the working folder's is tried.
    SetPath("/opt/suite");
    std::vector<std::string> started;
    // The callback counts its own calls: the first leaves one line in the list and returns false,
    // the second leaves two and returns true. The result is therefore S_OK through the fallback,
    // with the same arguments passed both times.
    EXPECT_EQ(LaunchEstimator("a.est", [&](const std::string& line) {
                  started.push_back(line);
                  return started.size() == 2;
              }),
              S_OK);
    EXPECT_EQ(started, (std::vector<std::string>{"/opt/suite/CostDesk a.est", "./CostDesk a.est"}));
    EXPECT_EQ(LaunchEstimator("a.est", [](const std::string&) { return false; }), E_FAIL);
    // A path with blanks comes back whole from the Windows split.
    SetPath("/opt/my suite/");
    // The program and each argument have to be quoted separately before they are joined. Without
    // quotes the two blanks inside the paths would make five words of these three.
    const auto argv = platform::process::SplitCommandLine(
        EstimatorCommand(platform::process::QuoteArgument(GetEstimatorPath()), JoinArguments({"/tmp/a b.est", "-q"})));
    EXPECT_EQ(argv, (std::vector<std::string>{"/opt/my suite/CostDesk", "/tmp/a b.est", "-q"}));
}

// A missing and an empty path are both reported without trying even the working folder's program.
// The callback would return true if it were called, so E_FAIL together with zero attempts shows
// that it was not reached.
TEST(LaunchEstimator, WithoutAPathNothingStartsAndMessage133IsShown)
{
    TempRegistry registry;
    SetPath(nullptr);
    EXPECT_EQ(GetEstimatorPath(), "");
    platform::ui::ScriptedPrompt prompt;
    // The prompt records the message while this object is in scope, so the test can compare its
    // text and count the boxes: one after the first failure, two after the second.
    platform::ui::ScopedPromptService scoped(prompt);
    int attempts = 0;
    EXPECT_EQ(LaunchEstimatorOrReport("a.est", [&](const std::string&) { return ++attempts, true; }), E_FAIL);
    EXPECT_EQ(attempts, 0);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, LaunchFailedText());

    SetPath("");
    EXPECT_EQ(LaunchEstimatorOrReport("", [&](const std::string&) { return ++attempts, true; }), E_FAIL);
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(prompt.Asked().size(), 2u);
}

// The message names the setting and the settings folder it is missing from, and its command,
// typed in a terminal whose own settings are elsewhere, sets it there: the next start finds the
// program beside the Launcher. (Test programs stand in the build's program folder, beside regtext,
// as the Launcher does.)
TEST(LaunchEstimator, TheFailureSaysWhichSettingAndItsCommandSetsIt)
{
    TempRegistry registry;
    const std::string settings = RegistryFolder(), here = platform::process::ProgramFolder();
    struct Case {
        const char* name;
        const char* path;
        std::string says;
    } cases[] = {
        {"not set", nullptr, "The setting \"Path\" under HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk is not set in the "
                             "settings folder " + settings + ": it names the folder that holds CostDesk."},
        {"set, nothing there", "/nowhere/suite", "/nowhere/suite/CostDesk could not be started, nor ./CostDesk from the "
                                                 "current folder. The setting \"Path\" under HKEY_LOCAL_MACHINE\\Software\\"
                                                 "Tolvane\\CostDesk in the settings folder " + settings},
    };
    // The command run in one round changes the path setting, so each round sets its own starting
    // value first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPath(c.path);
        const std::string text = LaunchFailedText();
        EXPECT_EQ(text.rfind("Unable to launch the Pravik.\n\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        const size_t at = text.find("run:\n  ");
        ASSERT_NE(at, std::string::npos) << text;
        // The marker is seven characters long, counting the line end and two blanks; what follows
        // it, to the end of the text, is taken as the command.
        const std::string command = text.substr(at + 7);
        std::string folder = (fs::temp_directory_path() / "launcher-way-out-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        // A user's terminal: its own settings folder, not this one.
        const std::string shell = "cd " + platform::process::ShellWord(folder) + " && TOLVANE_REGISTRY=" +
                                  platform::process::ShellWord(folder + "/own") + "; export TOLVANE_REGISTRY; " + command;
        // The script is quoted once more as a whole, because system() passes its text through a
        // shell of its own before the inner sh sees it.
        EXPECT_EQ(std::system(("sh -c " + platform::process::ShellWord(shell)).c_str()), 0) << command;
        // Read in this process, whose settings folder is not the one exported in the shell: the
        // value can be found here only if the command itself names the right folder.
        EXPECT_EQ(GetEstimatorPath(), here + "/CostDesk");
        fs::remove_all(folder);
    }
}

TEST(RunProcess, StartsWaitsAndTimesOut)
{
    // Neither program exits with -1, so a code that was not written cannot pass for a result.
    int code = -1;
    EXPECT_TRUE(RunProcess("false", "", true, platform::process::INFINITE, false, &code));
    EXPECT_EQ(code, 1);
    code = -1;
    EXPECT_TRUE(RunProcess("true", "/", true, testwait::kBound.count(), true, &code)); // pumping while it waits
    EXPECT_EQ(code, 0);
    // A program that holds on until its folder goes (two minutes at most, then it exits 3): a call
    // that did not keep to its 200 ms would return true with that code.
    std::string held = (fs::temp_directory_path() / "tolvane-held-XXXXXX").string();
    ASSERT_NE(::mkdtemp(held.data()), nullptr);
    const std::string holder =
        "sh -c " + platform::process::QuoteArgument("i=0; while [ -d '" + held +
                                                    "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; exit 3");
    // The time limit has to hold both for the plain wait and for the one that pumps events; on a
    // timeout the exit code stays untouched.
    for (const bool pump : {false, true}) {
        code = -1;
        EXPECT_FALSE(RunProcess(holder, "", true, 200, pump, &code)) << "pumping " << pump;
        EXPECT_EQ(code, -1) << "pumping " << pump;
    }
    // Ends the programs left running by the two timeouts, whose loops watch this folder. Removing
    // it before the loop is over would let a holder exit early with code 3.
    fs::remove_all(held);
    // Without waiting, success means that the program started, so the zero limit does not count as
    // a timeout.
    EXPECT_TRUE(RunProcess("sleep 0.2", "", false, 0, false));
    EXPECT_FALSE(RunProcess("no-such-program-here", "", true, 100, false));
    EXPECT_FALSE(RunProcess("true", "/no/such/folder", false, 0, false));
}

// Writes the calls into one string, so a comparison covers their order and any extra call as well
// as the values.
class RecordingBars : public IProgressBars {
public:
    void SetRange(unsigned bar, uint32_t range) override { calls << "range " << bar << "=" << range << ";"; }
    void SetPos(unsigned bar, uint32_t position) override { calls << "pos " << bar << "=" << position << ";"; }
    std::ostringstream calls;
};

// The four numbers are set in every case and differ from one another; the flags alone decide which
// are passed on, ranges before positions. The callback clears the four bar flags, so that a change
// is not sent twice.
TEST(UpdateProgressCallback, MovesOnlyTheBarsThatChanged)
{
    struct Case {
        bool overallRange, itemRange, overallPos, itemPos;
        const char* calls;
    } cases[] = {
        {false, false, false, true, "pos 1001=4;"},
        {true, false, false, false, "range 1000=10;"},
        {false, false, true, false, "pos 1000=3;"},
        {true, true, true, true, "range 1000=10;range 1001=8;pos 1000=3;pos 1001=4;"},
        {false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        RecordingBars bars;
        SetProgressBars(&bars);
        CProgressData data;
        data.SetText("ignored");
        data.OverallRange = 10, data.ItemRange = 8, data.OverallPos = 3, data.ItemPos = 4;
        data.OverallRangeChanged = c.overallRange, data.ItemRangeChanged = c.itemRange;
        data.OverallPosChanged = c.overallPos, data.ItemPosChanged = c.itemPos;
        EXPECT_TRUE(UpdateProgressCallback(&data));
        EXPECT_EQ(bars.calls.str(), c.calls);
        EXPECT_FALSE(data.OverallRangeChanged || data.ItemRangeChanged || data.OverallPosChanged || data.ItemPosChanged);
        EXPECT_TRUE(data.TextChanged);  // the text is not the launcher's
    }
    // The bars object of the last round no longer exists, so the pointer is dropped before the
    // callback runs again. With neither bars nor data it still returns true.
    SetProgressBars(nullptr);
    EXPECT_TRUE(UpdateProgressCallback(nullptr));
}

// Gives each test its own registry and folder, and points XDG_DATA_HOME into that folder so the
// menu entry is written there and not among the user's own.
class ShellTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-launcher-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        // The desktop's cache tools may still be writing there in the background.
        std::error_code ignored;
        // The comma discards what remove_all returns: only the folder being gone ends the retries.
        EXPECT_TRUE(testwait::Until([&] { return fs::remove_all(folder, ignored), !fs::exists(folder); }));
    }
    // An icon file whose directory lists count images.
    std::string IconFile(int count)
    {
        const std::string path = folder + "/Launcher.ico";
        // The braces keep the zero bytes, at which a plain literal would end. With a count of 3
        // the file has 6 + 3 * 16 = 54 bytes: header and directory, no pictures.
        std::string bytes = {0, 0, 1, 0, static_cast<char>(count), 0};
        bytes += std::string(16 * static_cast<size_t>(count), '\0');
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TempRegistry registry;
    std::string folder;
};

TEST_F(ShellTypes, BothDocumentTypesOpenWithTheLauncher)
{
    // The running launcher and CostDesk beside it (menu entries name only programs that exist).
    const std::string launcher = folder + "/Launcher";
    for (const std::string& program : {launcher, folder + "/CostDesk"}) {
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    // Another program's extension stays; one already ours is written again.
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CLASSES_ROOT, ".est", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The size includes the closing zero: 13 letters and one more here, 18 and one more for the
    // costbook type below.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("OtherEstimate"), 14);
    RegCloseKey(key);
    RegCreateKeyEx(HKEY_CLASSES_ROOT, ".cbk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("EstimatingCostbook"), 19);
    RegCloseKey(key);

    EXPECT_TRUE(RegisterShellFileTypes(launcher, IconFile(2)));
    EXPECT_EQ(DefaultValue("ConstructionEstimate"), "Pravik Estimate");
    EXPECT_EQ(DefaultValue("EstimatingCostbook"), "Pravik Costbook");
    for (const char* type : {"ConstructionEstimate", "EstimatingCostbook"}) {
        EXPECT_EQ(DefaultValue(std::string(type) + "\\shell\\open\\command"), launcher + " \"%1\"");
        EXPECT_EQ(DefaultValue(std::string(type) + "\\shell\\open\\ddeexec"), "[open(\"%1\")]");
    }
    EXPECT_EQ(DefaultValue(".est"), "OtherEstimate");
    EXPECT_EQ(DefaultValue(".cbk"), "EstimatingCostbook");
    // Costbook first (index 1), estimate second (index 2, which a two-image file lacks).
    EXPECT_EQ(DefaultValue("EstimatingCostbook\\DefaultIcon"), launcher + ",1");
    EXPECT_EQ(DefaultValue("ConstructionEstimate\\DefaultIcon"), launcher + ",0");
    // The menu entry starts CostDesk itself: a launcher started from the menu reads the user's
    // settings, which may not name CostDesk's folder.
    std::ifstream entry(folder + "/data/applications/tolvane-costdesk.desktop");
    std::stringstream text;
    text << entry.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"" + folder + "/CostDesk\" %f"), std::string::npos) << text.str();

    // An empty extension is taken; three images give each type its own icon.
    RegDeleteTree(HKEY_CLASSES_ROOT, ".est");
    // Registering again over existing entries must succeed and bring the icon up to date: with
    // three images, index 2 now exists.
    EXPECT_TRUE(RegisterShellFileTypes(launcher, IconFile(3)));
    EXPECT_EQ(DefaultValue(".est"), "ConstructionEstimate");
    EXPECT_EQ(DefaultValue("ConstructionEstimate\\DefaultIcon"), launcher + ",2");
}

TEST_F(ShellTypes, IconCountReadsOnlyWhatTheFileHolds)
{
    EXPECT_EQ(IconCount(IconFile(3)), 3);
    EXPECT_EQ(IconCount(folder + "/missing.ico"), 0);
    // The explicit length of 6 keeps the zeros in the header. The 20 bytes after it hold one whole
    // 16-byte entry and 4 left over, so the count is cut from nine to one.
    std::ofstream(folder + "/short.ico", std::ios::binary) << std::string("\0\0\1\0\x09\0", 6) << std::string(20, '\0');
    EXPECT_EQ(IconCount(folder + "/short.ico"), 1);  // nine claimed, one entry present
    // One whole entry is present, so the zero comes from the type field: 2 marks a cursor, where
    // an icon has 1.
    std::ofstream(folder + "/cursor.cur", std::ios::binary) << std::string("\0\0\2\0\1\0", 6) << std::string(16, '\0');
    EXPECT_EQ(IconCount(folder + "/cursor.cur"), 0);
}

}  // namespace
