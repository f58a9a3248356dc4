/*
 * Runs real child processes to check argument splitting and quoting, program lookup, starting and
 * waiting, the message pump and the desktop opener. Most process tests start a helper found
 * through TOLVANE_BIN; in one it reports its folder, extra open files and arguments to a file in a
 * temporary folder, which is compared after the wait. The opener tests put a shell script named
 * xdg-open first in PATH and poll for the files it writes, because the call gives no handle to
 * wait on. PATH and the installed pump outlive a single test, so each is put back by the code that
 * changed it.
 */
#include "platform/process/process.h"
#include "cmake/TestWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::process;
namespace fs = std::filesystem;

namespace {

// TOLVANE_BIN must be set before the tests run, since a std::string cannot be built from the null
// that getenv gives otherwise.
std::string Child() { return std::string(std::getenv("TOLVANE_BIN")) + "/process_test_child"; }

struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and not a literal.
        std::string pattern = (fs::temp_directory_path() / "tolvane-proc-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A missing file gives no lines and no error, which lets SortedLinesOnce poll for a file its
// writer has not made yet.
std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(CommandLine, SplitsByWindowsRules)
{
    // In the quoted arguments, two backslashes before a quote give one backslash and close the
    // group, while three give one backslash and a literal quote. In the program name a backslash
    // escapes nothing, so the quote after it opens a group that keeps the following blank.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {R"(prog a b)", {"prog", "a", "b"}},
        {R"("C:\Program Files\x.exe" "two words"  tab	end)", {R"(C:\Program Files\x.exe)", "two words", "tab", "end"}},
        {R"(C:\dir\prog.exe a\\b a\"b)", {R"(C:\dir\prog.exe)", R"(a\\b)", R"(a"b)"}},
        {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {R"(p "a\\\"b" c)", {"p", R"(a\"b)", "c"}},
        {R"(p "say ""hi""" x)", {"p", R"(say "hi")", "x"}},
        {R"(p "" "")", {"p", "", ""}},
        {R"(p ab"c d"ef)", {"p", "abc def"}},
        {R"("pro"g\ x)", {R"(prog\)", "x"}}, {R"("pro"g\" x)", {R"(prog\ x)"}},
        {"p   ", {"p"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;

    // The quoted text is put second, after "p", because the first argument is split by other rules
    // and would not undo the backslash escapes.
    for (std::string arg : {"", "plain", "two words", R"(trail\)", R"(q"uote)", R"(\\"\)", "\t"}) {
        auto args = SplitCommandLine("p " + QuoteArgument(arg));
        ASSERT_EQ(args.size(), 2u) << arg;
        EXPECT_EQ(args[1], arg);
    }
}

TEST(Process, PassesArgumentsWithoutAShellAndInTheFolder)
{
    TempDir dir;
    fs::path report = dir.path / "report.txt";
    fs::create_directory(dir.path / "work dir");
    // A stray descriptor of ours must not reach the child.
    int stray = ::open("/dev/null", O_RDONLY);
    // A shell would run touch here. Split by the Windows rules, the backslash before the blank is
    // literal and the blank still separates, so the text becomes two arguments.
    std::string line = QuoteArgument(Child()) + " " + QuoteArgument(report.string()) +
                       R"( "a quoted arg" $(touch\ pwned) ; "|" plain)";
    Process p;
    ASSERT_TRUE(p.StartCommandLine(line, (dir.path / "work dir").string()));
    ASSERT_TRUE(p.Wait(INFINITE));
    EXPECT_EQ(p.ExitCode(), 0);
    ::close(stray);
    auto lines = Lines(report);
    // One line for the folder, one for the count of extra open files and six for the arguments.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], (dir.path / "work dir").string());
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"a quoted arg", R"($(touch\)", "pwned)", ";", "|", "plain"}));
    EXPECT_FALSE(fs::exists(dir.path / "work dir" / "pwned"));
}

TEST(Process, FindsProgramsByWindowsPaths)
{
    std::string bin = std::getenv("TOLVANE_BIN");
    // Differs from the real file in drive, slashes, letter case and the .exe ending, so one lookup
    // exercises all four conversions.
    std::string windows = "C:" + bin + "/PROCESS_TEST_CHILD.exe";
    for (auto& c : windows)
        if (c == '/') c = '\\';
    EXPECT_EQ(FindProgram(windows), Child());
    EXPECT_EQ(FindProgram("process_test_child"), Child()); // beside the running program
    EXPECT_EQ(FindProgram("sh"), "/usr/bin/sh");
    EXPECT_EQ(FindProgram("no-such-program-here"), "");
    EXPECT_EQ(FindProgram(bin), ""); // a folder is not a program

    Process p;
    EXPECT_FALSE(p.Start({"no-such-program-here"}));
    EXPECT_FALSE(p.Start({Child(), "--exit", "0"}, "/no/such/folder"));
    EXPECT_FALSE(p.Start({}));
    // The same object is started after three refused starts, so a failed Start must leave it
    // usable.
    ASSERT_TRUE(p.Start({windows, "--exit", "7"}));
    ASSERT_TRUE(p.Wait(testwait::kBound.count()));
    EXPECT_EQ(p.ExitCode(), 7);
}

TEST(Process, WaitTimesOutOnARunningProgram)
{
    Process p;
    ASSERT_TRUE(p.Start({Child(), "--sleep", "600000"})); // ended by the test
    // A timeout of zero only polls; the program sleeps far longer than either wait.
    EXPECT_FALSE(p.Wait(0));
    EXPECT_FALSE(p.Wait(50));
    EXPECT_TRUE(p.Running());
    p.Terminate();
    EXPECT_FALSE(p.Running());
    // Terminate has already reaped the program, so the status is there without another Wait: 128 +
    // 9 for SIGKILL, which is 137.
    EXPECT_EQ(p.ExitCode(), 128 + 9);

    Process quick;
    ASSERT_TRUE(quick.Start({Child(), "--sleep", "10"}));
    EXPECT_TRUE(quick.Wait(testwait::kBound.count()));
    EXPECT_EQ(quick.ExitCode(), 0);
}

TEST(Process, PumpRunsOnlyWhenInstalled)
{
    // Static because the pump is a plain function pointer, and a lambda that captured a local
    // could not become one.
    static int pumped = 0;
    PumpMessages();
    EXPECT_EQ(pumped, 0);
    SetMessagePump([] { ++pumped; });
    PumpMessages();
    EXPECT_EQ(pumped, 1);
    SetMessagePump(nullptr);
    PumpMessages();
    EXPECT_EQ(pumped, 1);
}

namespace {

// Lines of a file once it holds at least count of them (openers run on their own), sorted.
std::vector<std::string> SortedLinesOnce(const fs::path& file, size_t count)
{
    std::vector<std::string> lines;
    // The condition stores what it read, so the last reading is at hand when the polling stops.
    // Sorting then removes the order in which the openers happened to write.
    testwait::Until([&] { return (lines = Lines(file)).size() >= count; });
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Puts an xdg-open made of the given script body first in PATH for the object's life.
struct ScriptedOpener {
    // Initialised before the constructor body runs, so it holds PATH as it was before the change.
    std::string oldPath = std::getenv("PATH");
    ScriptedOpener(const fs::path& folder, const std::string& body)
    {
        fs::path opener = folder / "xdg-open";
        // The temporary stream closes at the end of the statement, so the script is complete
        // before anything can run it.
        std::ofstream(opener) << "#!/bin/sh\n" << body;
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    }
    ~ScriptedOpener() { ::setenv("PATH", oldPath.c_str(), 1); }
};

} // namespace

TEST(Process, OpensWithTheDesktopHandlerAsOneArgument)
{
    TempDir dir;
    fs::path log = dir.path / "opened.txt";
    {
        // The script logs its argument count before the first argument, so a line starting with
        // "1|" shows that the address was not split.
        ScriptedOpener opener(dir.path, "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.string() + "'\n" +
                                            "case \"$1\" in *fail*) exit 4;; esac\nexit 0\n");
        EXPECT_TRUE(OpenWithDesktop("https://example.com/a b?x=1&y=$(id);z"));
        // The opener's own exit status is not waited for, as the desktop's open call does not.
        EXPECT_TRUE(OpenWithDesktop("https://fail.example.com/"));
        EXPECT_FALSE(OpenWithDesktop(""));
    }
    EXPECT_EQ(SortedLinesOnce(log, 2),
              (std::vector<std::string>{"1|https://example.com/a b?x=1&y=$(id);z", "1|https://fail.example.com/"}));
}

// An opener that stays in the foreground does not hold the caller, and is reaped once it ends.
TEST(Process, OpeningDoesNotWaitForTheOpener)
{
    TempDir dir;
    fs::path pidFile = dir.path / "pid";
    fs::path release = dir.path / "release";
    fs::path ended = dir.path / "ended";
    {
        // The process id is written under another name and then moved, so the polling test cannot
        // read a half-written file.
        ScriptedOpener opener(dir.path, "echo $$ > '" + pidFile.string() + ".tmp' && mv '" + pidFile.string() +
                                            ".tmp' '" + pidFile.string() + "'\n" + "i=0\nwhile [ ! -e '" +
                                            release.string() + "' ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done\n" +
                                            "echo ended > '" + ended.string() + "'\n");
        EXPECT_TRUE(OpenWithDesktop("https://example.com/"));
    }
    // The opener holds on until it is released (five minutes at most), so a call that waited for
    // it would find it ended.
    EXPECT_FALSE(fs::exists(ended)) << "the call waited for the opener";
    std::vector<std::string> pid = SortedLinesOnce(pidFile, 1);
    ASSERT_EQ(pid.size(), 1u);
    // Creating this file ends the script's loop at its next check, at most about a tenth of a
    // second later.
    std::ofstream(release) << "go";
    // Once it ends it is reaped: no zombie stays behind.
    fs::path proc = "/proc/" + pid[0];
    // A zombie keeps its entry in /proc, so the entry goes away only once the opener has both
    // ended and been reaped.
    testwait::Until([&] { return !fs::exists(proc); });
    EXPECT_FALSE(fs::exists(proc)) << "opener " << pid[0] << " was not reaped";
}
