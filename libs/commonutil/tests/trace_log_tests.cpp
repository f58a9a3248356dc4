/*
 * Checks TraceLog by writing through TRACE and comparing the resulting file byte for byte. A fixed
 * clock makes stamps predictable where they matter, and other tests switch the stamp off. The
 * cases cover line endings, text replacement, failed opens, backup of the previous run, path
 * mapping, locking between threads and the size limit. Files live in a TraceFolder declared before
 * the log that uses it, so the log is destroyed first and the folder is deleted afterwards.
 */
#include "libs/commonutil/TraceLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

// Lets a test hold the mutex that guards the log's file and change how long a writer waits for it.
// The wait is assigned without any locking here, so set it before starting threads that trace.
struct TraceLogProbe {
    static std::timed_mutex& Mutex(TraceLog& log) { return log.m_file.Mutex(); }
    static void SetLockWait(TraceLog& log, std::chrono::milliseconds wait) { log.m_lockWait = wait; }
};

namespace {

class TraceFolder {
public:
    TraceFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-trace-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern must be a
        // writable string.
        m_folder = ::mkdtemp(pattern.data());
    }
    ~TraceFolder()
    {
        std::error_code ec;
        // Restores the owner's rights first, since entries cannot be removed from a folder its
        // owner may not write to.
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

private:
    std::string m_folder;
};

// Binary mode keeps CR LF visible to the comparisons. A missing file reads as empty text.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TraceLog::Stamp FixedStamp() { return TraceLog::Stamp{2026, 3, 4, 5, 6, 7, 89}; }
// The text form of FixedStamp, with every part padded with zeros: 89 milliseconds become "089". It
// is 28 characters long, and tests below compute with that length.
const std::string kStamp = "2026/03/04 - 05:06:07.089 - ";

} // namespace

// A message ends in exactly one CR LF whether it came with LF, CR LF or nothing. Line feeds inside
// it are widened to CR LF as well, but only the first line gets a stamp. An empty message still
// writes a line.
TEST(TraceLog, LinesAreStampedAndEndInOneCrLf)
{
    struct Case {
        const char* message;
        std::string written;
    } cases[] = {
        {"plain", kStamp + "plain\r\n"},
        {"ends in LF\n", kStamp + "ends in LF\r\n"},
        {"ends in CR LF\r\n", kStamp + "ends in CR LF\r\n"},
        {"one\ntwo\nthree", kStamp + "one\r\ntwo\r\nthree\r\n"},
        {"", kStamp + "\r\n"},
    };
    TraceFolder folder;
    for (const auto& c : cases) {
        std::string path = folder.Path("line.log");
        // The log appends to an existing file and the cases share one path, so the previous case's
        // text has to go.
        std::filesystem::remove(path);
        TraceLog log(path.c_str());
        log.SetClock(FixedStamp);
        log.TRACE("%s", c.message);
        EXPECT_EQ(ReadAll(path), c.written) << c.message;
    }
}

TEST(TraceLog, FormatsArgumentsAndReplacesEveryOccurrence)
{
    TraceFolder folder;
    std::string path = folder.Path("r.log");
    TraceLog log(path.c_str());
    log.SetClock(FixedStamp);
    log.SetTimestamp(false);
    log.SetReplacement("secret", "***");
    // Replacement applies to the formatted text, since "secret" arrives only through the
    // arguments, and both occurrences must change.
    log.TRACE("user %s, pass %s, number %d", "secret", "secret", 42);
    log.SetReplacement("a", "aa"); // the replacement holds the find text and must still end
    log.TRACE("banana");
    EXPECT_EQ(ReadAll(path), "user ***, pass ***, number 42\r\nbaanaanaa\r\n");
}

TEST(TraceLog, WithoutPathNothingIsWritten)
{
    TraceLog log;
    log.TRACE("nowhere %d", 1);
    EXPECT_FALSE(log.IsFileOutputOn());
    EXPECT_FALSE(log.Open());
    // An empty path counts as no path, just like the default constructor.
    TraceLog empty("");
    empty.TRACE("nowhere");
    EXPECT_FALSE(empty.IsFileOutputOn());
}

TEST(TraceLog, FailedOpenStopsOutputUntilSetFileName)
{
    TraceFolder folder;
    std::string path = folder.Path("later/trace.log");
    TraceLog log(path.c_str());
    // The folder does not exist yet, so this first open fails and switches file output off.
    log.TRACE("dropped, folder missing");
    EXPECT_FALSE(log.IsFileOutputOn());
    std::filesystem::create_directory(folder.Path("later"));
    // Creating the folder is not enough to resume. Output stays off until SetFileName is called,
    // even with the same path.
    log.TRACE("still dropped");
    EXPECT_FALSE(std::filesystem::exists(path));
    log.SetFileName(path.c_str());
    log.SetTimestamp(false);
    log.TRACE("written");
    EXPECT_EQ(ReadAll(path), "written\r\n");
}

TEST(TraceLog, AppendsToExistingFileAndKeepOpenKeepsWriting)
{
    TraceFolder folder;
    std::string path = folder.Path("a.log");
    // The temporary stream closes at the end of this statement, so its text is on disk before the
    // log opens the file.
    std::ofstream(path, std::ios::binary) << "earlier\r\n";
    TraceLog log(path.c_str());
    log.SetTimestamp(false);
    log.SetKeepOpen(true);
    log.TRACE("one");
    log.TRACE("two");
    log.SetKeepOpen(false);
    log.TRACE("three");
    EXPECT_EQ(ReadAll(path), "earlier\r\none\r\ntwo\r\nthree\r\n");
}

TEST(TraceLog, BackUpKeepsExactlyOnePreviousRun)
{
    TraceFolder folder;
    std::string path = folder.Path("kwd_support.log");
    std::string backup = folder.Path("kwd_support.bak");
    TraceLog log;
    log.SetTimestamp(false);

    log.SetFileName(path.c_str());
    EXPECT_FALSE(log.BackUp()); // nothing to keep yet
    log.TRACE("run 1");
    // Setting the same name again plays the start of the next run.
    log.SetFileName(path.c_str());
    EXPECT_TRUE(log.BackUp());
    log.TRACE("run 2");
    EXPECT_EQ(ReadAll(backup), "run 1\r\n");
    EXPECT_EQ(ReadAll(path), "run 2\r\n");

    log.SetFileName(path.c_str());
    // The second backup replaces the first instead of adding to it: "run 1" is gone, and the main
    // file does not exist until the next write.
    EXPECT_TRUE(log.BackUp());
    EXPECT_EQ(ReadAll(backup), "run 2\r\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TraceLog, WindowsFormPathIsMappedWhereTheFileIsTouched)
{
    TraceFolder folder;
    std::string native = folder.Path("w.log");
    std::string windows = native;
    // Turns the real path into a drive letter with backslashes. The log has to drop "C:" and turn
    // the separators back to reach the same file.
    for (char& c : windows)
        if (c == '/') c = '\\';
    TraceLog log(("C:" + windows).c_str());
    log.SetTimestamp(false);
    log.TRACE("mapped");
    EXPECT_EQ(ReadAll(native), "mapped\r\n");
}

TEST(TraceLog, ThreadsNeverInterleaveInsideALine)
{
    TraceFolder folder;
    std::string path = folder.Path("threads.log");
    TraceLog log(path.c_str());
    // A loaded machine can keep a writer from the lock past the usual wait; this test is about
    // interleaving, not about dropping.
    TraceLogProbe::SetLockWait(log, std::chrono::minutes(5));
    // Eight threads write 500 lines each, 4000 in total. Each thread fills its lines with its own
    // letter, so thread 3 writes 60 times 'd' and a mixed line shows at once.
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.TRACE("thread %d line %d %s", t, i, std::string(60, 'a' + t).c_str());
        });
    for (auto& th : threads) th.join();

    std::string all = ReadAll(path);
    std::map<int, int> next;
    size_t start = 0, count = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = all.substr(start, end - start);
        start = end + 2;
        ++count;
        int t = -1, i = -1;
        char tail[128] = {};
        // The real clock runs here, but its stamps have the same length as kStamp, so skipping
        // that many characters reaches the message. The limit of 127 leaves room for the
        // terminator in tail.
        ASSERT_EQ(std::sscanf(line.c_str() + kStamp.size(), "thread %d line %d %127s", &t, &i, tail), 3) << line;
        EXPECT_EQ(std::string(tail), std::string(60, 'a' + t)) << line;
        // The map starts each thread's counter at 0, so a lost, repeated or reordered line breaks
        // the match.
        EXPECT_EQ(i, next[t]++) << line; // each thread's lines in its order, none lost
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

TEST(TraceLog, LockHeldElsewhereTooLongDropsTheLine)
{
    TraceFolder folder;
    std::string path = folder.Path("held.log");
    TraceLog log(path.c_str());
    log.SetTimestamp(false);
    {
        std::lock_guard hold(TraceLogProbe::Mutex(log));
        // The line must come from another thread, because a thread may not lock a timed_mutex it
        // already holds. Joining inside the block keeps the lock held until the writer has given
        // up.
        std::thread writer([&log] { log.TRACE("dropped"); });
        writer.join(); // returns after the 500 ms wait
    }
    // A dropped line does not switch the output off: once the lock is free, the next line is
    // written.
    log.TRACE("kept");
    EXPECT_EQ(ReadAll(path), "kept\r\n");
}

TEST(TraceLog, DisabledWritesNothing)
{
    TraceFolder folder;
    std::string path = folder.Path("off.log");
    TraceLog log(path.c_str());
    log.SetEnabled(false);
    log.TRACE("never");
    // The file is not even created while the log is disabled.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Deleting succeeds when there is no file to delete.
    EXPECT_TRUE(log.DeleteTraceFile());
}

// A bounded trace keeps whole lines within the bound, says once that the rest is dropped, and
// writes again after a new bound is set (the next run).
TEST(TraceLog, SizeLimitDropsTheRestWithOneLineSayingSo)
{
    TraceFolder folder;
    TraceLog log(folder.Path("t.log").c_str());
    log.SetClock(&FixedStamp);
    const std::string line = kStamp + std::string(70, 'x') + "\r\n";  // 100 bytes on disk
    ASSERT_EQ(line.size(), 100u);
    const std::string notice = kStamp + "Trace limit of 1000 bytes reached: the rest of this run's trace is dropped.\r\n";
    log.SetSizeLimit(1000);
    for (int i = 0; i < 50; ++i) log.TRACE("%s", std::string(70, 'x').c_str());
    const std::string text = ReadAll(folder.Path("t.log"));
    EXPECT_LE(text.size(), 1000u);
    EXPECT_TRUE(log.IsSizeLimitReached());
    // As many whole lines as leave room for the notice, then the notice, once.
    size_t lines = (1000 - notice.size()) / line.size();
    std::string expected;
    for (size_t i = 0; i < lines; ++i) expected += line;
    expected += notice;
    EXPECT_EQ(text, expected);

    // One line larger than the whole bound is cut to a sixteenth of it (256 bytes at least),
    // saying so; the lines after it are still written.
    log.SetSizeLimit(1000);
    log.TRACE("%s", std::string(5000, 'y').c_str());
    log.TRACE("after");
    const std::string tail = " ... [line of " + std::to_string(kStamp.size() + 5001) + " bytes cut]\r\n";
    // A sixteenth of 1000 is 62, so the minimum of 256 applies. The sum counts CR LF as one byte:
    // 28 for the stamp, 198 times 'y' and 30 for the tail make 256, which is 257 on disk.
    const std::string cut = kStamp + std::string(256 - kStamp.size() - (tail.size() - 1), 'y') + tail;
    expected += cut + kStamp + "after\r\n";
    EXPECT_EQ(ReadAll(folder.Path("t.log")), expected);

    // No bound: everything is written again.
    log.SetSizeLimit(0);
    log.TRACE("free");
    EXPECT_EQ(ReadAll(folder.Path("t.log")), expected + kStamp + "free\r\n");
}
