#include "libs/bookindex/FilePages.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory_resource>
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

// Counts the bytes held at once.
class CountingMemory : public std::pmr::memory_resource {
public:
    size_t held = 0, most = 0;

private:
    void* do_allocate(size_t bytes, size_t alignment) override
    {
        held += bytes;
        most = std::max(most, held);
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, size_t bytes, size_t alignment) override
    {
        held -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

TEST(FilePages, ReadsTheWantedPlacesAndAnswersOnlyForBytesItRead)
{
    TempDir dir;
    std::string bytes;
    const std::string path = PatternFile(dir, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CountingMemory memory;
    FilePages pages(&memory);
    pages.Want(10, 4);
    pages.Want(kPage - 6, 12); // across pages 0 and 1
    pages.Want(3 * kPage + 5, 1);
    pages.Want(5 * kPage + 50, 10); // on the short last page
    pages.Want(9 * kPage, 1);       // past the end
    pages.Read(fd, bytes.size(), 100);
    EXPECT_EQ(pages.PageCount(), 4u);
    EXPECT_TRUE(Same(pages, bytes, 10, 4));
    EXPECT_TRUE(Same(pages, bytes, 11, 2));
    EXPECT_TRUE(Same(pages, bytes, kPage - 6, 12));
    EXPECT_TRUE(Same(pages, bytes, 3 * kPage + 5, 1));
    EXPECT_TRUE(Same(pages, bytes, 5 * kPage + 50, 10));
    // Only the places wanted are held, not the pages around them.
    EXPECT_LT(memory.held, 1024u);
    EXPECT_EQ(pages.Find(3 * kPage, 1), nullptr);         // on a page read, not wanted
    EXPECT_EQ(pages.Find(3 * kPage + 5, 2), nullptr);     // runs past a place
    EXPECT_EQ(pages.Find(2 * kPage, 1), nullptr);         // not wanted
    EXPECT_EQ(pages.Find(5 * kPage + 90, 20), nullptr);   // past the file's end
    EXPECT_EQ(pages.Find(9 * kPage, 1), nullptr);

    // Places a few hundred bytes apart are read as one, with the bytes between them.
    pages.Want(2 * kPage + 100, 4);
    pages.Want(2 * kPage + 100 + FilePages::kJoinGap, 4);
    pages.Want(10, 1); // read already
    pages.Read(fd, bytes.size(), 100);
    EXPECT_EQ(pages.PageCount(), 5u);
    EXPECT_TRUE(Same(pages, bytes, 2 * kPage + 100, FilePages::kJoinGap + 4));
    EXPECT_TRUE(Same(pages, bytes, kPage - 6, 12));

    // A later, longer place from where an earlier one starts (a line's first bytes, then all of
    // it) is answered whole, and the earlier one still.
    pages.Want(kPage + 200, 16);
    pages.Read(fd, bytes.size(), 100);
    pages.Want(kPage + 200, 3000);
    pages.Read(fd, bytes.size(), 100);
    EXPECT_TRUE(Same(pages, bytes, kPage + 200, 3000));
    EXPECT_TRUE(Same(pages, bytes, kPage + 200, 16));
    EXPECT_TRUE(Same(pages, bytes, kPage - 6, 12));
    EXPECT_EQ(pages.Find(kPage + 200, 3001), nullptr);

    // At most maxPages in all: the first wanted are read.
    pages.Clear();
    EXPECT_EQ(pages.Find(10, 4), nullptr);
    for (size_t page = 0; page < 5; ++page) pages.Want(page * kPage, 1);
    pages.Read(fd, bytes.size(), 2);
    EXPECT_EQ(pages.PageCount(), 2u);
    EXPECT_TRUE(Same(pages, bytes, 0, 1));
    EXPECT_TRUE(Same(pages, bytes, kPage, 1));
    EXPECT_EQ(pages.Find(2 * kPage, 1), nullptr);
    ::close(fd);

    // A read that fails leaves its places unanswered.
    pages.Clear();
    pages.Want(0, 1);
    pages.Read(-1, bytes.size(), 100);
    EXPECT_EQ(pages.Find(0, 1), nullptr);
}

} // namespace
