/*
 * Checks which metafile blocks and records are accepted, and how a costbook title is looked up,
 * using byte blocks built in memory. The builders nest: Dib makes a bitmap, StretchDib or Record
 * wraps it in a record, and MetafileBits adds the standard header and the end record, so a case
 * can damage one field and keep the sizes around it consistent. The title test installs
 * FakeLocator, counts its calls to tell cache hits from disk searches, and puts the previous
 * locator back at the end.
 */
#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/Metafile.h"
#include "platform/base/base.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>

namespace {

// A placeable header with box (0,0)-(1440,720) at 1440 units per inch, then a minimal metafile
// (header and the end record) of sizeWords words as its header states.
std::vector<uint8_t> PlaceableBlock(uint32_t statedWords = 12)
{
    // The block is 46 bytes: 22 of placeable header, 18 of metafile header and 6 of end record.
    // The last two make 24 bytes, or 12 words, so the default of statedWords is the true size.
    std::vector<uint8_t> b;
    platform::AppendLE32(b, kPlaceableMetafileKey);
    platform::AppendLE16(b, 0);
    for (uint16_t v : {0, 0, 1440, 720}) platform::AppendLE16(b, v);
    platform::AppendLE16(b, 1440);
    platform::AppendLE32(b, 0);
    // The checksum word stays 0, and CopiesTheMetafileAndHeader still expects a metafile from this
    // block.
    platform::AppendLE16(b, 0);
    platform::AppendLE16(b, 1);      // in memory
    platform::AppendLE16(b, 9);      // header words
    platform::AppendLE16(b, 0x0300); // version
    platform::AppendLE32(b, statedWords);
    platform::AppendLE16(b, 0);
    // The largest record in words; the end record is the one record here and has 3.
    platform::AppendLE32(b, 3);
    platform::AppendLE16(b, 0);
    platform::AppendLE32(b, 3); // end record: size 3 words, function 0
    platform::AppendLE16(b, 0);
    return b;
}

} // namespace

TEST(Metafile, RecognisesPlaceableBlocks)
{
    auto block = PlaceableBlock();
    EXPECT_EQ(block[0], 0xD7);
    EXPECT_TRUE(IsPlaceableMetafile(block.data(), block.size()));
    // The array is 24 bytes, longer than the 22-byte placeable header, so the refusal comes from
    // the key and not from the length.
    const uint8_t jpeg[24] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_FALSE(IsPlaceableMetafile(jpeg, sizeof jpeg));
    // One byte short of the placeable header, with a valid key in front.
    EXPECT_FALSE(IsPlaceableMetafile(block.data(), 21));
    EXPECT_FALSE(IsPlaceableMetafile(nullptr, 100));
}

TEST(Metafile, CopiesTheMetafileAndHeader)
{
    auto block = PlaceableBlock();
    PlaceableMetafileHeader header;
    HMETAFILE mf = MetafileFromPlaceable(block.data(), block.size(), &header);
    ASSERT_TRUE(mf);
    EXPECT_EQ(mf->GetBits().size(), 24u);
    // The copy starts behind the 22-byte placeable header, so the box and the units are found in
    // header alone.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 22, block.end()), mf->GetBits());
    // One inch by half an inch.
    EXPECT_DOUBLE_EQ(double(header.right - header.left) / header.inch, 1.0);
    EXPECT_DOUBLE_EQ(double(header.bottom - header.top) / header.inch, 0.5);
}

TEST(Metafile, RefusesShortOrLyingBlocksWithoutTouchingTheHeader)
{
    auto full = PlaceableBlock();
    // The block holds 12 words. Stating 13 is one too many, 0x7FFFFFFF overflows a signed 32-bit
    // byte count when doubled, and 4 is below the 9 words of the header itself. The cut at 30
    // bytes leaves 8 of the 18 header bytes behind the placeable part.
    struct Case {
        std::vector<uint8_t> block;
        const char* why;
    } cases[] = {
        {PlaceableBlock(13), "states one word more than the block holds"},
        {PlaceableBlock(0x7FFFFFFF), "states a huge size"},
        {PlaceableBlock(4), "states less than its own header"},
        {std::vector<uint8_t>(full.begin(), full.begin() + 30), "cut inside the header"},
    };
    for (auto& c : cases) {
        PlaceableMetafileHeader header;
        // A marker that differs from the 1440 in the blocks, so a header written before the
        // refusal shows up in the check below.
        header.inch = 77;
        EXPECT_FALSE(MetafileFromPlaceable(c.block.data(), c.block.size(), &header)) << c.why;
        EXPECT_EQ(header.inch, 77) << c.why;
    }
    auto badVersion = PlaceableBlock();
    // Offset 26 is the low byte of the version: 22 bytes of placeable header, then 2 for the type
    // and 2 for the header size. The version becomes 0x0307.
    badVersion[26] = 0x07;
    EXPECT_FALSE(MetafileFromPlaceable(badVersion.data(), badVersion.size(), nullptr));
}

namespace {

void AppendWords(std::vector<uint8_t>& out, std::initializer_list<int> words)
{
    // The cast keeps the low 16 bits, so a negative value becomes its two's complement word: -1 is
    // written as 0xFFFF.
    for (int w : words) platform::AppendLE16(out, static_cast<uint16_t>(w));
}

// A record of the function with the parameter bytes.
std::vector<uint8_t> Record(uint16_t function, const std::vector<uint8_t>& parameters)
{
    std::vector<uint8_t> r;
    // The size counts words and includes the record's own 3, two of size and one of function. A
    // rectangle with 8 parameter bytes gives 3 + 4 = 7. The parameters need an even byte count, as
    // an odd byte would be written but not counted.
    platform::AppendLE32(r, static_cast<uint32_t>(3 + parameters.size() / 2));
    platform::AppendLE16(r, function);
    r.insert(r.end(), parameters.begin(), parameters.end());
    return r;
}

// Describes a bitmap by header fields that need not agree with the bytes behind them; colorTable
// and pixelBytes set how much is really written. The defaults give a 2x2 bitmap at 1 bit: 40
// header bytes, 2 colours of 4 bytes and 2 rows of 4 bytes, 56 in all.
struct DibSpec {
    uint32_t headerSize = 40;
    int32_t width = 2, height = 2;
    uint16_t bitCount = 1;
    uint32_t compression = 0, colorsUsed = 0;
    int colorTable = -1; // entries written; -1: as many as the bit count needs
    int pixelBytes = -1; // -1: as many as the rows need
};

std::vector<uint8_t> Dib(const DibSpec& d)
{
    std::vector<uint8_t> b;
    platform::AppendLE32(b, d.headerSize);
    // The 12-byte core header has 16-bit width and height; other sizes get the 32-bit fields of
    // the 40-byte header. Those 40 bytes are written even when headerSize states 2 or 39, so there
    // just the stated size is off, while 108 is padded with zeros to its full length.
    if (d.headerSize == 12) {
        AppendWords(b, {d.width, d.height, 1, d.bitCount});
    } else {
        platform::AppendLE32(b, static_cast<uint32_t>(d.width));
        platform::AppendLE32(b, static_cast<uint32_t>(d.height));
        AppendWords(b, {1, d.bitCount});
        for (uint32_t v : {d.compression, 0u, 0u, 0u, d.colorsUsed, 0u}) platform::AppendLE32(b, v);
        while (b.size() < d.headerSize) b.push_back(0);
    }
    // An explicit count wins, then colorsUsed, then a full palette for up to 8 bits; deeper
    // bitmaps get no table. At 8 bits the palette has 256 entries, so a colorTable of 255 is one
    // entry short.
    const int entries = d.colorTable >= 0 ? d.colorTable
                        : d.colorsUsed     ? static_cast<int>(d.colorsUsed)
                        : d.bitCount <= 8  ? 1 << d.bitCount
                                           : 0;
    // Colours take 3 bytes behind a core header and 4 behind the others.
    b.insert(b.end(), static_cast<size_t>(entries) * (d.headerSize == 12 ? 3 : 4), 0x55);
    // Rows are padded to 4 bytes: 2 pixels at 24 bits are 48 bits, (48 + 31) / 32 = 2, so 8 bytes.
    const int rowBytes = (std::abs(d.width) * d.bitCount + 31) / 32 * 4;
    // The height's absolute value is taken only when pixelBytes is negative. The case with
    // INT32_MIN has to set pixelBytes, because that absolute value does not fit an int.
    const int pixels = d.pixelBytes >= 0 ? d.pixelBytes : rowBytes * std::abs(d.height);
    b.insert(b.end(), static_cast<size_t>(pixels), 0xA5);
    return b;
}

// The parameters of a StretchDIB to (0, 0, 100, 100) from the whole bitmap, then the bitmap.
std::vector<uint8_t> StretchDib(const std::vector<uint8_t>& dib)
{
    std::vector<uint8_t> p;
    // Eleven words, in the reverse order of the drawing call's arguments: SRCCOPY (0x00CC0020) low
    // word first, the colour usage, the source size and origin, then the target size and origin.
    // The bitmap starts behind these 22 bytes.
    AppendWords(p, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0});
    p.insert(p.end(), dib.begin(), dib.end());
    return Record(0x0F43, p);
}

// A standard metafile (header and records, then the end record) as CheckMetafileRecords takes it.
std::vector<uint8_t> MetafileBits(const std::vector<std::vector<uint8_t>>& records, bool endRecord = true)
{
    std::vector<uint8_t> body;
    for (const auto& r : records) body.insert(body.end(), r.begin(), r.end());
    if (endRecord) AppendWords(body, {3, 0, 0});
    std::vector<uint8_t> bits;
    AppendWords(bits, {1, 9, 0x0300});
    // The 18 header bytes count too: an end record alone gives (18 + 6) / 2 = 12 words.
    platform::AppendLE32(bits, static_cast<uint32_t>((18 + body.size()) / 2));
    AppendWords(bits, {0});
    // The largest-record field stays 0, so the size that CheckMetafileRecords reports has to come
    // from walking the records.
    platform::AppendLE32(bits, 0);
    AppendWords(bits, {0});
    bits.insert(bits.end(), body.begin(), body.end());
    return bits;
}

} // namespace

TEST(Metafile, RecordsAndTheirBitmapsMustFitBeforeAPlayerSeesThem)
{
    std::vector<uint8_t> withoutBitmap; // a DIBBitBlt of 9 parameter words carries none
    // The raster operation 0x00000042 is BLACKNESS, which needs no source.
    AppendWords(withoutBitmap, {0x0042, 0x0000, 0, 0, 0, 0, 10, 10, 0});
    std::vector<uint8_t> setDibits;      // SetDIBitsToDevice of 2 scans from scan 0
    AppendWords(setDibits, {0, 2, 0, 0, 0, 2, 2, 0, 0});
    // Takes the parameters by value, so the arrays passed in stay without a bitmap.
    auto withDib = [](std::vector<uint8_t> p, const std::vector<uint8_t>& dib) {
        p.insert(p.end(), dib.begin(), dib.end());
        return p;
    };
    std::vector<uint8_t> brush;
    // Style 5 is BS_DIBPATTERN, then comes the colour usage; the bitmap follows these 2 words.
    AppendWords(brush, {5, 0});
    std::vector<uint8_t> stretchBlt;
    // The target width of -1 mirrors the picture and must be accepted, unlike a zero width in the
    // bitmap itself.
    AppendWords(stretchBlt, {0x0020, 0x00CC, 2, 2, 0, 0, 100, -1, 0, 0});
    std::vector<uint8_t> tallScanCount = setDibits;
    // Byte 2 is the low byte of the second word, the scan count.
    tallScanCount[2] = 200; // 200 scans of the 2x2 bitmap's rows

    // The 16-bit case has 20 bytes behind its header: three 4-byte masks and 2 rows of 4 bytes.
    // Run-length data has no fixed size, so 4 bytes pass for a 2x2 bitmap, but not for 65535 by
    // 65535, which decodes to about 4.3 GB. The colour count 0x7FFFFFFF times 4 does not fit 32
    // bits, so the table size must not be computed in that width. A record of 0 words would keep a
    // walk on the same spot for ever.
    struct Case {
        const char* what;
        std::vector<uint8_t> bits;
        bool sound;
    } cases[] = {
        {"no records", MetafileBits({}, false), true},
        {"a rectangle", MetafileBits({Record(0x041B, {0, 0, 10, 0, 10, 0, 0, 0})}), true},
        {"1-bit bitmap", MetafileBits({StretchDib(Dib({}))}), true},
        {"32-bit bitmap, rows from the top", MetafileBits({StretchDib(Dib({.height = -2, .bitCount = 32}))}), true},
        {"24-bit bitmap with an optional colour table",
         MetafileBits({StretchDib(Dib({.bitCount = 24, .colorsUsed = 3}))}), true},
        {"8-bit runs", MetafileBits({StretchDib(Dib({.bitCount = 8, .compression = 1, .pixelBytes = 4}))}), true},
        {"16-bit colour masks", MetafileBits({StretchDib(Dib({.bitCount = 16, .compression = 3, .pixelBytes = 20}))}),
         true},
        {"core header", MetafileBits({StretchDib(Dib({.headerSize = 12, .bitCount = 4}))}), true},
        {"larger header", MetafileBits({StretchDib(Dib({.headerSize = 108, .bitCount = 24}))}), true},
        {"blit without bitmap", MetafileBits({Record(0x0940, withoutBitmap)}), true},
        {"blit with a negative width", MetafileBits({Record(0x0B41, withDib(stretchBlt, Dib({})))}), true},
        {"pattern brush", MetafileBits({Record(0x0142, withDib(brush, Dib({.bitCount = 4})))}), true},
        {"set bits to the device", MetafileBits({Record(0x0D33, withDib(setDibits, Dib({})))}), true},

        {"header size 2", MetafileBits({StretchDib(Dib({.headerSize = 2}))}), false},
        {"header size 39", MetafileBits({StretchDib(Dib({.headerSize = 39}))}), false},
        {"header past the record", MetafileBits({StretchDib(Dib({.headerSize = 400, .pixelBytes = 0}))}), false},
        {"no bitmap at all", MetafileBits({StretchDib({})}), false},
        {"width 0", MetafileBits({StretchDib(Dib({.width = 0}))}), false},
        {"height 0", MetafileBits({StretchDib(Dib({.height = 0}))}), false},
        {"width past 16 bits", MetafileBits({StretchDib(Dib({.width = 70000, .pixelBytes = 0}))}), false},
        {"lowest height", MetafileBits({StretchDib(Dib({.height = INT32_MIN, .pixelBytes = 0}))}), false},
        {"3 bits per pixel", MetafileBits({StretchDib(Dib({.bitCount = 3, .pixelBytes = 8}))}), false},
        {"8-bit runs of a 24-bit bitmap", MetafileBits({StretchDib(Dib({.bitCount = 24, .compression = 1}))}), false},
        {"JPEG compression", MetafileBits({StretchDib(Dib({.bitCount = 24, .compression = 4}))}), false},
        {"3 colours at 1 bit", MetafileBits({StretchDib(Dib({.colorsUsed = 3}))}), false},
        {"colour table cut short", MetafileBits({StretchDib(Dib({.bitCount = 8, .colorTable = 255}))}), false},
        {"huge colour count", MetafileBits({StretchDib(Dib({.bitCount = 24, .colorsUsed = 0x7FFFFFFF, .colorTable = 1}))}),
         false},
        {"pixels one row short", MetafileBits({StretchDib(Dib({.pixelBytes = 4}))}), false},
        {"run-length bitmap decoding to gigabytes",
         MetafileBits({StretchDib(Dib({.width = 65535, .height = 65535, .bitCount = 8, .compression = 1,
                                        .pixelBytes = 4}))}),
         false},
        {"scan count past the rows", MetafileBits({Record(0x0D33, withDib(tallScanCount, Dib({})))}), false},
        {"stretch without its parameters", MetafileBits({Record(0x0F43, {0x20, 0, 0xCC, 0})}), false},
        {"record of 0 words", MetafileBits({{0, 0, 0, 0, 0x1E, 0}}), false},
        {"record past the end", MetafileBits({{50, 0, 0, 0, 0x1E, 0}}, false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMetafileRecords(c.bits.data(), c.bits.size()), c.sound) << c.what;

    // The largest record, for the header field that players size their buffer by.
    const auto bits = MetafileBits({Record(0x041B, {0, 0, 10, 0, 10, 0, 0, 0}), StretchDib(Dib({}))});
    uint32_t largest = 0;
    ASSERT_TRUE(CheckMetafileRecords(bits.data(), bits.size(), &largest));
    // 14 words of record head and parameters plus 28 of bitmap make 42, against 7 for the
    // rectangle and 3 for the end record.
    EXPECT_EQ(largest, 3u + 11u + (40u + 8u + 8u) / 2u);
    // Bytes after the end record are not records.
    auto trailing = MetafileBits({});
    // Read as a record, these zeros would have size 0, which the table above refuses, so the walk
    // has to stop at the end record.
    trailing.insert(trailing.end(), {0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(CheckMetafileRecords(trailing.data(), trailing.size()));
    EXPECT_FALSE(CheckMetafileRecords(nullptr, 100));
}

TEST(Metafile, APlaceableBlockWithADamagedBitmapHasNoMetafile)
{
    auto block = PlaceableBlock();
    const auto bits = MetafileBits({StretchDib(Dib({.headerSize = 2}))});
    // Keeps the placeable header and replaces the metafile behind it. The new one states its own
    // sizes correctly, so the refusal comes from the bitmap's header size of 2.
    block.resize(22);
    block.insert(block.end(), bits.begin(), bits.end());
    PlaceableMetafileHeader header;
    header.inch = 77;
    EXPECT_FALSE(MetafileFromPlaceable(block.data(), block.size(), &header));
    EXPECT_EQ(header.inch, 77);
}

namespace {

// Stands in for the disk: maps book codes to paths and counts searches and header reads
// separately. Code 4322 has a path, but its header cannot be read, which separates a missing book
// from an unreadable one.
class FakeLocator : public ICostbookLocator {
public:
    bool FindCostBookByCode(std::string& path, uint16_t code, const std::string&) override
    {
        ++searches;
        auto it = books.find(code);
        if (it == books.end()) return false;
        path = it->second;
        return true;
    }
    std::unique_ptr<CostbookTitleRecord> ReadCostBookHeader(const std::string& path) override
    {
        ++reads;
        if (path == "unreadable.cbk") return nullptr;
        auto r = std::make_unique<CostbookTitleRecord>();
        r->bookCode = 4321;
        r->familyCode = 77;
        r->editionYear = 2026;
        // Longer than the 127 characters that the test expects to be kept.
        r->title = std::string(140, 'T');
        return r;
    }
    std::map<uint16_t, std::string> books{{4321, "deck.cbk"}, {4322, "unreadable.cbk"}};
    int searches = 0, reads = 0;
};

} // namespace

TEST(CostbookTitles, BuiltInThenCacheThenDisk)
{
    FakeLocator locator;
    // The locator lives on this test's stack, so the previous one has to be back in place before
    // the test returns.
    ICostbookLocator* previous = SetCostbookLocator(&locator);

    const CostbookTitleRecord* builtIn = GetCostbookTitle(120, "/books/x.est");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->editionYear, 2024);
    EXPECT_EQ(locator.searches, 0); // never touches the disk

    // Not installed: empty each time, and searched each time.
    EXPECT_EQ(GetCostbookTitle(999, "/books/x.est"), nullptr);
    EXPECT_EQ(GetCostbookTitle(999, "/books/x.est"), nullptr);
    EXPECT_EQ(locator.searches, 2);
    // Found but unreadable: nothing cached.
    EXPECT_EQ(GetCostbookTitle(4322, ""), nullptr);
    EXPECT_EQ(FindCostbookTitle(4322), nullptr);

    const CostbookTitleRecord* found = GetCostbookTitle(4321, "");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title.size(), 127u);
    int reads = locator.reads;
    EXPECT_EQ(GetCostbookTitle(4321, ""), found); // from the cache, without opening the file
    EXPECT_EQ(locator.reads, reads);

    // Code 5555 is not among the locator's books, so its title can come only from the record
    // handed over here. own is empty after the move, and the checks go through FindCostbookTitle.
    auto own = std::make_unique<CostbookTitleRecord>();
    own->bookCode = 5555;
    own->title = "Opened book";
    CacheCostbookTitle(std::move(own));
    ASSERT_NE(FindCostbookTitle(5555), nullptr);
    EXPECT_EQ(FindCostbookTitle(5555)->title, "Opened book");
    SetCostbookLocator(previous);
}
