/*
 * Checks matrix id lists in their two outside forms, text such as 2,50%1-1-5,50%1-1-7 and archive
 * bytes. Parse keeps the entries in reverse, and ToString reverses them again, so text comes back
 * in its own order. Storing writes the last entry first while loading appends as it reads, so one
 * trip through an archive turns the list around. Entries that have no text form can still sit in
 * an archive and are removed on request.
 */
#include "costdesk/model/MatrixId.h"
#include "platform/archive/archive.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Store(CMatrixIdList& list)
{
    CMemFile file;
    {
        // The archive flushes when it is destroyed, so its scope has to end before the bytes are
        // detached.
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar);
    }
    return file.Detach();
}

CMatrixIdList Load(const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CMatrixIdList list;
    list.Serialize(ar);
    return list;
}

} // namespace

TEST(MatrixIdText, ParseAndPrint)
{
    // A weight of 100 is left out for an id but always printed for a plain number. Parts wrap to
    // 16 bits, so 70000 becomes 70000 - 65536 = 4464, while a number too large for 32 bits is held
    // at 2147483647. A fourth part is dropped, and a leading count has to match the entries.
    struct {
        const char* text;
        const char* back;
        int count;
    } cases[] = {
        {"1-1-92101", "1-1-92101", 1},
        {"50%1-2-3", "50%1-2-3", 1},
        {"100%1-2-3", "1-2-3", 1},
        {" 25 % 1-1-5 ", "25%1-1-5", 1},
        {"12345", "100%12345", 1},
        {"30%77", "30%77", 1},
        {"2,1-1-5,1-1-7", "2,1-1-5,1-1-7", 2},
        {"2,50%1-1-5,50%1-1-7", "2,50%1-1-5,50%1-1-7", 2},
        {"70000-1-5", "4464-1-5", 1},
        {"6553665536", "100%2147483647", 1},
        {"1-2-3-4", "1-2-3", 1},
    };
    for (const auto& c : cases) {
        CMatrixIdList list;
        EXPECT_EQ(list.Parse(c.text), S_OK) << c.text;
        EXPECT_EQ(list.GetCount(), c.count) << c.text;
        EXPECT_EQ(list.ToString(), c.back) << c.text;
    }
    CMatrixIdList two;
    two.Parse("2,1-1-5,1-1-7");
    EXPECT_EQ(two.GetAt(0).Text, "1-1-7");
    EXPECT_EQ(two.GetAt(1).Text, "1-1-5");
    CMatrixIdList plain;
    plain.Parse("12345");
    EXPECT_FALSE(plain.GetAt(0).IsId);
    EXPECT_EQ(plain.GetAt(0).Text, "");
    // A plain number lives in Key alone and has no id text.
    EXPECT_EQ(plain.GetAt(0).Key, 12345);
    CMatrixIdList weighted;
    weighted.Parse("50%1-2-3");
    EXPECT_EQ(weighted.GetAt(0).Weight, 50);
    EXPECT_EQ(weighted.GetAt(0).Text, "1-2-3");
}

TEST(MatrixIdText, Failures)
{
    // Fields are taken from the end, so 2,x,1-1-7 has already added 1-1-7 when x fails, and that
    // entry stays. Wrapped parts must still be above 0: 40000 becomes -25536, 65536 becomes 0 and
    // 98304 becomes -32768, so all three are refused.
    struct {
        const char* text;
        int countAfter;
    } cases[] = {
        {"2,1-1-5,1-1-7,1-1-9", 0}, {"3,1-1-5,1-1-7", 0}, {"2,x,1-1-7", 1}, {"1-0-5", 0}, {"0%1-1-5", 0},
        {"1-1", 0},                 {"1-1-", 0},          {"%1-1-5", 0},    {"5%", 0},    {",1-1-5", 0},
        {"  ", 0},                  {"0", 0},             {"40000-1-5", 0}, {"65536-1-5", 0}, {"1-98304-5", 0},
    };
    for (const auto& c : cases) {
        CMatrixIdList list;
        EXPECT_EQ(list.Parse(c.text), E_FAIL) << c.text;
        EXPECT_EQ(list.GetCount(), c.countAfter) << c.text;
    }
    CMatrixIdList list;
    list.Parse("1-1-5");
    // An empty text is a valid empty list and clears the old entries, unlike the blanks refused
    // above.
    EXPECT_EQ(list.Parse(""), S_OK);
    EXPECT_EQ(list.GetCount(), 0);
}

// The number becomes the last part after 1-1. Zero, negative numbers and 1000000 give an empty
// list, so callers have to check the count.
TEST(MatrixIdText, FromZip)
{
    EXPECT_EQ(CMatrixIdList::FromZip(12345).ToString(), "1-1-12345");
    EXPECT_EQ(CMatrixIdList::FromZip(1).ToString(), "1-1-1");
    EXPECT_EQ(CMatrixIdList::FromZip(0).GetCount(), 0);
    EXPECT_EQ(CMatrixIdList::FromZip(1000000).GetCount(), 0);
    EXPECT_EQ(CMatrixIdList::FromZip(-5).GetCount(), 0);
}

TEST(MatrixIdArchive, NewFormWrittenLastToFirst)
{
    CMatrixIdList list;
    list.Parse("2,50%1-2-3,50%4-5-6"); // list holds [4-5-6, 1-2-3]
    auto bytes = Store(list);
    // An entry takes 18 bytes: four FF bytes where the old form has its key, then the key, the
    // weight, the id flag and the first two parts. For 50%1-2-3 these are 3, 50, 1, 1 and 2.
    std::vector<uint8_t> want = {
        2, 0, 0, 0,                                                          // count
        0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 50, 0, 0, 0, 1, 0, 1, 0, 2, 0,  // 1-2-3 (last entry first)
        0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 50, 0, 0, 0, 1, 0, 4, 0, 5, 0,  // 4-5-6
    };
    EXPECT_EQ(bytes, want);
    CMatrixIdList back = Load(bytes);
    ASSERT_EQ(back.GetCount(), 2);
    // Loading appends in stored order, so the entries come back reversed.
    EXPECT_EQ(back.GetAt(0).Text, "1-2-3");
    EXPECT_EQ(back.GetAt(1).Text, "4-5-6");
    EXPECT_EQ(back.GetAt(0).Weight, 50);
}

TEST(MatrixIdArchive, OldTwoWordFormAndTruncation)
{
    // The old form has only key and weight: C5 67 01 00 is 0x167C5, or 92101, with weight 100. It
    // loads as a plain number, not as an id.
    std::vector<uint8_t> old = {1, 0, 0, 0, 0xC5, 0x67, 0x01, 0x00, 100, 0, 0, 0};
    CMatrixIdList list = Load(old);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.GetAt(0).IsId);
    EXPECT_EQ(list.GetAt(0).Key, 92101);
    EXPECT_EQ(list.ToString(), "100%92101");

    // A count far beyond the data: entries read so far stay, then the archive exception.
    std::vector<uint8_t> truncated = {0xFF, 0xFF, 0xFF, 0x7F, 0xC5, 0x67, 0x01, 0x00, 100, 0, 0, 0, 1, 2};
    // The count announces 2147483647 entries, but after the first only two bytes are left, too few
    // for the next 32-bit value.
    CMemFile file(truncated.data(), static_cast<UINT>(truncated.size()));
    CArchive ar(&file, CArchive::load);
    CMatrixIdList partial;
    EXPECT_THROW(partial.Serialize(ar), CArchiveException);
    EXPECT_EQ(partial.GetCount(), 1);
}

// Entries an archive can hold but no text can carry are told apart from those that round-trip.
TEST(MatrixIdArchive, EntriesWithoutATextForm)
{
    // Text needs a key above 0 and a weight other than 0, though -20 is allowed. An id also needs
    // both parts above 0, while a plain number ignores them. The part -25536 is what 40000 becomes
    // in 16 bits, which Parse refuses too.
    struct Case {
        int32_t key, weight;
        bool isId;
        int16_t part1, part2;
        bool hasText;
    } cases[] = {
        {5, 100, true, 1, 1, true},       {5, 50, true, 32767, 2, true},   {5, -20, true, 1, 1, true},
        {92101, 100, false, 0, 0, true},  {5, 100, true, -25536, 1, false}, {5, 100, true, 1, -1, false},
        {5, 100, true, 0, 1, false},      {0, 100, true, 1, 1, false},      {5, 0, true, 1, 1, false},
        {0, 100, false, 0, 0, false},     {-7, 100, false, 0, 0, false},    {-5, 100, true, 1, 1, false},
    };
    CMatrixIdList list;
    int kept = 0;
    for (const auto& c : cases) {
        CMatrixId id;
        id.Key = c.key;
        id.Weight = c.weight;
        id.IsId = c.isId;
        id.Part1 = c.part1;
        id.Part2 = c.part2;
        EXPECT_EQ(id.HasTextForm(), c.hasText) << id.ToString();
        list.Add(id);
        kept += c.hasText;
    }
    // Four of the twelve entries have a text form, so eight are removed.
    EXPECT_EQ(list.RemoveEntriesWithoutTextForm(), static_cast<int>(std::size(cases)) - kept);
    ASSERT_EQ(list.GetCount(), kept);
    CMatrixIdList again;
    ASSERT_EQ(again.Parse(list.ToString()), S_OK) << list.ToString();
    EXPECT_TRUE(again.SameAs(list)) << list.ToString();
}

// A long list text is cut into its fields once; each entry still lands in the reversed order.
TEST(MatrixIdText, LongListsParse)
{
    // Stays below 32768, so that each first part fits its 16 bits without wrapping.
    const int count = 20000;
    std::string text = std::to_string(count);
    for (int i = count; i >= 1; --i) text += "," + std::to_string(i) + "-1-5";
    CMatrixIdList list;
    ASSERT_EQ(list.Parse(text), S_OK);
    ASSERT_EQ(list.GetCount(), count);
    // The text counts down from 20000 to 1, so after the reversal entry 0 holds 1 and the last
    // entry 20000.
    EXPECT_EQ(list.GetAt(0).Part1, 1);
    EXPECT_EQ(list.GetAt(count - 1).Part1, static_cast<int16_t>(count));
    EXPECT_EQ(list.ToString(), text);
}
