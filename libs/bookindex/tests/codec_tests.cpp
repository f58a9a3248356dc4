/*
 * Tests the byte format of keyword index lines in both directions. The encoders for packed
 * decimals, big-endian numbers and page items are checked against literal hex, then whole lines go
 * through EncodeLine, which assembles them from IndexLineCodec's encoders, and Decode, which hands
 * them to its reader. Further cases cover input the encoders must refuse, damaged lines the reader
 * must refuse, and random lines that must decode to what was encoded. The literal hex matters
 * because a round trip alone would still pass if writer and reader changed the format together.
 */
#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <random>

using bookindex_test::Hex;

using bookindex_test::BufferBytes;

namespace {

// Assembles one line as the writer does: tail first, then keyword, then prefix.
std::string EncodeLine(const std::string& keyword, char kind, const IdPageTable& ids, uint32_t userValue,
                       const std::map<uint32_t, uint32_t>& ordinalOffsets = {})
{
    const bool word = kind == '2';
    CGrowableBuffer tail, key, prefix;
    // The tail must be complete before the keyword is scrambled, because ScrambleKeyword takes the
    // tail's bytes as input.
    IndexLineCodec::EncodeIdRecords(ids, word, ordinalOffsets, tail);
    std::string k = keyword + '\x01' + kind;
    // Not an ASSERT, because gtest's fatal assertions need a function returning void; after a
    // refusal the test fails but a line is still returned.
    EXPECT_TRUE(IndexLineCodec::ScrambleKeyword(k, key, tail.GetData(), tail.GetSize()));
    IndexLineCodec::EncodeLinePrefix(userValue, kind == '0', word, prefix);
    return BufferBytes(prefix) + BufferBytes(key) + BufferBytes(tail) + "\r\n";
}

DecodedIndexLine Decode(const std::string& line)
{
    DecodedIndexLine out;
    // The third argument is the offset of the line's last byte, its LF, not the length: 22 for a
    // 23-byte line.
    IndexLineCodec::ReadLine(reinterpret_cast<const uint8_t*>(line.data()), 0,
                             static_cast<uint32_t>(line.size() - 1), out);
    return out;
}

TEST(IndexLineCodec, PackedDecimal)
{
    struct Case {
        uint64_t value;
        int width;
        const char* hex;
    };
    // Two digits go into a byte with the lower digit in the high nibble, padded with zeros on the
    // left: 1234 in 3 bytes is 00 12 34, stored as 00 21 43.
    const Case cases[] = {
        {1234, 3, "00 21 43"}, {7, 4, "00 00 00 70"}, {999999, 3, "99 99 99"},
        {0, 5, "00 00 00 00 00"}, {4294967295u, 5, "24 49 69 27 59"}, {10, 1, "01"},
    };
    for (const auto& c : cases) {
        CGrowableBuffer out;
        ASSERT_TRUE(IndexLineCodec::PutPackedDecimal(c.value, c.width, out)) << c.value;
        EXPECT_EQ(Hex(BufferBytes(out)), c.hex) << c.value;
        // Starts at 1 so that the zero case passes only if the reader overwrites the value.
        uint64_t back = 1;
        IndexLineCodec::GetPackedDecimal(back, c.width, 0, out.GetData());
        EXPECT_EQ(back, c.value);
    }
    CGrowableBuffer out;
    // Three bytes hold six digits, so 999999 is the largest value that fits; a refusal must append
    // nothing.
    EXPECT_FALSE(IndexLineCodec::PutPackedDecimal(1000000, 3, out));
    EXPECT_FALSE(IndexLineCodec::PutPackedDecimal(1, 0, out));
    EXPECT_EQ(out.GetSize(), 0u);
    uint64_t v = 5;
    IndexLineCodec::GetPackedDecimal(v, 0, 0, nullptr);
    EXPECT_EQ(v, 0u);

    // The word-line target reader agrees with the general one on any five bytes, nibbles above
    // 9 and values past 32 bits (clamped) among them.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        uint8_t bytes[5];
        for (uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            // The first 10000 rounds use arbitrary bytes, the rest only nibbles 0 to 9, so both
            // malformed and proper decimals are compared. The fixed seed gives the same bytes on
            // each run.
            b = static_cast<uint8_t>(i < 10000 ? state >> 24 : ((state >> 24) % 10) << 4 | (state >> 16) % 10);
        }
        EXPECT_EQ(IndexLineCodec::TargetOffsetAt(bytes), IndexLineCodec::GetPackedDecimal32(5, 0, bytes));
    }
    const uint8_t largest[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(IndexLineCodec::TargetOffsetAt(largest), 0xFFFFFFFFu);
}

TEST(IndexLineCodec, BigEndian)
{
    CGrowableBuffer out;
    IndexLineCodec::PutBigEndian(0x01020304, 4, out);
    IndexLineCodec::PutBigEndian(0x0A0B, 2, out);
    IndexLineCodec::PutBigEndian(0x77, 0, out);
    EXPECT_EQ(Hex(BufferBytes(out)), "01 02 03 04 0A 0B");
    uint32_t v = 0;
    // Offset comes before width here, while GetPackedDecimal takes the width first: two bytes from
    // offset 4 are 0A 0B.
    IndexLineCodec::GetBigEndian(out.GetData(), 4, 2, v);
    EXPECT_EQ(v, 0x0A0Bu);
    IndexLineCodec::GetBigEndian(out.GetData(), 0, 0, v);
    EXPECT_EQ(v, 0u);
}

TEST(IndexLineCodec, PageItems)
{
    struct Case {
        std::set<uint32_t> pages;
        uint32_t count;
        const char* hex;
    };
    // An item is a mark byte and a three-byte packed page: 80 opens a run, 40 closes it, 00 is a
    // single page. Pages 3, 4, 5, 9 give 80 with 3, 40 with 5 and 00 with 9, so a run costs two
    // items whatever its length.
    const Case cases[] = {
        {{3, 4, 5, 9}, 3, "80 00 00 30 40 00 00 50 00 00 00 90"},
        {{3, 4}, 2, "80 00 00 30 40 00 00 40"},
        {{6}, 1, "00 00 00 60"},
        {{1, 3, 5}, 3, "00 00 00 10 00 00 00 30 00 00 00 50"},
    };
    for (const auto& c : cases) {
        CGrowableBuffer out;
        EXPECT_EQ(IndexLineCodec::EncodePageItems(c.pages, out), c.count);
        EXPECT_EQ(IndexLineCodec::CountPageItems(c.pages), c.count);
        EXPECT_EQ(Hex(BufferBytes(out)), c.hex);
        PageMap back;
        EXPECT_EQ(IndexLineCodec::ReadPageItems(out.GetData(), 0, out.GetSize(), c.count, back), out.GetSize());
        // Expanding the runs gives the pages again.
        std::set<uint32_t> expanded;
        for (auto it = back.begin(); it != back.end(); ++it) {
            if (it->second == 0) expanded.insert(it->first);
            if (it->second == 1) {
                // The map is ordered by page and holds just the ends of a run, so the entry after
                // a start (1) is its end (-1). End entries need no branch of their own, as this
                // loop inserts them.
                auto end = std::next(it);
                for (uint32_t p = it->first; p <= end->first; ++p) expanded.insert(p);
            }
        }
        EXPECT_EQ(expanded, c.pages);
    }
}

TEST(IndexLineCodec, BookmarkLineIs23Bytes)
{
    const std::string line = EncodeLine("abcd", '1', {{42, {7}}}, 0);
    // Eight bytes up to and including the keyword length, four of keyword, one of page item count,
    // four of packed id, four for the page item and two for CR LF make 23.
    ASSERT_EQ(line.size(), 23u);
    EXPECT_EQ(Hex(line.substr(0, 8)), "00 00 00 00 00 00 00 04");
    EXPECT_NE(line.substr(8, 4), "abcd"); // stored scrambled
    EXPECT_EQ(Hex(line.substr(12)), "01 00 00 00 24 00 00 00 70 0D 0A");
    const DecodedIndexLine d = Decode(line);
    EXPECT_EQ(d.keyword, "abcd");
    EXPECT_FALSE(d.wordLine);
    EXPECT_FALSE(d.skuLine);
    EXPECT_EQ(d.userValue, 0u);
    ASSERT_EQ(d.ids.size(), 1u);
    EXPECT_EQ(d.ids[0].id, 42u);
    EXPECT_EQ(d.ids[0].pages, (PageMap{{7, 0}}));
}

TEST(IndexLineCodec, WordLineTail)
{
    // On a word line the pages under id 0 are target ordinals; the map turns ordinal 1 into offset
    // 1234, which is what the tail stores, in five packed bytes.
    const std::string line = EncodeLine("board", '2', {{0, {1}}}, 77, {{1, 1234}});
    EXPECT_EQ(static_cast<uint8_t>(line[0]), 0x80);
    EXPECT_EQ(Hex(line.substr(1, 5)), "00 00 00 00 00"); // no user value on word lines
    EXPECT_EQ(Hex(line.substr(line.size() - 7)), "00 00 00 21 43 0D 0A");
    const DecodedIndexLine d = Decode(line);
    EXPECT_TRUE(d.wordLine);
    EXPECT_EQ(d.keyword, "board");
    EXPECT_EQ(d.targets, (std::set<uint32_t>{1234}));
}

TEST(IndexLineCodec, SkuLineAndUserValue)
{
    // The literal is split because a hex escape takes all the hex digits that follow: "\x02b"
    // would be the single character 0x2B. The 0x02 reads back as a colon.
    const DecodedIndexLine d = Decode(EncodeLine("a\x02" "b", '0', {{5, {1}}, {6, {2, 3}}}, 4294967295u));
    EXPECT_TRUE(d.skuLine);
    EXPECT_EQ(d.keyword, "a:b");
    EXPECT_EQ(d.userValue, 4294967295u);
    ASSERT_EQ(d.ids.size(), 2u);
    EXPECT_TRUE(d.ids[1].sku);
    EXPECT_EQ(d.ids[1].pages, (PageMap{{2, 1}, {3, -1}}));
}

TEST(IndexLineCodec, RefusesWhatTheFormatCannotHold)
{
    CGrowableBuffer out;
    const uint8_t tail[] = {1, 2, 3};
    // With 0x01 and the kind digit this makes 500 bytes, one more than the longest accepted, which
    // is 497 + 2 = 499 below.
    EXPECT_FALSE(IndexLineCodec::ScrambleKeyword(std::string(498, 'x') + "\x01" "1", out, tail, 3));
    EXPECT_FALSE(IndexLineCodec::ScrambleKeyword(std::string("a\rb") + "\x01" "1", out, tail, 3));
    EXPECT_FALSE(IndexLineCodec::ScrambleKeyword("\x01" "1", out, tail, 3));
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_TRUE(IndexLineCodec::ScrambleKeyword(std::string(497, 'x') + "\x01" "1", out, tail, 3));

    std::set<uint32_t> pages;
    // The gaps keep pages from joining into runs, so 256 pages need 256 items, one more than the
    // count byte can hold.
    for (uint32_t p = 0; p < 512; p += 2) pages.insert(p); // 256 single pages
    try {
        IndexLineCodec::EncodeIdRecords({{1, pages}}, false, {}, out);
        ADD_FAILURE() << "256 page items encoded";
    } catch (const CIndexException& e) {
        EXPECT_EQ(e.Code(), E_INVALIDARG);
    }
}

TEST(IndexLineCodec, MalformedLinesAreRefused)
{
    const std::string good = EncodeLine("pipe", '1', {{7, {3, 4, 5}}, {9, {12}}}, 0);
    ASSERT_NO_THROW(Decode(good));
    ASSERT_TRUE(IndexLineCodec::IsWellFormedLine(reinterpret_cast<const uint8_t*>(good.data()), 0,
                                                 static_cast<uint32_t>(good.size() - 1)));
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // With a four-letter keyword, byte 7 is the low byte of its length, byte 12 the first id's
    // item count and byte 17 its first page mark. A count of 0xFF claims 255 * 4 = 1020 bytes of
    // items. Changing the keyword's length moves the last two offsets.
    const Damage damages[] = {
        {"keyword length past the line", 7, 0xF0},
        {"page mark not 00, 80, 40", 17, 0x11},
        {"count past the line", 12, 0xFF},
    };
    for (const auto& d : damages) {
        std::string bad = good;
        bad[d.at] = static_cast<char>(d.value);
        const auto* bytes = reinterpret_cast<const uint8_t*>(bad.data());
        EXPECT_FALSE(IndexLineCodec::IsWellFormedLine(bytes, 0, static_cast<uint32_t>(bad.size() - 1))) << d.what;
        try {
            Decode(bad);
            ADD_FAILURE() << d.what;
        } catch (const CIndexException& e) {
            EXPECT_EQ(e.Code(), E_ABORT) << d.what;
        }
    }
}

// Random keywords, ids and pages: no line holds CR LF before its end, and every line
// decodes back to what was written.
TEST(IndexLineCodec, RandomLinesRoundTripWithoutInnerCrLf)
{
    std::mt19937 rng(20261213);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    for (int round = 0; round < 3000; ++round) {
        // Lengths 13 and 10 put 0x0D and 0x0A into the stored length; 497 is the longest keyword
        // the codec accepts.
        uint32_t length = round % 7 == 0 ? 13 : round % 11 == 0 ? 10 : pick(1, round % 50 == 0 ? 497 : 40);
        std::string keyword;
        while (keyword.size() < length) {
            const auto c = static_cast<char>(pick(0, 255));
            if (c != '\r' && c != '\n') keyword += c;
        }
        const bool word = round % 5 == 0;
        IdPageTable ids;
        std::map<uint32_t, uint32_t> offsets;
        if (word) {
            const uint32_t targets = pick(1, 12);
            for (uint32_t t = 1; t <= targets; ++t) {
                ids[0].insert(t);
                offsets[t] = pick(0, 0xFFFFFFFFu);
            }
        } else {
            const uint32_t idCount = pick(1, 4);
            for (uint32_t i = 0; i < idCount; ++i) {
                // A repeated id returns the same set, so its pages are merged; even four draws of
                // 30 items stay below the 255 limit.
                auto& pages = ids[pick(1, 99999999)];
                // Counts of 10 and 13 put the bytes 0x0A and 0x0D into the line.
                const uint32_t items = round % 3 == 0 ? 10 : round % 3 == 1 ? 13 : pick(1, 30);
                uint32_t page = pick(0, 1000);
                for (uint32_t k = 0; k < items && page <= 999999; ++k) {
                    pages.insert(page);
                    // A step of at least 2 keeps the pages of one draw apart, so each is an item
                    // of its own and the count byte is the intended 10 or 13.
                    page += 2 + pick(0, 3);
                }
            }
        }
        const char kind = word ? '2' : (round % 2 ? '0' : '1');
        const uint32_t user = pick(0, 0xFFFFFFFFu);
        const std::string line = EncodeLine(keyword, kind, ids, user, offsets);
        ASSERT_EQ(line.find("\r\n"), line.size() - 2) << "round " << round;

        const DecodedIndexLine d = Decode(line);
        std::string expected = keyword;
        for (char& c : expected)
            if (c == '\x02') c = ':';
        ASSERT_EQ(d.keyword, expected) << "round " << round;
        EXPECT_EQ(d.wordLine, word);
        if (word) {
            std::set<uint32_t> targets;
            for (const auto& [o, off] : offsets) targets.insert(off);
            // Equal offsets collapse in this set just as they do in the decoder's.
            EXPECT_EQ(d.targets, targets);
            continue;
        }
        EXPECT_EQ(d.userValue, user);
        EXPECT_EQ(d.skuLine, kind == '0');
        ASSERT_EQ(d.ids.size(), ids.size());
        size_t i = 0;
        for (const auto& [id, pages] : ids) {
            EXPECT_EQ(d.ids[i].id, id);
            EXPECT_EQ(d.ids[i].pages.size(), IndexLineCodec::CountPageItems(pages));
            for (const auto& [page, mark] : d.ids[i].pages) {
                // Merged draws can contain neighbouring pages, which come back as run ends only,
                // so this checks membership and the item count above checks completeness.
                EXPECT_TRUE(pages.count(page));
                (void)mark;
            }
            ++i;
        }
    }
}

} // namespace
