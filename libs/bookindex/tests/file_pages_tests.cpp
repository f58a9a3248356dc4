#include "libs/bookindex/FilePages.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace bookindex_test;

namespace {

constexpr size_t kPage = FilePages::kPageSize;

// Five whole pages and a short sixth, each byte telling its place.
std::string PatternFile(const TempDir& dir, std::string& bytes)
{
    bytes.resize(5 * kPage + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 / 7);
    const std::string path = dir.File("pages.bin");
    WriteAll(path, bytes);
    return path;
}

bool Same(const FilePages& pages, const std::string& bytes, size_t offset, uint32_t length)
{
    const unsigned char* found = pages.Find(offset, length);
    return found && std::memcmp(found, bytes.data() + offset, length) == 0;
}

TEST(FilePages, ReadsTheWantedPagesAndAnswersOnlyForBytesItRead)
{
    TempDir dir;
    std::string bytes;
    const std::string path = PatternFile(dir, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FilePages pages;
    pages.Want(10, 4);
    pages.Want(kPage - 6, 12); // across pages 0 and 1
    pages.Want(3 * kPage + 5, 1);
    pages.Want(5 * kPage + 50, 10); // the short last page
    pages.Want(9 * kPage, 1);       // past the end
    pages.Read(fd, bytes.size(), 100);
    EXPECT_EQ(pages.PageCount(), 4u);
    EXPECT_TRUE(Same(pages, bytes, 10, 4));
    EXPECT_TRUE(Same(pages, bytes, kPage - 6, 12));
    EXPECT_TRUE(Same(pages, bytes, 3 * kPage, kPage));
    EXPECT_TRUE(Same(pages, bytes, 5 * kPage + 50, 50));
    EXPECT_EQ(pages.Find(2 * kPage, 1), nullptr);         // not wanted
    EXPECT_EQ(pages.Find(2 * kPage - 2, 4), nullptr);     // runs on into a page not read
    EXPECT_EQ(pages.Find(4 * kPage - 1, 2), nullptr);     // from page 3 into page 4, not read
    EXPECT_EQ(pages.Find(5 * kPage + 90, 20), nullptr);   // past the file's end
    EXPECT_EQ(pages.Find(9 * kPage, 1), nullptr);

    // A later round adds pages; what was read stays. Page 2 joins pages 0-1 in the file, not
    // in memory: a place across them is not answered.
    pages.Want(2 * kPage + 7, 3);
    pages.Want(10, 1); // read already
    pages.Read(fd, bytes.size(), 100);
    EXPECT_EQ(pages.PageCount(), 5u);
    EXPECT_TRUE(Same(pages, bytes, 2 * kPage + 7, 3));
    EXPECT_TRUE(Same(pages, bytes, kPage - 6, 12));
    EXPECT_EQ(pages.Find(2 * kPage - 2, 4), nullptr);

    // At most maxPages in all: the first wanted are read.
    pages.Clear();
    EXPECT_EQ(pages.Find(10, 4), nullptr);
    for (size_t page = 0; page < 5; ++page) pages.Want(page * kPage, 1);
    pages.Read(fd, bytes.size(), 2);
    EXPECT_EQ(pages.PageCount(), 2u);
    EXPECT_TRUE(Same(pages, bytes, 0, 2 * kPage));
    EXPECT_EQ(pages.Find(2 * kPage, 1), nullptr);
    ::close(fd);

    // A read that fails leaves its pages unanswered.
    pages.Clear();
    pages.Want(0, 1);
    pages.Read(-1, bytes.size(), 100);
    EXPECT_EQ(pages.Find(0, 1), nullptr);
}

} // namespace
