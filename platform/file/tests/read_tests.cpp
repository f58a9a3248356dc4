// Opening for reading with something other than a regular file in the file's place, whole-file
// reads at and past their bound, and saves through symbolic links.
#include "platform/file/file.h"
#include "platform/file/read.h"
#include "platform/file/save.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::file;

namespace {

class ReadPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("read_tests_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

// What stands in the file's place, made in the test's folder, and the words that must name it.
struct Standing {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* cause;
};

const std::vector<Standing>& SpecialFiles()
{
    static const std::vector<Standing> cases{
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a pipe, not a file"},
        {"dev-zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "it is a device, not a file"},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, "it is a folder, not a file"},
        {"dangling", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }, "it is a link to nothing"},
        {"loop",
         [](const std::string& p) {
             fs::create_symlink(p + ".b", p);
             fs::create_symlink(p, p + ".b");
         },
         "it is a loop of links"},
    };
    return cases;
}

} // namespace

// Each special file is refused at once, in words, by the open every reader uses, by CFile (for
// reading and for reading and writing) and by the bounded whole-file read. A pipe with no writer
// held every one of these opens for ever before.
TEST_F(ReadPlace, EverySpecialFileIsRefusedAtOnceSayingWhatStandsThere)
{
    for (const Standing& c : SpecialFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        c.make(path);

        ReadRefusal refusal;
        EXPECT_EQ(OpenForReading(path, &refusal), -1);
        EXPECT_EQ(RefusalCause(refusal), c.cause);
        EXPECT_EQ(OpenFailureText(path, refusal), path + " could not be opened: " + c.cause + ".");

        for (UINT mode : {UINT(CFile::modeRead | CFile::shareDenyWrite), UINT(CFile::modeReadWrite | CFile::shareDenyWrite)}) {
            CFile file;
            CFileException error;
            EXPECT_FALSE(file.Open(path, mode, &error));
            EXPECT_EQ(DescriptionOf(error), c.cause);
            EXPECT_EQ(error.m_strFileName, path);
        }

        std::string bytes, message;
        EXPECT_NE(ReadWholeFile(path, 1 << 20, "a test file", bytes, &message), 0);
        EXPECT_EQ(message, path + " could not be opened: " + c.cause + ".");
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(ReadPlace, AMissingFileIsNotFoundAndARegularOneOpensBlockingReads)
{
    ReadRefusal refusal;
    EXPECT_EQ(OpenForReading(Path("none"), &refusal), -1);
    EXPECT_EQ(refusal.error, ENOENT);
    EXPECT_EQ(RefusalCause(refusal), "it was not found");

    Write(Path("a.txt"), "abc");
    const int fd = OpenForReading(Path("a.txt"), &refusal);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
}

// The bound is checked from the size before a byte is read: a sparse file of 1 GB costs nothing.
TEST_F(ReadPlace, AFileOverItsBoundIsToldFromItsSizeWithoutReading)
{
    const std::string path = Path("big.sparse");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    std::string bytes, message;
    EXPECT_EQ(ReadWholeFile(path, 4096, "a test file", bytes, &message), kTooLargeError);
    EXPECT_EQ(message, path + " is too large for a test file (1073741824 bytes, at most 4096).");
    EXPECT_TRUE(bytes.empty());

    // Exactly at the bound it reads; one byte more does not.
    Write(Path("edge"), std::string(4096, 'x'));
    EXPECT_EQ(ReadWholeFile(Path("edge"), 4096, "a test file", bytes, &message), 0);
    EXPECT_EQ(bytes.size(), 4096u);
    Write(Path("edge"), std::string(4097, 'x'));
    EXPECT_EQ(ReadWholeFile(Path("edge"), 4096, "a test file", bytes, &message), kTooLargeError);
    EXPECT_EQ(message, Path("edge") + " is too large for a test file (4097 bytes, at most 4096).");
}

// A file that grows while it is read (its size said it fitted) stops one byte past the bound.
TEST_F(ReadPlace, AFileThatGrowsWhileReadStopsAtTheBound)
{
    const std::string path = Path("growing");
    Write(path, "");
    const int reader = OpenForReading(path);
    ASSERT_GE(reader, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        const std::string piece(65536, 'g');
        while (!stop) (void)!::write(fd, piece.data(), piece.size());
        ::close(fd);
    });
    // The writer is ahead of the reader once the file holds anything.
    while (fs::file_size(path) == 0) std::this_thread::yield();
    std::string bytes;
    uint64_t seen = 0;
    const size_t limit = size_t{8} << 20;
    const int err = ReadAtMost(reader, limit, bytes, &seen);
    stop = true;
    writer.join();
    ::close(reader);
    if (err == 0) {
        // The reader outran the writer: what it read stays within the bound.
        EXPECT_LE(bytes.size(), limit);
    } else {
        EXPECT_EQ(err, kTooLargeError);
        // Refused from its size when the writer was past the bound before the read began, else one
        // byte past the bound while reading.
        EXPECT_GT(seen, limit);
        EXPECT_TRUE(bytes.empty());
    }
}

// A save through a link writes the file the link names, beside it, and the link stays a link;
// the backup named beside the link goes beside that file. Before, the link was replaced by a new
// file and the file it named kept its old bytes.
TEST_F(ReadPlace, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheLink)
{
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "work");
    Write(Path("real/job.est"), "old");
    fs::create_symlink("../real/job.est", dir / "work/job.est");
    // A chain: a link to the link.
    fs::create_symlink(Path("work/job.est"), dir / "chain.est");

    ASSERT_EQ(ReplaceFileContents(Path("work/job.est"), "new", 3, 0666, Path("work/job.BAK")), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "work/job.est"));
    EXPECT_EQ(Read(Path("real/job.est")), "new");
    EXPECT_EQ(Read(Path("real/job.BAK")), "old");
    EXPECT_FALSE(fs::exists(dir / "work/job.BAK"));

    ASSERT_EQ(ReplaceFileContents(Path("chain.est"), "newer", 5), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "chain.est"));
    EXPECT_TRUE(fs::is_symlink(dir / "work/job.est"));
    EXPECT_EQ(Read(Path("real/job.est")), "newer");
    // Nothing is left beside either link or the file.
    for (const char* folder : {"", "work", "real"})
        for (const auto& entry : fs::directory_iterator(dir / folder))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    // A link to a file not made yet: the save makes it.
    fs::create_symlink("../real/fresh.txt", dir / "work/fresh.txt");
    ASSERT_EQ(ReplaceFileContents(Path("work/fresh.txt"), "made", 4), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "work/fresh.txt"));
    EXPECT_EQ(Read(Path("real/fresh.txt")), "made");

    // A loop of links is a failure that names it, not a replaced link.
    fs::create_symlink(Path("loop.b"), dir / "loop.a");
    fs::create_symlink(Path("loop.a"), dir / "loop.b");
    EXPECT_EQ(ReplaceFileContents(Path("loop.a"), "x", 1), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop.a"));
}
