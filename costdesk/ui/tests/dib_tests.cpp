/*
 * Checks how CDIB loads, converts and writes device-independent bitmaps. The cases build image
 * bytes with the helpers of BmpWriter.h, load them as a BMP file, packed DIB, stream, disk file or
 * registered resource, and read back header fields, colour table, row size and RGB pixels. A BMP
 * file has a file header in front of the DIB, while a packed DIB begins at the info header, so
 * malformed images are tried in both forms. A load that fails must also drop the image held
 * before.
 */
#include "costdesk/ui/Dib.h"
#include "platform/storage/storage.h"

#include "BmpWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace bmptest;

namespace {

// An 8-bit 3 x 2 image whose pixels index a table of count colours (entry i = i*10, i*20, i*30).
Image Indexed8(uint32_t count, uint32_t clrUsed)
{
    Image image;
    image.width = 3;
    image.height = 2;
    image.clrUsed = clrUsed;
    // Entries go in as blue, green, red, reserved, the memory order of an RGBQUAD; entry 3 is 90,
    // 60, 30, 0. In a table of 256 the products wrap in uint8_t, for blue from entry 9 on (270
    // becomes 14), so exact colours are checked on a low entry.
    for (uint32_t i = 0; i < count; ++i)
        image.colors.insert(image.colors.end(), {uint8_t(i * 30), uint8_t(i * 20), uint8_t(i * 10), 0});
    // Three one-byte pixels are padded to a 4-byte row, so the last byte of each row is filler and
    // no pixel.
    image.bits = {0, 1, 2, 0, /* bottom row */ 3, 2, 1, 0 /* top row */};
    return image;
}

} // namespace

TEST(Dib, InfoHeaderWithAndWithoutColorsUsed)
{
    struct Case {
        // clrUsed 0 means the full table for the bit count, 256 entries at 8 bits; with 4 the
        // pixels start right after 16 table bytes.
        uint32_t tableEntries, clrUsed, expectedCount;
    } cases[] = {{256, 0, 256}, {4, 4, 4}};
    for (const auto& c : cases) {
        std::vector<uint8_t> file = BmpFile(Indexed8(c.tableEntries, c.clrUsed));
        CDIB dib;
        ASSERT_TRUE(dib.LoadBmpImage(file.data(), file.size())) << c.clrUsed;
        EXPECT_EQ(dib.GetWidth(), 3);
        EXPECT_EQ(dib.GetHeight(), 2);
        EXPECT_EQ(dib.GetColorCount(), c.expectedCount);
        EXPECT_EQ(dib.GetColorTable()[3].rgbRed, 30);
        EXPECT_EQ(dib.GetColorTable()[3].rgbBlue, 90);
        // Rows are stored bottom-up: the top-left pixel is index 3.
        std::vector<uint8_t> rgb = dib.ToRgb();
        // Three bytes a pixel and no row padding: 3 * 2 * 3 = 18.
        ASSERT_EQ(rgb.size(), 3u * 2 * 3);
        EXPECT_EQ(rgb[0], 30);
        EXPECT_EQ(rgb[1], 60);
        EXPECT_EQ(rgb[2], 90);
        CPalette palette;
        ASSERT_TRUE(CreateDibPalette(palette, dib));
        EXPECT_EQ(palette.version, 0x300);
        EXPECT_EQ(palette.entries.size(), c.expectedCount);
    }
}

TEST(Dib, CoreHeaderBecomesAnInfoHeaderWithFourByteEntries)
{
    Image image;
    // The 12-byte core header comes with 3-byte colour entries that have no reserved byte, so
    // loading must widen each entry as well as replace the header.
    image.headerSize = 12;
    image.width = 2;
    image.height = 1;
    image.bitCount = 4;
    for (int i = 0; i < 16; ++i) image.colors.insert(image.colors.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
    // Two 4-bit pixels share one byte, high nibble first: 0x5A is index 5 on the left and index 10
    // on the right. Three zero bytes pad the row to 4.
    image.bits = {0x5A, 0, 0, 0};
    std::vector<uint8_t> file = BmpFile(image);
    CDIB dib;
    ASSERT_TRUE(dib.LoadBmpImage(file.data(), file.size()));
    EXPECT_EQ(dib.GetInfoHeader().biSize, 40u);
    EXPECT_EQ(dib.GetInfoHeader().biBitCount, 4);
    EXPECT_EQ(dib.GetColorCount(), 16u);
    const RGBQUAD& five = dib.GetColorTable()[5];
    EXPECT_EQ(five.rgbBlue, 5);
    EXPECT_EQ(five.rgbGreen, 105);
    EXPECT_EQ(five.rgbRed, 205);
    EXPECT_EQ(five.rgbReserved, 0);
    // As a packed DIB the table has 4-byte entries.
    std::vector<uint8_t> packed = dib.CopyToGlobal();
    // 40 header bytes, 64 of table and one 4-byte row give 108. The offset checked next is the red
    // byte of entry 5, which would lie elsewhere if the 3-byte entries were copied as they came.
    ASSERT_EQ(packed.size(), 40u + 16 * 4 + 4);
    EXPECT_EQ(packed[40 + 5 * 4 + 2], 205);
    std::vector<uint8_t> rgb = dib.ToRgb();
    EXPECT_EQ(rgb[0], 205); // index 5
    EXPECT_EQ(rgb[3], 210); // index 10
}

TEST(Dib, TrueColorHasNoTableAndNoPalette)
{
    std::vector<uint8_t> file = BmpFile(Solid24(5, 3, 10, 20, 30));
    CDIB dib;
    ASSERT_TRUE(dib.LoadBmpImage(file.data(), file.size()));
    EXPECT_EQ(dib.GetColorCount(), 0u);
    CPalette palette;
    palette.entries.resize(2);
    EXPECT_FALSE(CreateDibPalette(palette, dib));
    EXPECT_EQ(palette.entries.size(), 2u); // left as it was
    std::vector<uint8_t> rgb = dib.ToRgb();
    // The last of the 15 pixels starts at 14 * 3 = 42. Each source row has 15 colour bytes and one
    // of padding, so padding left in the result would shift this pixel but not the first.
    EXPECT_EQ((std::vector<uint8_t>{rgb[42], rgb[43], rgb[44]}), (std::vector<uint8_t>{10, 20, 30}));
}

TEST(Dib, CreateMakesAGreyRampWithPaddedRows)
{
    CDIB dib;
    ASSERT_TRUE(dib.Create(5, 3));
    EXPECT_EQ(dib.GetInfoHeader().biBitCount, 8);
    EXPECT_EQ(dib.GetColorCount(), 256u);
    EXPECT_EQ(dib.GetColorTable()[77].rgbRed, 77);
    EXPECT_EQ(dib.GetColorTable()[77].rgbBlue, 77);
    EXPECT_EQ(dib.GetBitsSize(), 8u * 3); // (5 + 3) & ~3
    // A width that is already a multiple of 4 gains no padding: (8 + 3) & ~3 is 8. Create replaces
    // the image the DIB holds, and the refused width 0 below drops it too.
    EXPECT_TRUE(dib.Create(8, 1));
    EXPECT_EQ(dib.GetBitsSize(), 8u);
    EXPECT_FALSE(dib.Create(0, 4));
    EXPECT_TRUE(dib.IsEmpty());
}

TEST(Dib, CopyToGlobalPadsRowsTo32Bits)
{
    struct Case {
        uint16_t bitCount;
        int32_t width;
        // Bytes per row are the pixel bits rounded up to 32: 33 one-bit pixels need two 32-bit
        // words, so 8 bytes; 5 pixels of 24 bits are 120 bits, so 16 bytes.
        uint32_t stride;
    } cases[] = {{24, 5, 16}, {1, 33, 8}, {4, 3, 4}, {32, 3, 12}, {16, 3, 8}};
    for (const auto& c : cases) {
        Image image;
        image.bitCount = c.bitCount;
        image.width = c.width;
        image.height = 3;
        image.colors.assign(size_t(DibColorCount(BITMAPINFOHEADER{40, 0, 0, 1, c.bitCount, 0, 0, 0, 0, 0, 0})) * 4, 7);
        // The 5 surplus bytes must not reach the copy. The size checked below counts just header,
        // table and three padded rows, for 24 bits 40 + 0 + 48 = 88.
        image.bits.assign(size_t(c.stride) * 3 + 5, 1); // more bits than the rows need
        std::vector<uint8_t> file = BmpFile(image);
        CDIB dib;
        ASSERT_TRUE(dib.LoadBmpImage(file.data(), file.size())) << c.bitCount;
        EXPECT_EQ(dib.CopyToGlobal().size(), 40 + image.colors.size() + c.stride * 3) << c.bitCount;
        CDIB packed;
        std::vector<uint8_t> global = dib.CopyToGlobal();
        EXPECT_TRUE(packed.LoadPackedDib(global.data(), global.size())) << c.bitCount;
    }
    EXPECT_TRUE(CDIB().CopyToGlobal().empty());
}

TEST(Dib, NotBmFailsAndLeavesTheDibEmpty)
{
    std::vector<uint8_t> good = BmpFile(Solid24(2, 2, 1, 2, 3));
    CDIB dib;
    // A good image is loaded first, so the empty state after the refusal shows that the old image
    // was dropped.
    ASSERT_TRUE(dib.LoadBmpImage(good.data(), good.size()));
    std::vector<uint8_t> bad = good;
    bad[0] = 'P';
    EXPECT_FALSE(dib.LoadBmpImage(bad.data(), bad.size()));
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetColorCount(), 0u);
}

// Outside data that would make a load read or write past its end is refused.
TEST(Dib, MalformedImagesAreRefused)
{
    struct Case {
        const char* what;
        Image image;
        size_t cut = 0; // bytes cut from the end of the file
    };
    // Starts from an image that loads and changes only what the case names, so a refusal can be
    // put down to that change.
    auto with = [](auto change) {
        Image image = Indexed8(4, 4);
        change(image);
        return image;
    };
    std::vector<Case> cases = {
        {"header size 41", with([](Image& i) { i.headerSize = 41; })},
        {"header size 64", with([](Image& i) { i.headerSize = 64; })},
        {"bit count 2", with([](Image& i) { i.bitCount = 2; })},
        {"bit count 0", with([](Image& i) { i.bitCount = 0; })},
        {"width 0", with([](Image& i) { i.width = 0; })},
        {"negative width", with([](Image& i) { i.width = -3; })},
        {"height 0", with([](Image& i) { i.height = 0; })},
        {"257 colours", with([](Image& i) {
             // The table really holds 257 entries, so the refusal comes from a count that 8-bit
             // pixels cannot index, not from missing bytes.
             i.clrUsed = 257;
             i.colors.assign(257 * 4, 1);
         })},
        {"colour table past the end", with([](Image& i) { i.clrUsed = 200; })},
        {"bits offset past the file", with([](Image& i) { i.bitsOffset = 4000; })},
        {"file size past the data", with([](Image& i) { i.fileSize = 4000; })},
        {"file size before the bits", with([](Image& i) { i.fileSize = 20; })},
        {"rows short by a byte", with([](Image& i) { i.bits.resize(7); })},
        {"huge width", with([](Image& i) {
             // The row size of 0x7FFFFFFF pixels at 32 bits does not fit 32-bit arithmetic;
             // wrapped, it could look small enough for the few bytes present.
             i.width = 0x7FFFFFFF;
             i.bitCount = 32;
             i.clrUsed = 0;
             i.colors.clear();
         })},
        {"huge height", with([](Image& i) { i.height = -0x7FFFFFFF; })},
        {"header cut short", with([](Image&) {}), 40},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = BmpFile(c.image);
        // The min keeps the unsigned subtraction from wrapping if a cut is longer than the data.
        file.resize(file.size() - std::min(c.cut, file.size()));
        // Exactly the bytes of the image, so ASan sees any read past them.
        std::vector<uint8_t> exact(file);
        CDIB dib;
        EXPECT_FALSE(dib.LoadBmpImage(exact.data(), exact.size())) << c.what;
        EXPECT_TRUE(dib.IsEmpty()) << c.what;
        std::vector<uint8_t> packed = PackedDib(c.image);
        packed.resize(packed.size() - std::min(c.cut, packed.size()));
        // File size and bits offset are fields of the BMP file header, which a packed DIB lacks,
        // so those cases would leave its bytes valid and are passed over.
        if (std::string(c.what).find("file size") == std::string::npos &&
            std::string(c.what).find("offset") == std::string::npos) {
            EXPECT_FALSE(dib.LoadPackedDib(packed.data(), packed.size())) << c.what;
            EXPECT_TRUE(dib.IsEmpty()) << c.what;
        }
    }
    // A core header is no packed DIB; tiny inputs read nothing past their end.
    Image core = Indexed8(4, 0);
    core.headerSize = 12;
    std::vector<uint8_t> packed = PackedDib(core);
    CDIB dib;
    EXPECT_FALSE(dib.LoadPackedDib(packed.data(), packed.size()));
    for (size_t n = 0; n < 20; ++n) {
        std::vector<uint8_t> prefix = BmpFile(Indexed8(4, 4));
        // Lengths 0 to 19 end inside the 14-byte file header or within the first bytes of the info
        // header.
        prefix.resize(n);
        EXPECT_FALSE(dib.LoadBmpImage(prefix.data(), prefix.size())) << n;
        EXPECT_FALSE(dib.LoadPackedDib(prefix.data(), prefix.size())) << n;
    }
    EXPECT_FALSE(dib.LoadBmpImage(nullptr, 0));
}

TEST(Dib, StreamsAndFilesHoldBmpImages)
{
    std::vector<uint8_t> file = BmpFile(Solid24(3, 3, 200, 100, 50));
    IStream* stream = platform::storage::CreateMemoryStream(file.data(), file.size());
    CDIB dib;
    EXPECT_TRUE(dib.LoadFromStream(stream));
    EXPECT_EQ(dib.GetWidth(), 3);
    stream->Release();
    EXPECT_FALSE(dib.LoadFromStream(nullptr));

    // mkstemp writes the chosen name over the six X's, so the path must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/dib_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    EXPECT_TRUE(dib.LoadFromFile(path));
    EXPECT_EQ(dib.ToRgb()[0], 200);
    std::remove(path);
    // The DIB still holds the image from the load above; failing on the deleted file has to empty
    // it.
    EXPECT_FALSE(dib.LoadFromFile(path));
    EXPECT_TRUE(dib.IsEmpty());
}

TEST(Dib, ResourcesAreFoundByNameOrNumberAndNeverCopied)
{
    // Static because a resource DIB points into the registered bytes, which must therefore outlive
    // the registration and the DIBs that use them.
    static const std::vector<uint8_t> kPicture = PackedDib(Indexed8(4, 4));
    RegisterBitmapResource("IDB_TESTU", kPicture.data(), kPicture.size());
    RegisterBitmapResource(uint16_t(4711), kPicture.data(), kPicture.size());
    CDIB byName, byNumber;
    // Names are matched without regard to case.
    ASSERT_TRUE(byName.LoadResource("idb_testu"));
    ASSERT_TRUE(byNumber.LoadResource(uint16_t(4711)));
    EXPECT_TRUE(byName.IsResource());
    // The pixels lie in the registered data itself, after 40 header bytes and 4 * 4 table bytes. A
    // copy of the DIB shares the same address.
    EXPECT_EQ(byName.GetBits(), kPicture.data() + 40 + 16);
    EXPECT_EQ(byNumber.GetBits(), kPicture.data() + 40 + 16);
    CDIB copy = byName;
    EXPECT_EQ(copy.GetBits(), byName.GetBits());
    byName.Free();
    ASSERT_TRUE(byName.Create(2, 2)); // replaced: the program's bytes are untouched
    EXPECT_EQ(kPicture[40 + 16 + 1], 1);
    EXPECT_FALSE(byName.LoadResource("IDB_MISSING"));
    EXPECT_FALSE(byName.LoadResource(uint16_t(4712)));
}

TEST(Dib, BitmapsTheBuildEmbedsAreResources)
{
    // Nothing is registered here: the name and the number must both lead to the same 6 x 4 picture
    // already built into the program.
    for (int byNumber : {0, 1}) {
        CDIB dib;
        ASSERT_TRUE(byNumber ? dib.LoadResource(uint16_t(321)) : dib.LoadResource("IDB_EMBEDDEDU")) << byNumber;
        EXPECT_TRUE(dib.IsResource());
        EXPECT_EQ(dib.GetWidth(), 6);
        EXPECT_EQ(dib.GetHeight(), 4);
        std::vector<uint8_t> rgb = dib.ToRgb();
        EXPECT_EQ((std::vector<uint8_t>{rgb[0], rgb[1], rgb[2]}), (std::vector<uint8_t>{12, 34, 56}));
    }
}
