// The line reader over long lines: the work it does is counted in allocations, so growth that
// copies the line again and again shows as a failure here, not as a slow test.
#include "libs/cfgtables/LineIO.h"
#include "platform/file/read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_allocatedBytes{0};

} // namespace

// Every plain form of new and delete is replaced, so that all of them meet one allocator.
namespace {

void* Allocate(size_t size)
{
    if (g_counting) {
        ++g_allocations;
        g_allocatedBytes += size;
    }
    return std::malloc(size ? size : 1);
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(LineReader, LongLinesCostInProportionToTheirLength)
{
    for (size_t length : {size_t{1} << 20, size_t{4} << 20}) {
        for (const std::string& end : {std::string(), std::string("\r\nnext")}) {
            std::string text(length, 'x');
            text += end;
            CMemFile file(reinterpret_cast<const uint8_t*>(text.data()), static_cast<UINT>(text.size()));
            std::string line;
            g_allocations = 0;
            g_allocatedBytes = 0;
            g_counting = true;
            bool got = cfgtables::ReadTextLine(file, line);
            g_counting = false;
            ASSERT_TRUE(got);
            EXPECT_EQ(line.size(), length);
            // Doubling from 500 bytes: a few dozen allocations, a few times the line in all.
            EXPECT_LT(g_allocations.load(), 40u) << length;
            EXPECT_LT(g_allocatedBytes.load(), 4 * length) << length;
            if (!end.empty()) {
                EXPECT_TRUE(cfgtables::ReadTextLine(file, line));
                EXPECT_EQ(line, "next");
            }
        }
    }
}

// A line without an end is read up to its bound and no further: past it the reader says so with
// the numbers, having held little more than the bound; a line at the bound is read whole.
TEST(LineReader, ALinePastItsBoundIsRefusedWithTheNumbersInBoundedMemory)
{
    constexpr size_t kBound = 1000;
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"a line at the bound", "first\n" + std::string(kBound, 'x') + "\r\nnext", false},
        {"a line one byte past it", "first\n" + std::string(kBound + 1, 'x') + "\nnext", true},
        {"a megabyte without a line end", "first\n" + std::string(size_t{1} << 20, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemFile file(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<UINT>(c.text.size()));
        std::string line;
        ASSERT_TRUE(cfgtables::ReadTextLine(file, line, kBound));
        ASSERT_EQ(line, "first");
        g_allocatedBytes = 0;
        g_counting = true;
        std::string description;
        try {
            EXPECT_TRUE(cfgtables::ReadTextLine(file, line, kBound));
        } catch (const platform::file::DescribedFileException& e) {
            description = e.m_description;
            EXPECT_EQ(e.m_lOsError, EFBIG);
        }
        g_counting = false;
        EXPECT_LT(g_allocatedBytes.load(), 8 * kBound);
        if (c.refused) {
            EXPECT_EQ(description,
                      "too large for a line of text (more than 1000 bytes from byte 6 without a line end, at most 1000)");
        } else {
            EXPECT_EQ(description, "");
            EXPECT_EQ(line.size(), kBound);
            EXPECT_TRUE(cfgtables::ReadTextLine(file, line, kBound));
            EXPECT_EQ(line, "next");
        }
    }
}
