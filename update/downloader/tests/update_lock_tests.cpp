// One update at a time per project folder: download runs and appliers started together, some
// killed at a step of their run; whatever the order, no group is left mixed once they end, and
// nothing of a hand-off is left loose.
#include "FileRowTestUtil.h"

#include "cmake/TestSmallDisk.h"
#include "cmake/TestWait.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunFolder.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/RunView.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

namespace lock_tests {

namespace fs = std::filesystem;

class GoView : public IRunView {
public:
    void Show(CDO& record) override
    {
        record.doneCallback = [](void* context, int code) { static_cast<GoView*>(context)->doneCode = code; };
        record.callbackContext = this;
        record.Signal(CDO::GoEvent);
    }
    Choice AskOptions(uint32_t, uint32_t, uint32_t, uint32_t) override { return AllComponents; }
    void ShowConnectionFailure(const std::string&) override {}
    std::atomic<int> doneCode{-1};
};

std::atomic<int> g_steps{0};
int g_killAt = 0;
void KillAtStep()
{
    if (++g_steps == g_killAt) ::kill(::getpid(), SIGKILL);
}

// Whether process pid has path open.
bool HoldsOpen(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        std::error_code ec;
        if (fs::read_symlink(fds + "/" + e->d_name, ec).string() == path) found = true;
    }
    ::closedir(dir);
    return found;
}

bool Ended(pid_t pid, int& status) { return ::waitpid(pid, &status, WNOHANG) == pid; }

class UpdateLockTest : public ProjectTest {
protected:
    // The runs' folders, settings and site live on a disk of these tests' own where one can be
    // made (root): a run stops, leaving its group as it was, when a disk it writes to is nearly
    // full, so another program filling the machine's disk beside the tests would stop the runs
    // whose outcome they check.
    static void SetUpTestSuite()
    {
        s_disk = std::make_unique<TestSmallDisk>(256 * 1024);
        if (!s_disk->Made()) return;
        const fs::path root = fs::path(s_disk->Path("x")).parent_path();
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, ec); // as a private temporary folder
        if (const char* old = std::getenv("TMPDIR")) s_suiteTemp = old;
        ::setenv("TMPDIR", root.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (s_disk->Made()) {
            if (s_suiteTemp) ::setenv("TMPDIR", s_suiteTemp->c_str(), 1); else ::unsetenv("TMPDIR");
        }
        s_disk.reset();
    }
    static inline std::unique_ptr<TestSmallDisk> s_disk;
    static inline std::optional<std::string> s_suiteTemp;

    void SetUp() override
    {
        ProjectTest::SetUp();
        fs::create_directories(folder.Path("site"));
        fs::create_directories(folder.Path("tmp"));
        if (const char* old = std::getenv("TMPDIR")) m_oldTemp = old;
        ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
        server = std::make_unique<TestServer>(
            std::vector<std::string>{TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
        settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
        settings.WriteMachineProfileString("proj", "GetScript", "get?");
        std::string content =
            "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,UpgradeStatus,"
            "DownLoadCacheFile\n";
        for (int i = 0; i < 3; ++i) {
            data.push_back(Bytes(60000, 50 + i));
            const std::string name = "part" + std::to_string(i);
            WriteFile(folder.Path("site/" + name + ".bin"), data.back());
            content += name + ".dat,G," + CrcText(data.back()) + ",60000,1," + name + ".bin," + CrcText(data.back()) +
                       ",0,,\n";
        }
        WriteFile(folder.Path("site/proj_content.txt"), content);
    }
    void TearDown() override
    {
        if (m_oldTemp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        ProjectTest::TearDown();
    }

    void OldGroup()
    {
        for (int i = 0; i < 3; ++i) WriteFile(Project("part" + std::to_string(i) + ".dat"), "old");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
    }
    // "old", "new" or "mixed".
    std::string Group() const
    {
        int fresh = 0;
        for (int i = 0; i < 3; ++i) fresh += ReadWholeFile(Project("part" + std::to_string(i) + ".dat")) == data[i];
        return fresh == 0 ? "old" : fresh == 3 ? "new" : "mixed";
    }
    // The hand-off of the group, downloaded, loose in the temporary folder as a script leaves it.
    void LooseHandOff()
    {
        std::string content = "FileName,FileGroup,CRC,NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n";
        for (int i = 0; i < 3; ++i) {
            const std::string cache = folder.Path("tmp/kwdcache" + std::to_string(i));
            WriteFile(cache, data[i]);
            content += "part" + std::to_string(i) + ".dat,G," + CrcText(data[i]) + ",0,Downloaded," + cache + "\n";
        }
        WriteFile(folder.Path("tmp/kwdcontent"), content);
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "ContentFileName", folder.Path("tmp/kwdcontent").c_str());
        settings.WriteMachineProfileString("proj", "ContentFileMode", "All");
        settings.WriteMachineProfileString("proj", "ContentFileTarget", "PART0.DAT");
    }

    // A download run (or, with apply, an applier's pass) in a child process, killed at its step
    // killAt (0: never); the child's exit code is the steps it took.
    pid_t Start(bool apply, int killAt)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            g_killAt = killAt;
            g_steps = 0;
            SetRunStepHook(&KillAtStep);
            CManifestParser parser;
            if (apply) {
                parser.ProcessUpdateInformation("proj", nullptr);
            } else {
                parser.SetWatchMilliseconds(600000);
                GoView view;
                parser.ProcessDownloadInformation("proj", "part0.dat", view);
            }
            ::_exit(g_steps > 255 ? 255 : g_steps.load());
        }
        return pid;
    }

    std::vector<std::string> data;
    std::unique_ptr<TestServer> server;

private:
    std::string m_oldTemp;
};


// While the folder is held (another update at work), two download runs and then two appliers
// started together both wait at the folder's lock and change nothing; once it is free, each
// pair ends with the group whole and nothing left in the temporary folder.
TEST_F(UpdateLockTest, RunsWaitWhileAnotherUpdateHoldsTheFolder)
{
    const std::string lockPath = Project(".kwd-update.lock");
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "two appliers" : "two download runs");
        OldGroup();
        if (apply) LooseHandOff();
        const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const pid_t first = Start(apply, 0), second = Start(apply, 0);
        int firstStatus = 0, secondStatus = 0;
        bool firstEnded = false, secondEnded = false;
        // Both reach the lock, or (without one) end.
        EXPECT_TRUE(testwait::Until([&] {
            firstEnded = firstEnded || Ended(first, firstStatus);
            secondEnded = secondEnded || Ended(second, secondStatus);
            return (firstEnded || HoldsOpen(first, lockPath)) && (secondEnded || HoldsOpen(second, lockPath));
        }));
        EXPECT_FALSE(firstEnded) << "ran while the folder was held";
        EXPECT_FALSE(secondEnded) << "ran while the folder was held";
        EXPECT_EQ(Group(), "old");
        ::flock(held, LOCK_UN);
        ::close(held);
        if (!firstEnded) ::waitpid(first, &firstStatus, 0);
        if (!secondEnded) ::waitpid(second, &secondStatus, 0);
        EXPECT_TRUE(WIFEXITED(firstStatus));
        EXPECT_TRUE(WIFEXITED(secondStatus));
        EXPECT_EQ(Group(), "new");
        EXPECT_TRUE(fs::is_empty(folder.Path("tmp"))) << testing::PrintToString(Names(folder.Path("tmp")));
        EXPECT_EQ(ServiceSettings().GetMachineProfileString("proj", "ContentFileName"), "");
    }
}

// Two download runs, then two appliers, started together, one of each pair killed at several
// steps of its run: once both have ended the group is whole (the survivor puts back or finishes
// what the killed one left), and after one more run nothing is left in the temporary folder.
TEST_F(UpdateLockTest, TwoRunsStartedTogetherWithKillsNeverLeaveAGroupMixed)
{
    int kills = 0;
    for (bool apply : {false, true}) {
        // The steps of one whole run.
        OldGroup();
        if (apply) LooseHandOff();
        int status = 0;
        ::waitpid(Start(apply, 0), &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const int total = WEXITSTATUS(status);
        ASSERT_GT(total, 2);
        ASSERT_EQ(Group(), "new");
        for (int step = 1; step < total; ++step) {
            SCOPED_TRACE(std::string(apply ? "appliers" : "download runs") + ", killed at step " + std::to_string(step) +
                         " of " + std::to_string(total));
            OldGroup();
            if (apply) LooseHandOff();
            const pid_t killed = Start(apply, step), other = Start(apply, 0);
            int killedStatus = 0, otherStatus = 0;
            ::waitpid(killed, &killedStatus, 0);
            ::waitpid(other, &otherStatus, 0);
            EXPECT_TRUE(WIFEXITED(otherStatus));
            kills += WIFSIGNALED(killedStatus);
            // The survivor ran before the killed one or after it; a kill in the killed one's
            // install is put back by the next run.
            const std::string afterBoth = Group();
            EXPECT_NE(afterBoth, "mixed") << "right after both ended";
            ::waitpid(Start(apply, 0), &status, 0);
            // What the next run met, for a failure: its steps, or the signal that ended it.
            const std::string next = WIFEXITED(status) ? "the next run took " + std::to_string(WEXITSTATUS(status)) + " steps"
                                                       : "the next run ended by signal " + std::to_string(WTERMSIG(status));
            EXPECT_EQ(Group(), "new") << next << "; right after both: " << afterBoth << ", the survivor took "
                                      << (WIFEXITED(otherStatus) ? WEXITSTATUS(otherStatus) : -1) << " steps";
            EXPECT_TRUE(fs::is_empty(folder.Path("tmp"))) << testing::PrintToString(Names(folder.Path("tmp")));
            EXPECT_FALSE(fs::exists(Project(".kwd-apply.journal")));
        }
    }
    std::cout << kills << " kills of runs started beside another" << std::endl;
}

// Loose files a killed run or a hand-off made outside a run leaves in the temporary folder: the
// next download run or applier removes those of the service's form that no hand-off names and
// that are not new; a user's look-alikes, links, folders and another project's hand-off stay.
TEST_F(UpdateLockTest, TheNextRunRemovesLooseFilesNoHandOffNamesAndNothingElse)
{
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const std::vector<std::string> orphans = {"kwdA1b2C3", "kwd9zY8x7"};
    // Look-alikes (all old): longer, shorter, other case, other prefix, a link, a folder; a new
    // loose file; another project's hand-off and the file it names.
    const std::vector<std::string> kept = {"kwdnotes.txt", "kwd12345",   "KWDABCDEF", "xkwdABCDEF", "kwdLink01",
                                           "kwdDir001",    "kwdFresh1",  "kwdOthCnt", "kwdOther1"};
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "applier" : "download run");
        fs::remove_all(folder.Path("tmp"));
        fs::create_directories(folder.Path("tmp"));
        OldGroup();
        if (apply) LooseHandOff();
        for (const std::string& name : orphans) WriteFile(folder.Path("tmp/" + name), "left by a killed run");
        for (const char* name : {"kwdnotes.txt", "kwd12345", "KWDABCDEF", "xkwdABCDEF", "kwdFresh1", "kwdOther1"})
            WriteFile(folder.Path("tmp/" + std::string(name)), "a user's");
        WriteFile(folder.Path("tmp/kwdOthCnt"),
                  "FileName,DownLoadCacheFile\nx.dat," + folder.Path("tmp/kwdOther1") + "\n");
        ServiceSettings().WriteMachineProfileString("other", "ContentFileName", folder.Path("tmp/kwdOthCnt").c_str());
        WriteFile(folder.Path("linked"), "the link's target");
        fs::create_symlink(folder.Path("linked"), folder.Path("tmp/kwdLink01"));
        fs::create_directories(folder.Path("tmp/kwdDir001"));
        WriteFile(folder.Path("tmp/kwdDir001/kwdInside"), "inside");
        for (const auto& entry : fs::directory_iterator(folder.Path("tmp")))
            if (entry.path().filename() != "kwdFresh1" && !entry.is_symlink()) fs::last_write_time(entry.path(), old);
        fs::last_write_time(folder.Path("tmp/kwdDir001/kwdInside"), old);

        int status = 0;
        ::waitpid(Start(apply, 0), &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(Group(), "new");
        std::set<std::string> expected(kept.begin(), kept.end());
        EXPECT_EQ(Names(folder.Path("tmp")), expected);
        EXPECT_EQ(ReadWholeFile(folder.Path("linked")), "the link's target");
        EXPECT_EQ(ReadWholeFile(folder.Path("tmp/kwdDir001/kwdInside")), "inside");
        ServiceSettings().WriteMachineProfileString("other", "ContentFileName", nullptr);
    }
}

}  // namespace lock_tests
