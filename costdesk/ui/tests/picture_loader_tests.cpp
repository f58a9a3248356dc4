/*
 * Tests how pictures kept in a book of resources are sized, found and decoded. ProbePicture tries
 * metafile, JPEG and bitmap under one number and returns the kind, the size from the headers and
 * the raw bytes; DecodeRasterPicture then turns those bytes into RGB pixels. Because the probe
 * does not decode pixels, bytes may pass it and still fail in the decoder, and both steps apply
 * the size bound themselves. FitPictureSize and PictureClientLimits are separate arithmetic on
 * screen and picture sizes.
 */
#include "costdesk/ui/PictureLoader.h"

#include "BmpWriter.h"
#include "FakePictureBook.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <jpeglib.h>

using namespace picturetest;

namespace {

std::vector<uint8_t> SmallJpeg(int width, int height) { return ColourJpeg(width, height, 128, 128, 128); }

// One colour throughout, in packed form: header and bits with no file header in front, as a bitmap
// resource stores them.
std::vector<uint8_t> PackedBitmap(int width, int height)
{
    return bmptest::PackedDib(bmptest::Solid24(width, height, 9, 8, 7));
}

} // namespace

TEST(PictureFit, ClientSizesByScreen)
{
    struct Case {
        CSize picture;
        int32_t screenW, screenH;
        CSize client;
    } cases[] = {
        {{1000, 600}, 1024, 768, {336, 204}}, // percentage 34 from 33.6
        {{100, 900}, 800, 600, {51, 458}},    // 51 % of the height limit, from 50.9
        {{100, 80}, 800, 600, {100, 80}},     // within the limits: kept, never enlarged
        {{155, 458}, 800, 600, {155, 458}},   // exactly at the limits
        {{2000, 2000}, 1280, 1024, {373, 380}},
        {{400, 1200}, 1280, 1024, {196, 582}}, // too high after the width: the height decides
        {{300, 500}, 1024, 768, {261, 437}},  // 87 % of 300
    };
    // The side that exceeds its limit gets the limit itself; the other is scaled by a percentage
    // rounded to a whole number. For 2000 x 2000 at a limit of 373 that is 18.65, so 19, and the
    // height becomes 380. For 400 x 1200 the width gives 93 percent and a height of 1116, over
    // 582, so the height decides: 48.5 becomes 49, and 400 * 49 / 100 is 196.
    for (const auto& c : cases) {
        CSize fitted = FitPictureSize(c.picture, c.screenW, c.screenH);
        EXPECT_EQ(fitted, c.client) << c.picture.cx << "x" << c.picture.cy << " on " << c.screenW;
    }
    struct Limits {
        int32_t screenW, screenH;
        CSize limit;
    } limits[] = {{1025, 769, {373, 582}}, {1024, 768, {336, 437}}, {1023, 767, {155, 458}}, {640, 480, {155, 458}}};
    // 1024 x 768 has limits of its own: one pixel more on both sides gives the larger pair, one
    // less the smallest, which 640 x 480 shares.
    for (const auto& l : limits) EXPECT_EQ(PictureClientLimits(l.screenW, l.screenH), l.limit) << l.screenW;
}

TEST(PictureLoader, TriesMetafileThenJpegThenBitmap)
{
    // Each row: what the book holds; the kind and size loaded.
    struct Case {
        const char* what;
        // Which resources the row puts into the book. The later kinds are present as well where an
        // earlier one should win, so the order of the attempts decides the result.
        bool placeable, notPlaceable, jpeg, bitmap;
        PictureSource source;
        CSize size;
    } cases[] = {
        {"placeable metafile", true, false, true, true, PictureSource::Metafile, {2880, 1440}},
        {"ALDUSWMF not placeable falls through to JPEG", false, true, true, true, PictureSource::Jpeg, {24, 16}},
        {"then to the bitmap", false, true, false, true, PictureSource::Bitmap, {7, 5}},
    };
    for (const auto& c : cases) {
        Book book;
        if (c.placeable) book->Add("ALDUSWMF", 12, FilledRectangleMetafile(2880, 1440, 0x0000FF));
        // Found under the metafile type but without the placeable key, so the loader has to move
        // on instead of failing.
        if (c.notPlaceable) book->Add("ALDUSWMF", 12, {1, 2, 3, 4, 5, 6, 7, 8});
        if (c.jpeg) book->Add("JPEG", 12, SmallJpeg(24, 16));
        if (c.bitmap) book->Add("#32770", 12, PackedBitmap(7, 5));
        PictureProbe picture;
        ASSERT_EQ(ProbePicture(book.book, 12, picture), S_OK) << c.what;
        EXPECT_EQ(picture.source, c.source) << c.what;
        EXPECT_EQ((CSize{picture.width, picture.height}), c.size) << c.what;
        // Every lookup names the picture number with bit 0x8000.
        for (const auto& lookup : book->lookups) EXPECT_EQ(lookup.second, 0x800C) << c.what;
    }
}

TEST(PictureLoader, AllFailingGivesTheBitmapLoadersFailure)
{
    Book book;
    book->Add("ALDUSWMF", 3, {0xD7, 0xCD, 0xC6, 0x9A, 0}); // the key, but too short
    // Begins like a JPEG and stops there, so this loader fails too and the bitmap is tried.
    book->Add("JPEG", 3, {0xFF, 0xD8, 0xFF});
    PictureProbe picture;
    EXPECT_EQ(ProbePicture(book.book, 3, picture), FakePictureBook::kMissing); // no bitmap resource
    EXPECT_EQ(picture.source, PictureSource::None);
    std::vector<std::pair<std::string, uint16_t>> expected = {
        {"ALDUSWMF", 0x8003}, {"JPEG", 0x8003}, {"#32770", 0x8003}};
    // Compared before the next probe adds its own lookups to the same book.
    EXPECT_EQ(book->lookups, expected);

    book->Add("#32770", 3, {1, 2, 3}); // a bitmap that is no packed DIB
    // The bitmap resource now exists, so the result changes from the book's own error to the
    // loader's E_FAIL.
    EXPECT_EQ(ProbePicture(book.book, 3, picture), E_FAIL);
    EXPECT_EQ(ProbePicture(nullptr, 3, picture), E_POINTER);
}

TEST(PictureLoader, DibPicturesCarryAPaletteWhenTheyHaveATable)
{
    bmptest::Image image;
    image.width = 3;
    image.height = 2;
    // Limits the colour table to two entries of four bytes, which is the palette size expected
    // below.
    image.clrUsed = 2;
    image.colors = {1, 2, 3, 0, 4, 5, 6, 0};
    // Two rows, each padded to four bytes as DIB rows are.
    image.bits.assign(8, 1);
    Book book;
    book->Add("#32770", 1, bmptest::PackedDib(image));
    PictureProbe probe;
    ASSERT_EQ(ProbePicture(book.book, 1, probe), S_OK);
    RasterPicture picture;
    ASSERT_TRUE(DecodeRasterPicture(probe.source, probe.bytes, nullptr, picture));
    EXPECT_EQ(picture.palette.entries.size(), 2u);
    std::vector<uint8_t> bytes;
    // The type travels as a signed 16-bit value, where 32770 becomes -32766; the loader has to
    // read it as unsigned to arrive at "#32770". The bytes come back unchanged.
    EXPECT_EQ(LoadPictureBytes(book.book, VARIANT::I2(int16_t(kBitmapResourceType)), 1, bytes), S_OK);
    EXPECT_EQ(bytes, bmptest::PackedDib(image));
}

// Where the picture window reads a picture: headers only, and the pixel bound. Every kind the
// loaders take, sound, damaged and past the bound.
TEST(PictureProbe, ReadsHeadersOnlyAndRefusesDamageAndPicturesPastTheBound)
{
    const std::vector<uint8_t> metafile = FilledRectangleMetafile(2880, 1440, 0x0000FF);
    const std::vector<uint8_t> jpeg = ColourJpeg(64, 48, 200, 30, 30);
    struct Case {
        const char* what;
        const char* type;
        std::vector<uint8_t> bytes;
        HRESULT result;
        PictureSource source;
        CSize size;
    };
    // The book holds one resource per row. A refused metafile or JPEG therefore ends in the bitmap
    // lookup, which finds nothing and gives kMissing, while a refused bitmap gives E_FAIL. The
    // bound is 8192 * 8192 = 67,108,864 pixels: one more column is refused. The enlarged JPEGs
    // still carry the data of a 64 x 48 picture, and the probe accepts them because it reads the
    // claimed size from the header.
    const Case cases[] = {
        {"placeable metafile", "ALDUSWMF", metafile, S_OK, PictureSource::Metafile, {2880, 1440}},
        {"metafile cut to 40 bytes", "ALDUSWMF", Cut(metafile, 40), FakePictureBook::kMissing, PictureSource::None, {}},
        {"metafile cut to 22 bytes", "ALDUSWMF", Cut(metafile, 22), FakePictureBook::kMissing, PictureSource::None, {}},
        {"JPEG", "JPEG", jpeg, S_OK, PictureSource::Jpeg, {64, 48}},
        {"JPEG of 8000 x 8000", "JPEG", ClaimingJpegSize(jpeg, 8000, 8000), S_OK, PictureSource::Jpeg, {8000, 8000}},
        {"JPEG of 8192 x 8192 (the bound)", "JPEG", ClaimingJpegSize(jpeg, 8192, 8192), S_OK, PictureSource::Jpeg,
         {8192, 8192}},
        {"JPEG of 8193 x 8192", "JPEG", ClaimingJpegSize(jpeg, 8193, 8192), FakePictureBook::kMissing,
         PictureSource::None, {}},
        {"JPEG of 65535 x 65535", "JPEG", ClaimingJpegSize(jpeg, 65535, 65535), FakePictureBook::kMissing,
         PictureSource::None, {}},
        {"JPEG cut to 300 bytes", "JPEG", Cut(jpeg, 300), FakePictureBook::kMissing, PictureSource::None, {}},
        {"JPEG cut to 2 bytes", "JPEG", Cut(jpeg, 2), FakePictureBook::kMissing, PictureSource::None, {}},
        {"bitmap", "#32770", StripedOneBitDib(40, 30), S_OK, PictureSource::Bitmap, {40, 30}},
        {"bitmap of 9000 x 9000 (past the bound, bits there)", "#32770", StripedOneBitDib(9000, 9000), E_FAIL,
         PictureSource::None, {}},
        {"bitmap of 30000 x 30000 without its bits", "#32770", StripedOneBitDib(30000, 30000, false), E_FAIL,
         PictureSource::None, {}},
        {"bitmap cut in its header", "#32770", Cut(StripedOneBitDib(40, 30), 20), E_FAIL, PictureSource::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Book book;
        book->Add(c.type, 4, c.bytes);
        PictureProbe probe;
        EXPECT_EQ(ProbePicture(book.book, 4, probe), c.result);
        EXPECT_EQ(probe.source, c.source);
        if (c.source != PictureSource::None) {
            EXPECT_EQ((CSize{probe.width, probe.height}), c.size);
            // The probe hands on the resource bytes as they are, ready for the decoder.
            EXPECT_EQ(probe.bytes, c.bytes);
        }
    }
    PictureProbe probe;
    EXPECT_EQ(ProbePicture(nullptr, 4, probe), E_POINTER);
}

// Decoding, as the picture window's worker does it: damaged bytes fail, and a large picture is
// reduced by a whole factor as it is decoded, never kept whole.
TEST(PictureDecode, DamagedBytesFailAndLargePicturesAreReducedWithinTheBound)
{
    const std::vector<uint8_t> jpeg = ColourJpeg(64, 48, 200, 30, 30);
    RasterPicture picture;
    ASSERT_TRUE(DecodeRasterPicture(PictureSource::Jpeg, jpeg, nullptr, picture));
    EXPECT_EQ((CSize{picture.width, picture.height}), (CSize{64, 48}));
    // Three bytes a pixel and no row padding, so pixel (x, y) starts at (y * width + x) * 3.
    ASSERT_EQ(picture.rgb.size(), 64u * 48u * 3u);
    // JPEG is lossy, hence a tolerance in place of an exact colour.
    EXPECT_NEAR(picture.rgb[(20 * 64 + 30) * 3], 200, 8);
    EXPECT_NEAR(picture.rgb[(20 * 64 + 30) * 3 + 1], 30, 8);

    // Damaged: each fails, none ends the program.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged = {
        {"JPEG cut to 300 bytes", Cut(jpeg, 300)},
        {"JPEG cut before its end", Cut(jpeg, jpeg.size() - 40)},
        {"JPEG claiming 8000 x 8000 with 64 x 48 of data", ClaimingJpegSize(jpeg, 8000, 8000)},
        {"JPEG past the bound", ClaimingJpegSize(jpeg, 9000, 9000)},
        {"no bytes", {}},
    };
    // The 8000 x 8000 claim passes the probe, which reads headers; here the data runs out and the
    // decode fails.
    for (const auto& [what, bytes] : damaged) EXPECT_FALSE(DecodeRasterPicture(PictureSource::Jpeg, bytes, nullptr, picture)) << what;
    // A one-bit row of 40 pixels is padded to 8 bytes, so 30 rows need 240 bytes, more than the
    // 100 left.
    EXPECT_FALSE(DecodeRasterPicture(PictureSource::Bitmap, Cut(StripedOneBitDib(40, 30), 100), nullptr, picture));
    // The bits are all there, so the pixel bound is what refuses this one, without a probe before
    // it.
    EXPECT_FALSE(DecodeRasterPicture(PictureSource::Bitmap, StripedOneBitDib(9000, 9000), nullptr, picture));
    // A sound metafile, refused because it is not a raster kind.
    EXPECT_FALSE(DecodeRasterPicture(PictureSource::Metafile, FilledRectangleMetafile(100, 100, 0), nullptr, picture));

    // A legal 8000 x 8000 JPEG: decoded at a quarter, 2000 x 2000, in its colour.
    const std::vector<uint8_t> large = ColourJpeg(8000, 8000, 30, 140, 220);
    ASSERT_TRUE(DecodeRasterPicture(PictureSource::Jpeg, large, nullptr, picture));
    EXPECT_EQ((CSize{picture.width, picture.height}), (CSize{2000, 2000}));
    // 64,000,000 pixels come down to 4,000,000.
    EXPECT_LE(uint64_t(picture.width) * uint64_t(picture.height), kMaxKeptPicturePixels);
    // Blue of the middle pixel; the row length is now the reduced 2000, not 8000.
    EXPECT_NEAR(picture.rgb[(1000 * 2000 + 1000) * 3 + 2], 220, 8);

    // A cancelled decode ends as a failure.
    std::atomic<bool> cancel{true};
    // The same bytes decoded just above, so the flag, set before the call, is the sole reason for
    // the failure.
    EXPECT_FALSE(DecodeRasterPicture(PictureSource::Jpeg, large, &cancel, picture));

    // An 8000 x 8000 bitmap: every fourth pixel of every fourth row; the stripes are 8 pixels
    // wide, so they come out 2 wide.
    ASSERT_TRUE(DecodeRasterPicture(PictureSource::Bitmap, StripedOneBitDib(8000, 8000), nullptr, picture));
    EXPECT_EQ((CSize{picture.width, picture.height}), (CSize{2000, 2000}));
    // Reduced pixel 2 is source pixel 8, the first of the second stripe, so x = 0 and 1 give 0, 2
    // and 3 give 255, and 4 and 5 give 0 again.
    for (int x : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(picture.rgb[(700 * 2000 + x) * 3], (x / 2) % 2 ? 255 : 0) << x;
    EXPECT_EQ(picture.palette.entries.size(), 2u);

    // A progressive JPEG needs whole-picture buffers: at 6000 x 6000 (about 108 MB) they pass the
    // decoder's memory bound, and the picture is refused rather than taking them.
    const std::vector<uint8_t> progressive = ColourJpeg(6000, 6000, 10, 10, 10, true);
    // 36,000,000 pixels lie within the pixel bound, so it is the memory bound that refuses this
    // picture.
    EXPECT_FALSE(DecodeRasterPicture(PictureSource::Jpeg, progressive, nullptr, picture));
    // The same coding at a small size decodes, which shows that progressive pictures are not
    // refused as such.
    const std::vector<uint8_t> smallProgressive = ColourJpeg(640, 480, 10, 200, 10, true);
    EXPECT_TRUE(DecodeRasterPicture(PictureSource::Jpeg, smallProgressive, nullptr, picture));
}
