// File rows: the download decision, downloads from the test server, apply, backups, rollback, and
// every replacement failing part way.
#include "FileRowTestUtil.h"
#include "SigningTestUtil.h"

#include "cmake/TestEnv.h"
#include "cmake/TestWait.h"
#include "platform/file/file.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/TextUtil.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// One table row: the files on disk, the fields given to the row, and in the last two members the
// expected answers of IsDownloaded and IsApplied.
struct DecisionCase {
    const char* name;
    std::string target;  // bytes of the installed file; empty: none
    bool versioned;      // the installed file carries a version record (1.2.40000.4)
    std::string crc;
    std::string version;
    bool canBack;
    std::string cache;  // bytes of an earlier download; empty: none
    bool cacheChecksumRight;
    bool downloaded, applied;
};

class DecisionTest : public ProjectTest {};

TEST_F(DecisionTest, DecidesFromChecksumVersionAndEarlierDownload)
{
    const std::string versioned = ReadWholeFile(TestEnv("VERSIONED_LIBRARY"));
    // An empty target means "no installed file" in the table, so an unreadable library would
    // quietly turn the version cases into missing-file cases.
    ASSERT_FALSE(versioned.empty());
    const std::string plain = "installed bytes";
    const DecisionCase cases[] = {
        {"equal CRC, whatever the version", plain, false, CrcText(plain), "9.9.9.9", false, "", false, true, true},
        {"older server version", versioned, true, "0x1", "1.2.0.0", false, "", false, true, true},
        {"older, Can Back Version", versioned, true, "0x1", "1.2.0.0", true, "", false, false, false},
        {"three numbers", versioned, true, "0x1", "1.2.3", false, "", false, false, false},
        {"four zeros", versioned, true, "0x1", "0.0.0.0", false, "", false, false, false},
        {"equal version, other CRC", versioned, true, "0x1", "1.2.40000.4", false, "", false, false, false},
        {"newer server version", versioned, true, "0x1", "1.3.0.0", false, "", false, false, false},
        {"no version record", plain, false, "0x1", "1.0.0.0", false, "", false, false, false},
        {"empty CRC, target there", plain, false, "", "0.0.0.1", false, "", false, false, false},
        {"no target", "", false, "0x1", "1.0.0.0", false, "", false, false, false},
        {"cache with the right checksum", "", false, "0x1", "", false, "downloaded", true, true, false},
        {"cache with another checksum", "", false, "0x1", "", false, "downloaded", false, false, false},
        {"any cache, empty CRC", "", false, "", "", false, "downloaded", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share both paths, so a file left by the one before would change the decision.
        std::filesystem::remove(Project("data.bin"));
        std::filesystem::remove(Cache("data.bin"));
        if (!c.target.empty()) WriteFile(Project("data.bin"), c.target);
        if (!c.cache.empty()) WriteFile(Cache("data.bin"), c.cache);
        RowSpec spec;
        spec.crc = c.crc;
        spec.version = c.version;
        spec.canBack = c.canBack;
        spec.cache = Cache("data.bin");
        spec.checksum = c.cacheChecksumRight ? CrcText(c.cache) : "0x2";
        CFile_ row = MakeRow(spec);
        EXPECT_EQ(row.IsDownloaded(), c.downloaded);
        EXPECT_EQ(row.IsApplied(), c.applied);
    }

    // From the content file's statuses, and a row without a file name.
    RowSpec spec;
    // The last table case left no data.bin in the project folder, so the status has to be enough
    // by itself.
    spec.downloadedByStatus = spec.appliedByStatus = true;
    EXPECT_TRUE(MakeRow(spec).IsApplied());
    spec = RowSpec();
    // A name of blanks only is no name: there is nothing to fetch or replace, so the row counts as
    // done.
    spec.fileName = "  ";
    CFile_ unnamed = MakeRow(spec);
    EXPECT_TRUE(unnamed.IsDownloaded() && unnamed.IsApplied());
    // A target outside the project folder is never read: it counts as missing.
    WriteFile(folder.Path("outside.bin"), plain);
    // The CRC matches the file exactly, which leaves its place outside the project folder as the
    // one reason for not being applied.
    spec = RowSpec();
    spec.home = folder.Path();
    spec.fileName = "outside.bin";
    spec.crc = CrcText(plain);
    EXPECT_FALSE(MakeRow(spec).IsApplied());
}

// --- Download ----------------------------------------------------------------------------------

class DownloadTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        std::filesystem::create_directories(folder.Path("served"));
        WriteFile(folder.Path("served/good.bin"), content);
    }
    // The 3000 bytes are the size most cases declare; 2999 in the table is the deliberate
    // mismatch.
    const std::string content = Bytes(3000, 1);
};

TEST_F(DownloadTest, ResultCodesAgainstTheServer)
{
    auto server = ServingFolder(folder.Path("served"));
    ASSERT_NE(server.Port(), 0);
    int closedPort = 0;
    {
        // The server ends with this block, which leaves a port number where nobody listens and a
        // connection is refused.
        auto gone = TestServer::Http();
        closedPort = gone.Port();
    }
    struct Case {
        const char* name;
        std::string path;
        std::string checksum;
        std::string size;
        bool compressed;
        int expected;
    };
    const std::string right = CrcText(content);
    // Code 1 is a checked download, 3 a transfer or check that failed, 5 and 6 the server's own
    // codes 203 and 204. A compressed row's size describes the unpacked file, so 17 against 3000
    // received bytes is no error there, while 2999 on a plain row is.
    const Case cases[] = {
        {"good", "/file/good.bin", right, "3000", false, 1},
        {"empty size filled in", "/file/good.bin", right, "", false, 1},
        {"wrong checksum", "/file/good.bin", "0x12345678", "3000", false, 3},
        {"wrong size", "/file/good.bin", right, "2999", false, 3},
        {"compressed: no size check", "/file/good.bin", right, "17", true, 1},
        {"truncated", "/short/3000", right, "3000", false, 3},
        {"redirected", "/redirect/302", right, "3000", false, 3},
        {"server code 203", "/status/203", right, "3000", false, 5},
        {"server code 204", "/status/204", right, "3000", false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good file from the case before would make IsDownloaded true for a row whose own
        // download failed.
        std::filesystem::remove(Cache("dl/data.bin"));
        RowSpec spec;
        spec.url = server.Url(c.path);
        spec.cache = Cache("dl/data.bin");
        spec.checksum = c.checksum;
        // With an empty CRC any cached file would count as downloaded, so a value is set to make
        // the answer depend on the checksum.
        spec.crc = "0x1";
        spec.size = c.size;
        spec.needsDecompression = c.compressed;
        CFile_ row = MakeRow(spec);
        EXPECT_EQ(row.Download(), c.expected);
        EXPECT_EQ(row.IsDownloaded(), c.expected == 1);
        if (c.expected == 1) {
            EXPECT_EQ(ReadWholeFile(Cache("dl/data.bin")), content);
            EXPECT_GE(row.GetDownloadMilliseconds(), 0);
            if (c.size.empty()) {
                // The row takes the received length as its size when the content file gave none.
                EXPECT_EQ(row.GetSizeText(), "3000");
            }
            // The CRC taken as the bytes arrived is the file's.
            uint32_t crc = 0;
            ASSERT_TRUE(Crc32OfFileName(Cache("dl/data.bin"), crc));
            EXPECT_EQ(crc, ParseUnsignedText(right));
        } else {
            // -1 marks that no download was completed, as 0 is a possible duration.
            EXPECT_EQ(row.GetDownloadMilliseconds(), -1);
        }
    }

    RowSpec spec;
    spec.cache = Cache("data.bin");
    spec.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/file/good.bin";
    EXPECT_EQ(MakeRow(spec).Download(), 4) << "refused";
    // The URL still points at the closed port, so 0 instead of 4 shows that the row gives up
    // before connecting.
    spec.downloadFile.clear();
    EXPECT_EQ(MakeRow(spec).Download(), 0) << "no file to fetch";
    // A regular file in the middle of the path stops the folder from being made whatever rights
    // the test runs with.
    WriteFile(folder.Path("plainfile"), "x");
    spec = RowSpec();
    spec.url = server.Url("/file/good.bin");
    spec.cache = folder.Path("plainfile/sub/data.bin");
    EXPECT_EQ(MakeRow(spec).Download(), 0) << "cache folder cannot be made";
}

TEST_F(DownloadTest, CancelledRunStopsTheTransferAndWriteFailureIsUnexpected)
{
    auto server = ServingFolder(folder.Path("served"));
    CDO record;
    // Set before the transfer starts, so the download has to notice it by itself; it ends with 3,
    // like other broken transfers.
    record.cancelled = true;
    RowSpec spec;
    spec.record = &record;
    spec.url = server.Url("/slow/600"); // 120 s when not stopped
    spec.cache = Cache("slow.bin");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MakeRow(spec).Download(), 3);
    // Half the time the full transfer would need: generous for a slow machine, yet out of reach
    // for a run that ignores the cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    // The disk fills up during the transfer.
    spec = RowSpec();
    spec.url = server.Url("/file/good.bin");
    spec.cache = Cache("full.bin");
    int code = 0;
    {
        // The body has 3000 bytes, so a write fails part way. The result is checked after the
        // block to keep the limit on the download alone.
        FileSizeLimit limit(1000);
        code = MakeRow(spec).Download();
    }
    EXPECT_EQ(code, 2);
}

// The progress callback captures nothing, so it leaves its text here for the test to read.
std::string g_text;

TEST(DownloadProgress, TextsFromAnInjectedClock)
{
    long long now = 0;
    CDO record;
    record.textCallback = [](void*, const char* text) { g_text = text; };
    // The clock reads now by reference: assigning to now moves the transfer's time without any
    // waiting.
    CFileDownloadTransfer transfer(&record, [&now] { return now; });
    transfer.OnBegin(3000);
    EXPECT_EQ(record.WaitAny(CDO::ProgressEvent, 0), CDO::ProgressEvent);
    now = 1000;
    EXPECT_TRUE(transfer.OnProgress(1500));
    // Sizes are cut to whole units of 1024, so 1500 shows as 1k and 3000 as 2k, while the rate
    // counts in thousands: 1500 bytes in one second is 1.50k. The 1500 bytes left at that rate
    // take one second.
    EXPECT_EQ(g_text, "Getting 1k of 2k bytes (1.50k/sec.) (00:00:01 remaining)");
    EXPECT_EQ(record.WaitAny(CDO::ProgressEvent, 0), CDO::ProgressEvent);
    // A total below 1024 keeps both sizes in plain bytes.
    EXPECT_EQ(CFileDownloadTransfer::ProgressText(500, 1000, 1000), "Getting 500 of 1000 bytes (0.50k/sec.) (00:00:01 remaining)");
    // A total of 0 means unknown, which drops the "of" part and the remaining time. 4096 bytes in
    // 2000 ms are 2048 a second, rounded to 2.05k.
    EXPECT_EQ(CFileDownloadTransfer::ProgressText(4096, 0, 2000), "Getting 4k bytes (2.05k/sec.)");
    // No time has passed yet: rate and remaining time show as zero instead of being divided by it.
    // 7200000 / 1024 gives 7031.
    EXPECT_EQ(CFileDownloadTransfer::ProgressText(0, 7200000, 0), "Getting 0k of 7031k bytes (0.00k/sec.) (00:00:00 remaining)");
    now = 1500;
    transfer.OnEnd();
    EXPECT_EQ(transfer.GetElapsedMilliseconds(), 1500);
    record.cancelled = true;
    // False tells the transfer to stop; this is how a cancelled run ends one that is under way.
    EXPECT_FALSE(transfer.OnProgress(2000));
}

// --- Apply and rollback ----------------------------------------------------------------------------

class ApplyTest : public ProjectTest {
protected:
    // A downloaded row whose cache holds bytes.
    CFile_ Downloaded(const std::string& cacheName, const std::string& bytes, const std::string& fileName = "data.bin",
                      const std::string& commands = {})
    {
        WriteFile(Cache(cacheName), bytes);
        RowSpec spec;
        // The status marks the row as downloaded, so these tests need neither a server nor a
        // checksum.
        spec.downloadedByStatus = true;
        spec.fileName = fileName;
        spec.cache = Cache(cacheName);
        spec.commands = commands;
        return MakeRow(spec);
    }
};

TEST_F(ApplyTest, BackupsAndStampsOfTwoAppliesToOneTarget)
{
    WriteFile(Project("data.bin"), "old");
    CFile_ first = Downloaded("one.bin", "new one");
    CFile_ second = Downloaded("two.bin", "new two");
    ASSERT_EQ(first.Apply(), 1);
    ASSERT_EQ(second.Apply(), 1);
    struct stat st {};
    // Taken before the reads below, because reading a file can move its access time.
    ASSERT_EQ(::stat(Project("data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1214906400);  // 2008-07-01 10:00:00 UTC
    EXPECT_EQ(st.st_atime, 1214906400);
    EXPECT_EQ(ReadWholeFile(Project("data.bin")), "new two");
    EXPECT_EQ(ReadWholeFile(Project("data.bin.$bak$")), "old");
    EXPECT_EQ(ReadWholeFile(Project("data.bin.$bak$x")), "new one");
    // Each name already taken adds an x, so a backup never overwrites an earlier one.
    EXPECT_EQ(CFile_::MakeBackupFileName(Project("data.bin")), Project("data.bin.$bak$xx"));

    // Rolled back in reverse: each restores what it replaced, then drops its backup.
    EXPECT_TRUE(second.Rollback());
    // The second row has put back "new one" from its backup, and this one then puts back "old". In
    // the other order "new one" would be left in place.
    EXPECT_TRUE(first.Rollback());
    EXPECT_EQ(ReadWholeFile(Project("data.bin")), "old");
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"data.bin"}));
}

TEST_F(ApplyTest, AppliedRowInUseTargetAndTargetOutsideTheFolder)
{
    // Applied already: nothing copied.
    RowSpec spec;
    spec.downloadedByStatus = spec.appliedByStatus = true;
    // This file does not exist, so a result of 1 shows that the cache was not even opened.
    spec.cache = Cache("absent.bin");
    EXPECT_EQ(MakeRow(spec).Apply(), 1);
    EXPECT_FALSE(std::filesystem::exists(Project("data.bin")));

    // Held open elsewhere with a deny-write share mode.
    WriteFile(Project("data.bin"), "old");
    CFile_ row = Downloaded("new.bin", "new");
    {
        CFile holder(Project("data.bin"), CFile::modeRead | CFile::shareDenyWrite);
        EXPECT_EQ(row.Apply(), 0);
        EXPECT_EQ(ReadWholeFile(Project("data.bin")), "old");
    }
    // The refused attempt left the row usable: the same object succeeds once the holder has closed
    // the file.
    EXPECT_EQ(row.Apply(), 1);

    // A home folder outside the project's folder.
    WriteFile(Cache("x.bin"), "x");
    spec = RowSpec();
    spec.downloadedByStatus = true;
    spec.home = folder.Path("elsewhere");
    spec.cache = Cache("x.bin");
    EXPECT_EQ(MakeRow(spec).Apply(), 0);
    // The refusal comes before any folder is made.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("elsewhere")));
    // Only the name and extension of FileName count: its folder part cannot lead out.
    spec.home = Project();
    spec.fileName = "..\\escaped.bin";
    EXPECT_EQ(MakeRow(spec).Apply(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("escaped.bin")));
    EXPECT_TRUE(std::filesystem::exists(Project("escaped.bin")));
}

TEST_F(ApplyTest, FailingCommandsAndRollbackOfANewFile)
{
    CFile_ row = Downloaded("new.bin", "new", "fresh.bin", "[DEL]nosuchfile.txt;");
    // Commands run after the copy. Deleting a missing file fails, so the row ends with 4 and is
    // not applied although its target is already replaced; the caller has to roll it back.
    EXPECT_EQ(row.Apply(), 4);
    EXPECT_FALSE(row.IsApplied());
    EXPECT_TRUE(row.ReplacedTarget());
    EXPECT_EQ(ReadWholeFile(Project("fresh.bin")), "new");
    EXPECT_TRUE(row.Rollback());
    // There was no previous file to restore, so undoing the copy means removing it.
    EXPECT_FALSE(std::filesystem::exists(Project("fresh.bin")));
    // A row never applied has nothing to roll back.
    CFile_ untouched = Downloaded("other.bin", "other", "other.bin");
    EXPECT_TRUE(untouched.Rollback());
}

TEST_F(ApplyTest, CommandsRunInTheProjectFolderAndStopWithTheRun)
{
    // The command names the program without a folder, so the copy has to lie where commands run.
    std::filesystem::copy_file(TestEnv("RECORDER_PROGRAM"), Project("recorder"));
    std::filesystem::permissions(Project("recorder"), std::filesystem::perms::owner_all);
    const TestSigningKey signing;
    signing.Install();
    signing.SignFile(Project("recorder"));
    const std::string out = folder.Path("recorded.txt");
    ::setenv("RECORDER_OUT", out.c_str(), 1);
    CFile_ row = Downloaded("new.bin", "new", "data.bin", "[RUN]recorder first;");
    EXPECT_EQ(row.Apply(), 1);
    // Read straight after Apply, which works because a run that is not cancelled waits for its
    // program.
    EXPECT_NE(ReadWholeFile(out).find("first"), std::string::npos);

    // A cancelled run does not wait for a program: the commands fail while it still runs.
    const std::string pidFile = folder.Path("recorder.pid");
    ::setenv("RECORDER_PID", pidFile.c_str(), 1);
    CDO record;
    record.cancelled = true;
    WriteFile(Cache("slow.bin"), "slow");
    RowSpec spec;
    spec.record = &record;
    spec.downloadedByStatus = true;
    spec.fileName = "slow.bin";
    spec.cache = Cache("slow.bin");
    spec.commands = "[RUN]recorder --sleep 120000;";
    CFile_ slow = MakeRow(spec);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.Apply(), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Apply may return before the program has written its process id.
    testwait::Until([&] { return std::filesystem::exists(pidFile); });
    const long pid = std::atol(ReadWholeFile(pidFile).c_str());
    // Also guards the kill calls below: a process id of 0 would address the test's own process
    // group.
    ASSERT_GT(pid, 0) << "the program was not started";
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the run waited for the program to end";
    // Ended here, as it would hold the test's output for two minutes; reaped in the background
    // by the runner that started it.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // An ended process keeps its /proc entry until it is reaped, so this waits for the reaping as
    // well.
    EXPECT_TRUE(testwait::Until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
        << "the program did not end";
    ::unsetenv("RECORDER_PID");
    ::unsetenv("RECORDER_OUT");
}

TEST_F(ApplyTest, FullDiskAtEachCopyLeavesThePreviousFile)
{
    const std::string old = Bytes(2000, 2), fresh = Bytes(5000, 3);
    struct Case {
        const char* name;
        rlim_t limit;
    };
    // 1000: the backup copy fails; 3000: the backup is made, the new file fails.
    for (const Case& c : {Case{"backup fails", 1000}, Case{"copy fails", 3000}}) {
        SCOPED_TRACE(c.name);
        // Starts each case without the backup or target of the one before.
        std::filesystem::remove_all(Project());
        std::filesystem::create_directories(Project());
        WriteFile(Project("data.bin"), old);
        // Made before the limit applies, as writing the 5000-byte cache file would fail under it
        // too.
        CFile_ row = Downloaded("new.bin", fresh);
        int code = -1;
        {
            FileSizeLimit limit(c.limit);
            code = row.Apply();
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadWholeFile(Project("data.bin")), old);
        // Holds for the second case too, where a backup exists: a backup alone does not mean the
        // target was replaced.
        EXPECT_FALSE(row.ReplacedTarget());
        // No temporary file left behind.
        for (const auto& name : Names(Project())) EXPECT_TRUE(name == "data.bin" || name == "data.bin.$bak$") << name;
    }

    // The restore of a rollback fails: the backup stays, the only copy of the previous file.
    std::filesystem::remove_all(Project());
    std::filesystem::create_directories(Project());
    WriteFile(Project("data.bin"), fresh);
    CFile_ row = Downloaded("small.bin", "small");
    ASSERT_EQ(row.Apply(), 1);
    bool rolledBack = true;
    {
        FileSizeLimit limit(1000);
        // Restoring copies 5000 bytes back, more than the limit allows.
        rolledBack = row.Rollback();
    }
    EXPECT_FALSE(rolledBack);
    EXPECT_EQ(ReadWholeFile(row.GetBackupFileName()), fresh);
    // The row still counts as replaced, which is what lets the rollback be tried again once there
    // is room.
    EXPECT_TRUE(row.ReplacedTarget());
    EXPECT_TRUE(row.Rollback());
    EXPECT_EQ(ReadWholeFile(Project("data.bin")), fresh);
}

TEST_F(ApplyTest, DatesAndReadOnly)
{
    WriteFile(Project("a.txt"), "a");
    struct Case {
        const char* text;
        bool ok;
        time_t when;
    };
    // Texts are month first and read as UTC; a fraction of a second is dropped. 10 PM lies 43200
    // seconds after 10 AM. Impossible dates are refused, not carried over: 2/30 does not become
    // the first of March.
    const Case cases[] = {
        {"7/1/2008 10:00:00.000", true, 1214906400}, {"12/31/1999 23:59:59", true, 946684799},
        {"7/1/2008 10:00:00 PM", true, 1214949600},  {"13/1/2008 10:00:00", false, 0},
        {"2/30/2008 10:00:00", false, 0},            {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RowSpec spec;
        spec.date = c.text;
        CFile_ row = MakeRow(spec);
        EXPECT_EQ(row.SetFileDateTime(Project("a.txt")), c.ok);
        struct stat st {};
        ::stat(Project("a.txt").c_str(), &st);
        if (c.ok) {
            EXPECT_EQ(st.st_mtime, c.when);
        }
    }
    ::chmod(Project("a.txt").c_str(), 0444);
    EXPECT_TRUE(CFile_::ClearReadOnly(Project("a.txt")));
    struct stat st {};
    ::stat(Project("a.txt").c_str(), &st);
    // Only the owner's write permission is added: 0444 becomes 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A missing file is no obstacle to replacing it, so it counts as success.
    EXPECT_TRUE(CFile_::ClearReadOnly(Project("missing.txt")));
}

} // namespace
