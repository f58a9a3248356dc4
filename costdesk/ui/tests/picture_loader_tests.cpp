#include "costdesk/ui/PictureLoader.h"

#include "BmpWriter.h"
#include "FakePictureBook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <jpeglib.h>

using namespace picturetest;

namespace {

std::vector<uint8_t> SmallJpeg(int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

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
    for (const auto& c : cases) {
        CSize fitted = FitPictureSize(c.picture, c.screenW, c.screenH);
        EXPECT_EQ(fitted, c.client) << c.picture.cx << "x" << c.picture.cy << " on " << c.screenW;
    }
    struct Limits {
        int32_t screenW, screenH;
        CSize limit;
    } limits[] = {{1025, 769, {373, 582}}, {1024, 768, {336, 437}}, {1023, 767, {155, 458}}, {640, 480, {155, 458}}};
    for (const auto& l : limits) EXPECT_EQ(PictureClientLimits(l.screenW, l.screenH), l.limit) << l.screenW;
}

TEST(PictureLoader, TriesMetafileThenJpegThenBitmap)
{
    // Each row: what the book holds; the kind and size loaded.
    struct Case {
        const char* what;
        bool placeable, notPlaceable, jpeg, bitmap;
        PictureKind kind;
        CSize size;
    } cases[] = {
        {"placeable metafile", true, false, true, true, kPictureKindMetafile, {2880, 1440}},
        {"ALDUSWMF not placeable falls through to JPEG", false, true, true, true, kPictureKindDib, {24, 16}},
        {"then to the bitmap", false, true, false, true, kPictureKindDib, {7, 5}},
    };
    for (const auto& c : cases) {
        Book book;
        if (c.placeable) book->Add("ALDUSWMF", 12, FilledRectangleMetafile(2880, 1440, 0x0000FF));
        if (c.notPlaceable) book->Add("ALDUSWMF", 12, {1, 2, 3, 4, 5, 6, 7, 8});
        if (c.jpeg) book->Add("JPEG", 12, SmallJpeg(24, 16));
        if (c.bitmap) book->Add("#32770", 12, PackedBitmap(7, 5));
        LoadedPicture picture;
        ASSERT_EQ(LoadPicture(book.book, 12, picture), S_OK) << c.what;
        EXPECT_EQ(picture.kind, c.kind) << c.what;
        EXPECT_EQ((CSize{picture.width, picture.height}), c.size) << c.what;
        // Every lookup names the picture number with bit 0x8000.
        for (const auto& lookup : book->lookups) EXPECT_EQ(lookup.second, 0x800C) << c.what;
    }
}

TEST(PictureLoader, AllFailingGivesTheBitmapLoadersFailure)
{
    Book book;
    book->Add("ALDUSWMF", 3, {0xD7, 0xCD, 0xC6, 0x9A, 0}); // the key, but too short
    book->Add("JPEG", 3, {0xFF, 0xD8, 0xFF});
    LoadedPicture picture;
    EXPECT_EQ(LoadPicture(book.book, 3, picture), FakePictureBook::kMissing); // no bitmap resource
    EXPECT_EQ(picture.kind, kPictureKindNone);
    std::vector<std::pair<std::string, uint16_t>> expected = {
        {"ALDUSWMF", 0x8003}, {"JPEG", 0x8003}, {"#32770", 0x8003}};
    EXPECT_EQ(book->lookups, expected);

    book->Add("#32770", 3, {1, 2, 3}); // a bitmap that is no packed DIB
    EXPECT_EQ(LoadPicture(book.book, 3, picture), E_FAIL);
    EXPECT_EQ(LoadPicture(nullptr, 3, picture), E_POINTER);
}

TEST(PictureLoader, DibPicturesCarryAPaletteWhenTheyHaveATable)
{
    bmptest::Image image;
    image.width = 3;
    image.height = 2;
    image.clrUsed = 2;
    image.colors = {1, 2, 3, 0, 4, 5, 6, 0};
    image.bits.assign(8, 1);
    Book book;
    book->Add("#32770", 1, bmptest::PackedDib(image));
    LoadedPicture picture;
    ASSERT_EQ(LoadBitmapPicture(book.book, 1, picture), S_OK);
    EXPECT_EQ(picture.palette.entries.size(), 2u);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(LoadPictureBytes(book.book, VARIANT::I2(int16_t(kBitmapResourceType)), 1, bytes), S_OK);
    EXPECT_EQ(bytes, bmptest::PackedDib(image));
}
