#include "libs/bookindex/SearchMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Values that tell their place, so that a move that drops or shifts any is seen.
uint32_t ValueAt(size_t i) { return static_cast<uint32_t>(i * 2654435761u + 17); }

// Arrays keep their values as they grow: inside the arena, out of it past its largest block
// (into a mapping of their own, then remapped), and without an arena.
TEST(SearchMemory, ArraysKeepTheirValuesAsTheyGrowInAndOutOfTheArena)
{
    struct Case {
        const char* name;
        bool arena;
        size_t count;
    };
    const Case cases[] = {
        {"small, in the arena", true, 1000},
        {"past the arena's largest block", true, SearchArena::kLargestBlock / sizeof(uint32_t) * 3 + 5},
        {"without an arena", false, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchArena arena;
        ArenaVector<uint32_t> values(c.arena ? &arena : nullptr);
        // Another array grows between, so that blocks are not simply extended.
        ArenaVector<uint64_t> other(c.arena ? &arena : nullptr);
        for (size_t i = 0; i < c.count; ++i) {
            values.push_back(ValueAt(i));
            if (i % 7 == 0) other.push_back(i);
        }
        ASSERT_EQ(values.size(), c.count);
        size_t wrong = 0;
        for (size_t i = 0; i < c.count; ++i) wrong += values[i] != ValueAt(i);
        EXPECT_EQ(wrong, 0u);
        for (size_t i = 0; i < other.size(); ++i) wrong += other[i] != i * 7;
        EXPECT_EQ(wrong, 0u);
        values.Release();
        EXPECT_TRUE(values.empty());
        values.resize(3, 9u);
        EXPECT_EQ(values[2], 9u);
    }
}

// A zeroed table is all zero even when the arena has given-back blocks that were written,
// of every size up to the largest, and beyond it.
TEST(SearchMemory, ZeroedTablesAreZeroAfterWrittenBlocksWereGivenBack)
{
    const size_t counts[] = {16, 5000, 300000, SearchArena::kLargestBlock / sizeof(uint32_t) + 1};
    SearchArena arena;
    for (size_t count : counts) {
        SCOPED_TRACE(count);
        {
            ArenaVector<uint32_t> dirty(&arena);
            dirty.assign(count, 0xA5A5A5A5u);
        } // given back, written
        ArenaVector<uint32_t> table(&arena);
        table.AssignZeroed(count);
        ASSERT_EQ(table.size(), count);
        size_t nonZero = 0;
        for (size_t i = 0; i < count; ++i) nonZero += table[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        table[count - 1] = 1;
        table.AssignZeroed(count); // again, over its own written block
        EXPECT_EQ(table[count - 1], 0u);
    }
}

// Given-back blocks are handed out again for requests they hold, never for larger ones; the
// arena refuses what it cannot hold, and arrays and containers then take memory elsewhere.
TEST(SearchMemory, GivenBackBlocksAreReusedOnlyWhereTheyFit)
{
    SearchArena arena;
    void* const a = arena.Take(5000);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(arena.Holds(a));
    std::memset(a, 1, 5000);
    arena.Give(a, 5000);
    void* const larger = arena.Take(6000);
    EXPECT_NE(larger, a);
    EXPECT_EQ(arena.Take(4500), a); // of the same class, and a holds it
    arena.Give(a, 5000);
    EXPECT_EQ(arena.Take(100), a); // a class above the request's

    EXPECT_EQ(arena.Take(SearchArena::kLargestBlock + 1), nullptr);
    // Filled up: the largest blocks, then ever smaller ones.
    size_t taken = 0;
    for (size_t size = SearchArena::kLargestBlock; size >= 64; size /= 2)
        while (arena.Take(size) != nullptr) taken += size;
    EXPECT_GT(taken, SearchArena::kReserved - SearchArena::kLargestBlock);
    EXPECT_LE(taken, SearchArena::kReserved);
    EXPECT_EQ(arena.Take(64), nullptr);

    std::pmr::vector<uint32_t> list(&arena);
    list.assign(100000, 7u);
    EXPECT_FALSE(arena.Holds(list.data()));
    ArenaVector<uint32_t> values(&arena);
    for (uint32_t i = 0; i < 100000; ++i) values.push_back(i);
    EXPECT_FALSE(arena.Holds(values.data()));
    EXPECT_EQ(values[99999], 99999u);
    values.AssignZeroed(100);
    EXPECT_EQ(values[99], 0u);
}

} // namespace
