/*
 * Runs the built cfgpack program as a child process and reads its containers back through
 * CConfigFileMgr, so writer and reader are checked against each other. The fixture gives each of
 * its tests a fresh folder with two input files and puts the key into the environment, where both
 * the child and the reader in this process find it. Refusals are checked by exit status, by the
 * error text caught through a pipe, and by the absence of an output file. One more test reads a
 * container that the build made beforehand.
 */
#include "libs/cfgtables/ConfigFile.h"

#include "cmake/TestEnv.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>

extern char** environ;
namespace fs = std::filesystem;

namespace {

const char* kKey = "4f3e2d1c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000";

// Runs the tool beside this test program; returns its exit status and its error text.
int RunTool(const std::vector<std::string>& args, std::string& errors)
{
    // The tool is found through this program's own path, so the tests do not depend on the current
    // folder.
    std::string tool = fs::read_symlink("/proc/self/exe").parent_path() / "cfgpack";
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // These pointers lead into the strings of argv, which must not change or go away until the
    // child is started.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard error is redirected into the pipe. The child also closes its copy of the read
    // end, which it has no use for.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // This process has closed its own copy of the write end by now. Were it still open, the loop
    // below would never see the end of the pipe and would wait forever after the child had ended.
    errors.clear();
    char buf[1024];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) errors.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // A child that could not be started or was ended by a signal gives -1, which no expected
    // status equals, so a crash cannot pass for a refusal.
    if (rc != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; the limit
// below tests for both. AddressSanitizer reserves far more than 2 GB of address space, so a capped
// program could not start.
#define CFGPACK_TEST_SANITIZED 1
#endif
#endif
#ifndef CFGPACK_TEST_SANITIZED
#define CFGPACK_TEST_SANITIZED 0
#endif

// Runs the tool as RunTool does, killed should it not end within a minute, and with its address
// space capped at 2 GB outside the sanitizer builds (a reader that never stops fails there
// instead of taking the machine's memory). Returns -1 unless it ended by itself; peakKb is its
// peak resident memory.
int RunToolBounded(const std::vector<std::string>& args, std::string& errors, long& peakKb)
{
    std::string tool = fs::read_symlink("/proc/self/exe").parent_path() / "cfgpack";
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    // Forked by hand, not spawned as in RunTool, because the limit has to be set in the child
    // before the tool replaces it; posix_spawn offers no such step.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !CFGPACK_TEST_SANITIZED
        const rlimit space{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        ::execv(tool.c_str(), cargs.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Needed because the read below blocks for as long as the child holds the pipe open. Killing
    // the child closes the pipe, which ends the read and lets the wait return; the status then
    // shows a signal and the result is -1.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) ::kill(pid, SIGKILL);
    });
    errors.clear();
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) errors.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage {};
    // wait4 and not waitpid, since it also reports the resources used by this one child.
    const pid_t waited = ::wait4(pid, &status, 0, &usage);
    {
        // Set under the mutex, so the change cannot fall between the watchdog's test of done and
        // its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_one();
    // The thread uses the mutex, the condition and done by reference, so it must have ended before
    // they go out of scope.
    watchdog.join();
    // Linux gives this value in kilobytes, so the caller's bound of 160 * 1024 means 160 MiB.
    peakKb = usage.ru_maxrss;
    if (waited != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string Contents(CMemFile& f) { return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength()); }

class CfgPack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TOLVANE_PACKLIB_KEY", kKey, 1);
        char tmpl[] = "/tmp/cfgpackXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_units.clear();
        // 200 lines that differ only in their number: repetitive enough to compress, yet a lost or
        // swapped line would show.
        for (int i = 0; i < 200; ++i) m_units += "Feet|Inches|12|" + std::to_string(i) + "\r\n";
        std::ofstream(m_dir + "/units.txt", std::ios::binary) << m_units;
        std::ofstream(m_dir + "/flags.txt", std::ios::binary) << "1,0,1,1,0\r\n";
    }
    // Also runs when SetUp failed to make the folder; m_dir is then empty and nothing is removed.
    void TearDown() override { fs::remove_all(m_dir); }
    std::string P(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir, m_units;
};

} // namespace

TEST_F(CfgPack, EveryFlagWordOfTheCatalogDecodesEndToEnd)
{
    std::string out = P("PVKCFG.DAT"), errors;
    std::string units = P("units.txt");
    // One input stored in six ways, so any difference on reading comes from the mode alone.
    // BadCipher carries the cipher bit, 0x40000000, without a method.
    ASSERT_EQ(RunTool({out, "plain:Plain=" + units, "lzss:Packed=" + units, "cipher:Secret=" + units,
                       "lzss+cipher:Both=" + units, "1073741824:BadCipher=" + units, "unlisted:Unlisted=" + units},
                      errors),
              0)
        << errors;

    // The catalog holds the flag words as signed decimals.
    {
        // The block releases the storage before the manager opens the same file.
        platform::storage::Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(out, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
        COleStreamFile temp;
        ASSERT_TRUE(temp.OpenStream(root.Get(), "TEMP", CFile::modeRead | CFile::shareExclusive));
        std::string text(static_cast<size_t>(temp.GetLength()), '\0');
        temp.Read(text.data(), static_cast<UINT>(text.size()));
        // Packed is 0x80001000, or -2147483648 + 4096; Secret is 0x40000800, or 1073741824 + 2048.
        // Unlisted has no line, though its stream is in the file.
        EXPECT_EQ(text, "Plain|0\r\nPacked|-2147479552\r\nSecret|1073743872\r\nBoth|-1073735680\r\n"
                        "BadCipher|1073741824\r\n");
    }

    CConfigFileMgr mgr(out.c_str());
    for (const char* name : {"Plain", "Packed", "Secret", "Both"}) {
        CMemFile target;
        ASSERT_EQ(mgr.ReadDataStream(name, target), S_OK) << name;
        EXPECT_EQ(Contents(target), m_units) << name;
    }
    CMemFile untouched;
    // Filled beforehand to show that a refused read leaves the target as it was. The two failures
    // differ: a listed stream with a flag word that cannot be decoded gives E_UNEXPECTED, a name
    // absent from the catalog E_FAIL.
    untouched.Write("keep", 4);
    EXPECT_EQ(mgr.ReadDataStream("BadCipher", untouched), E_UNEXPECTED);
    EXPECT_EQ(Contents(untouched), "keep");
    EXPECT_EQ(mgr.ReadDataStream("Unlisted", untouched), E_FAIL);

    // The catalog was read once: a rebuilt file's new catalog is not seen by this manager.
    ASSERT_EQ(RunTool({out, "plain:Plain=" + P("flags.txt"), "plain:MiscFlags=" + P("flags.txt")}, errors), 0);
    CMemFile target;
    EXPECT_EQ(mgr.ReadDataStream("MiscFlags", target), E_FAIL);
    // Plain is in the old catalog with flag word 0, so it is still found, but its bytes come from
    // the rebuilt file.
    ASSERT_EQ(mgr.ReadDataStream("Plain", target), S_OK);
    EXPECT_EQ(Contents(target), "1,0,1,1,0\r\n");
    CConfigFileMgr fresh(out.c_str());
    // The name is found in lower case too. The target still holds the earlier stream, so the
    // comparison also shows that a read replaces the content and does not append.
    ASSERT_EQ(fresh.ReadDataStream("miscflags", target), S_OK);
    EXPECT_EQ(Contents(target), "1,0,1,1,0\r\n");
}

TEST_F(CfgPack, ListFileAndRefusals)
{
    // Holds a comment, a blank line and bare line feeds. The file names have no folder, so they
    // are found only if taken relative to the list.
    std::ofstream(P("list.txt")) << "# sample\nlzss|UnitConversions|units.txt\n\nplain|MiscFlags|flags.txt\n";
    std::string errors;
    ASSERT_EQ(RunTool({P("a.dat"), "--list", P("list.txt")}, errors), 0) << errors;
    CConfigFileMgr mgr(P("a.dat").c_str());
    CMemFile target;
    ASSERT_EQ(mgr.ReadDataStream("UnitConversions", target), S_OK);
    EXPECT_EQ(Contents(target), m_units);

    // Status 1 stands for arguments refused before any input is read: no entry, an unknown mode,
    // the catalog's name, a bar in a name, and two names differing only in case. A missing input
    // file is found later and gives 2.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{P("b.dat")}, 1},
        {{P("b.dat"), "zip:X=" + P("units.txt")}, 1},
        {{P("b.dat"), "plain:TEMP=" + P("units.txt")}, 1},
        {{P("b.dat"), "plain:A|B=" + P("units.txt")}, 1},
        {{P("b.dat"), "plain:A=" + P("units.txt"), "lzss:a=" + P("units.txt")}, 1},
        {{P("b.dat"), "plain:A=" + P("missing.txt")}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunTool(c.args, errors), c.status) << c.args.back();
        EXPECT_FALSE(errors.empty());
    }
    // Enciphering without the key setting fails clearly and writes nothing.
    ::unsetenv("TOLVANE_PACKLIB_KEY");
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // The configuration folder now points at the test's own folder, which has no key file, so a
    // key set up on the machine cannot make the command succeed.
    EXPECT_EQ(RunTool({P("b.dat"), "cipher:S=" + P("units.txt")}, errors), 2);
    EXPECT_NE(errors.find("TOLVANE_PACKLIB_KEY"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(P("b.dat")));
}

TEST(CfgPackBuild, FileMadeByTheBuildReads)
{
    CConfigFileMgr mgr(TestEnv("BUILT_CONFIG"));
    CMemFile target;
    ASSERT_EQ(mgr.ReadDataStream("UnitConversions", target), S_OK);
    EXPECT_EQ(Contents(target), "Feet|Inches|12\r\nYards|Feet|3\r\nMiles|Feet|5280\r\n");
    ASSERT_EQ(mgr.ReadDataStream("MiscFlags", target), S_OK);
    EXPECT_EQ(Contents(target), "1,0,1,1,0\r\n");
}

// The list file is read by the suite's line reader: a list that is one endless line, or that is
// not a file at all, ends the tool at once with words for it, in little memory, and writes nothing.
TEST_F(CfgPack, AListFileThatIsNotATextOfLinesIsRefusedSayingWhy)
{
    const std::string list = P("list.txt");
    // make puts the bad list in place, and told is the end of the one message expected for it.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"one line of 17 MiB without an end",
         [&] { std::ofstream(list, std::ios::binary) << "plain|A|" << std::string(size_t{17} << 20, 'x'); },
         "line 1 is too large for a line of text (more than 16777216 bytes from byte 0 without a line end, at most "
         "16777216)"},
        {"a good line, then one endless one",
         [&] {
             // The first line is 5 + 1 + 9 + 1 + 9 = 25 characters and two for its end, so the
             // second starts at byte 27, as the message must say.
             std::ofstream(list, std::ios::binary) << "plain|MiscFlags|flags.txt\r\n" << std::string(size_t{17} << 20, 'y');
         },
         "line 2 is too large for a line of text (more than 16777216 bytes from byte 27 without a line end, at most "
         "16777216)"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", list); }, "it is a device, not a file"},
        {"a pipe with no writer", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, "it is a pipe, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is used again by each case, and a link or pipe cannot be made where something
        // exists. Removing the link leaves /dev/zero itself alone.
        fs::remove(list);
        // An ASSERT inside the lambda leaves only the lambda; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(c.make());
        std::string errors;
        long peakKb = 0;
        EXPECT_EQ(RunToolBounded({P("out.dat"), "--list", list}, errors, peakKb), 1) << errors;
        EXPECT_EQ(errors, "cfgpack: cannot read " + list + ": " + c.told + "\n");
        // The line's bound is 16 MiB; a whole-line or whole-file read costs far more.
        EXPECT_LT(peakKb, 160 * 1024);
        EXPECT_FALSE(fs::exists(P("out.dat")));
    }
}
