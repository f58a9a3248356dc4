/*
 * Checks how CGrowableBuffer allocates, grows, trims and fails by comparing its size with its
 * capacity after each call. Sizes and contents come through the buffer's own methods, while
 * capacity, initial size and step come through a probe struct that reads the fields directly. A
 * buffer starts without a block and takes one on first use; the tests then follow that block as
 * data is added, cut back or reserved. Each test builds its own buffers, so they can run in any
 * order.
 */
#include "libs/commonutil/GrowableBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

struct GrowableBufferProbe {
    static uint32_t Capacity(const CGrowableBuffer& b) { return b.m_capacity; }
    static uint32_t Initial(const CGrowableBuffer& b) { return b.m_initialSize; }
    static uint32_t Step(const CGrowableBuffer& b) { return b.m_growStep; }
};
using Probe = GrowableBufferProbe;

// The source string dies on return, so tests that read the bytes later depend on AddData having
// copied them.
static void Append(CGrowableBuffer& b, size_t n, unsigned char value = 'x')
{
    std::string bytes(n, static_cast<char>(value));
    b.AddData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(n));
}

TEST(GrowableBuffer, ConstructorRaisesSizesToAtLeast100)
{
    struct Case {
        unsigned long in, out;
    } cases[] = {{0, 100}, {50, 100}, {100, 100}, {101, 101}, {4096, 4096}};
    for (auto c : cases) {
        CGrowableBuffer b(c.in, c.in);
        EXPECT_EQ(Probe::Initial(b), c.out) << c.in;
        EXPECT_EQ(Probe::Step(b), c.out) << c.in;
    }
    CGrowableBuffer d;
    EXPECT_EQ(Probe::Initial(d), 500u);
    EXPECT_EQ(Probe::Step(d), 500u);
}

TEST(GrowableBuffer, NewBufferIsEmptyAndGetStringAddsOneZeroPerCall)
{
    CGrowableBuffer b;
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetPosition(), 0u);
    EXPECT_STREQ(b.GetString(), "");
    EXPECT_EQ(b.GetSize(), 1u);
    EXPECT_EQ(Probe::Capacity(b), 500u);

    CGrowableBuffer t;
    t.AddData(reinterpret_cast<const unsigned char*>("ab"), 2);
    EXPECT_STREQ(t.GetString(), "ab");
    EXPECT_STREQ(t.GetString(), "ab");
    EXPECT_EQ(t.GetSize(), 4u); // two zero bytes after two calls
}

TEST(GrowableBuffer, GrowsLinearlyByWholeSteps)
{
    CGrowableBuffer b(500, 500);
    Append(b, 10);
    EXPECT_EQ(Probe::Capacity(b), 500u);
    // 10 + 600 = 610 is 110 over the block of 500, and one whole step of 500 covers it.
    Append(b, 600);
    EXPECT_EQ(b.GetSize(), 610u);
    EXPECT_EQ(Probe::Capacity(b), 1000u);

    CGrowableBuffer c(1000, 100);
    Append(c, 10);
    EXPECT_EQ(Probe::Capacity(c), 1000u);
    Append(c, 1001); // shortfall 11 -> one step
    EXPECT_EQ(Probe::Capacity(c), 1100u);

    // Old contents survive every reallocation.
    const unsigned char* data = c.GetData();
    EXPECT_EQ(data[0], 'x');
    EXPECT_EQ(data[1010], 'x');
}

TEST(GrowableBuffer, TrimRoundsToStepAndFreesAtZero)
{
    CGrowableBuffer b(200, 300);
    // Ends at 1200, not at 200 + 3 * 300 = 1100: a first allocation larger than the initial size
    // counts its steps from zero.
    Append(b, 1000);
    EXPECT_EQ(Probe::Capacity(b), 1200u); // four steps of 300 from nothing
    b.SetPosition(250, true);
    EXPECT_EQ(Probe::Capacity(b), 300u);
    EXPECT_EQ(b.GetSize(), 250u);
    b.SetPosition(100, true);
    EXPECT_EQ(Probe::Capacity(b), 300u); // rounded up to a step, at least the initial size
    b.SetPosition(0, true);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(Probe::Capacity(b), 0u);

    Append(b, 5);
    b.ResetPosition(true);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(GrowableBuffer, SetDataKeepsTheBlockAndSetPositionKeepsOldBytes)
{
    CGrowableBuffer b;
    Append(b, 1000, 'a');
    uint32_t capacity = Probe::Capacity(b);
    b.SetData(reinterpret_cast<const unsigned char*>("xyz"), 3);
    EXPECT_EQ(b.GetSize(), 3u);
    EXPECT_EQ(Probe::Capacity(b), capacity);
    // Only the position moves, from 3 to 10; bytes 3 to 9 still hold the 'a's that SetData left
    // behind.
    b.SetPosition(10, false);
    EXPECT_EQ(b.GetSize(), 10u);
    EXPECT_EQ(std::memcmp(b.GetData(), "xyzaaaaaaa", 10), 0);
}

TEST(GrowableBuffer, BlockAtEndAndBufferLenReserveWithoutCommitting)
{
    CGrowableBuffer b;
    Append(b, 3);
    // Without a commit the position stays at 3, so the second call returns the same address and
    // clears the 7 written in between.
    unsigned char* p1 = b.GetBlockAtEnd(128, false);
    p1[0] = 7;
    unsigned char* p2 = b.GetBlockAtEnd(128, false);
    EXPECT_EQ(p1, p2);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(p2[i], 0) << i;
    EXPECT_EQ(b.GetSize(), 3u);
    b.GetBlockAtEnd(5, true);
    EXPECT_EQ(b.GetSize(), 8u);

    CGrowableBuffer c;
    Append(c, 10);
    unsigned char* block = c.GetBufferLen(129);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(Probe::Capacity(c), 129u);
    EXPECT_EQ(c.GetSize(), 0u);

    CGrowableBuffer e;
    // Starts at 99 so that the expected 0 proves GetBuffer wrote to it.
    unsigned long size = 99;
    EXPECT_NE(e.GetBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Probe::Capacity(e), 500u);
}

TEST(GrowableBuffer, SizePastThirtyTwoBitsThrowsAndLeavesBufferUsable)
{
    CGrowableBuffer b;
    Append(b, 20, 'q');
    uint32_t capacity = Probe::Capacity(b);
    EXPECT_THROW(b.SetPosition(0xFFFFFFFFul, false), std::bad_alloc); // rounds past 32 bits
    // used 20 + 0xFFFFFFF0 would wrap a 32-bit sum
    static unsigned char dummy = 0;
    // The wrapped sum would be 4, which fits the 500 already held, so a check on it would let the
    // copy start. Only one source byte exists, so the throw has to come before any copying.
    EXPECT_THROW(b.AddData(&dummy, 0xFFFFFFF0ul), std::bad_alloc);
    EXPECT_EQ(b.GetSize(), 20u);
    EXPECT_EQ(Probe::Capacity(b), capacity);
    Append(b, 1, 'r');
    EXPECT_EQ(b.GetData()[0], 'q');
    EXPECT_EQ(b.GetData()[20], 'r');
}
