/*
 * Checks the JPEG decoder and the bitmap image made from its output. A small picture is compressed
 * once with libjpeg and shared by the tests, which decode it and compare pixels with the colours
 * it was made from. A request goes through a fixed order: initialised, set up with its source,
 * optionally given the quality settings, decoded and freed. Damaged data and pictures that claim
 * too many pixels must be refused.
 */
#include "costdesk/ui/Dib.h"
#include "costdesk/ui/Jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// A 40 x 24 picture of four flat quadrants, compressed by libjpeg at quality 95.
constexpr int kWidth = 40, kHeight = 24;

// The lower half adds 2 to the index and the right half adds 1: (30, 5) gives 0 x 2 + 1 = 1, the
// green entry.
uint8_t Quadrant(int x, int y, int channel)
{
    static const uint8_t kColors[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {240, 240, 240}};
    return kColors[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)][channel];
}

std::vector<uint8_t> CompressPicture()
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // libjpeg reports errors through this from the start, so it must be set before
    // jpeg_create_compress.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Null and 0 make libjpeg allocate the buffer itself and grow it as needed; it then has to be
    // freed here with free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call. The quality
    // comes after it, because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kWidth * 3);
    // jpeg_write_scanlines moves next_scanline on, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = Quadrant(x, int(info.next_scanline), c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out the last bytes and sets the final buffer and size, so the copy may be made only
    // after it.
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

const std::vector<uint8_t>& Picture()
{
    static const std::vector<uint8_t> picture = CompressPicture();
    return picture;
}

// Decodes with the given settings into a DIB; false when the decode fails.
bool DecodeToDib(const std::vector<uint8_t>& bytes, int settings, int colors, CDIB& dib)
{
    JpegDecodeRequest request;
    InitJpegRequest(request);
    // Settings 0 is the plain setup, 1 the fast one, and 2 the plain setup with the quality
    // settings put on top, which must come after it.
    SetupJpegRequest(request, settings == 1, colors, bytes.data(), bytes.size(), false);
    if (settings == 2) SetJpegQualitySettings(request, colors);
    bool ok = DecodeJpeg(request) && dib.LoadBmpImage(request.output, request.outputLength);
    // There must be an output exactly when the decode worked; a failed one may not leave a partial
    // picture behind.
    EXPECT_EQ(ok, request.output != nullptr);
    FreeJpegRequest(request);
    return ok;
}

// Pixels near each quadrant's centre are within a small distance of its colour.
void ExpectQuadrantColours(const CDIB& dib, int tolerance)
{
    // Samples x 10 and 30 at y 6 and 18, away from the quadrant edges, where compression blurs the
    // colours. The rows come top first, three bytes a pixel and without padding: (30, 6) starts at
    // (6 x 40 + 30) x 3 = 810.
    std::vector<uint8_t> rgb = dib.ToRgb();
    for (int qy : {kHeight / 4, 3 * kHeight / 4})
        for (int qx : {kWidth / 4, 3 * kWidth / 4})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rgb[(qy * kWidth + qx) * 3 + c], Quadrant(qx, qy, c), tolerance) << qx << "," << qy;
}

} // namespace

TEST(Jpeg, SettingsTable)
{
    JpegDecodeRequest request;
    InitJpegRequest(request);
    SetupJpegRequest(request, false, 256, Picture().data(), Picture().size(), false);
    EXPECT_EQ(request.dctMethod, JpegDctMethod::AccurateInteger);
    EXPECT_EQ(request.ditherMode, JpegDither::Ordered);
    EXPECT_EQ(request.twoPassQuantize, 1);
    EXPECT_EQ(request.fancyUpsampling, 0);
    EXPECT_EQ(request.quantizeColors, 1);
    EXPECT_EQ(request.desiredNumberOfColors, 256);
    // Setting up the same request again must replace the earlier choices: the ordered dither, the
    // two passes and the 256 colours all go.
    SetupJpegRequest(request, true, 0, Picture().data(), Picture().size(), false);
    EXPECT_EQ(request.dctMethod, JpegDctMethod::FastInteger);
    EXPECT_EQ(request.ditherMode, JpegDither::None);
    EXPECT_EQ(request.twoPassQuantize, 0);
    EXPECT_EQ(request.quantizeColors, 0);
    SetJpegQualitySettings(request, 0);
    EXPECT_EQ(request.dctMethod, JpegDctMethod::AccurateInteger);
    EXPECT_EQ(request.fancyUpsampling, 1);
    EXPECT_EQ(request.blockSmoothing, 1);
    EXPECT_EQ(request.ditherMode, JpegDither::FloydSteinberg);
    EXPECT_EQ(request.outputColorSpace, JpegColorSpace::Rgb);
    EXPECT_EQ(request.scaleNumerator, 1u);
    EXPECT_EQ(request.scaleDenominator, 1u);
    FreeJpegRequest(request);
}

TEST(Jpeg, DecodesWithEachSettingIntoABmpImage)
{
    for (int settings : {0, 1, 2}) {
        CDIB dib;
        ASSERT_TRUE(DecodeToDib(Picture(), settings, 0, dib)) << settings;
        EXPECT_EQ(dib.GetWidth(), kWidth);
        EXPECT_EQ(dib.GetHeight(), kHeight);
        EXPECT_EQ(dib.GetInfoHeader().biBitCount, 24);
        ExpectQuadrantColours(dib, 12);
    }
}

TEST(Jpeg, QuantizedToAColourTable)
{
    for (int settings : {0, 2}) {
        CDIB dib;
        ASSERT_TRUE(DecodeToDib(Picture(), settings, 256, dib));
        EXPECT_EQ(dib.GetInfoHeader().biBitCount, 8);
        EXPECT_GT(dib.GetColorCount(), 0u);
        EXPECT_LE(dib.GetColorCount(), 256u);
        // A wider tolerance than for 24 bits, as a pixel can only take one of the table's colours
        // and dithering mixes them.
        ExpectQuadrantColours(dib, 40);
    }
}

TEST(Jpeg, TruncatedOrCorruptDataFails)
{
    const std::vector<uint8_t>& good = Picture();
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),      // truncated
        std::vector<uint8_t>(good.begin(), good.begin() + 20),                    // header only
        {0xFF, 0xD8, 0xFF, 0xD9},                                                 // no frame
        {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
    };
    std::vector<uint8_t> scrambled = good;
    // Changes every seventh byte from a third of the way in. The last two bytes, the end marker,
    // are left alone, so this picture is damaged without being cut short.
    for (size_t i = good.size() / 3; i < good.size() - 2; i += 7) scrambled[i] ^= 0x5A;
    bad.push_back(scrambled);
    for (size_t i = 0; i < bad.size(); ++i) {
        CDIB dib;
        EXPECT_FALSE(DecodeToDib(bad[i], 2, 0, dib)) << i;
        EXPECT_TRUE(dib.IsEmpty());
    }
    // Still running: a good picture decodes afterwards.
    CDIB dib;
    EXPECT_TRUE(DecodeToDib(good, 0, 0, dib));

    JpegDecodeRequest request;
    InitJpegRequest(request);
    EXPECT_FALSE(DecodeJpeg(request)); // no source
    SetupJpegRequest(request, false, 0, good.data(), good.size(), false);
    // Even with a good source, this output kind must be refused.
    request.outputKind = 1;
    EXPECT_FALSE(DecodeJpeg(request));
    FreeJpegRequest(request);
}

TEST(Jpeg, PictureClaimingMoreThanTheLimitIsRefusedBeforeItsMemoryIsTaken)
{
    // The frame header's height and width, patched: 65294 x 11024 pixels from a few hundred bytes.
    std::vector<uint8_t> claimed = Picture();
    size_t sof = 0;
    // Finds FF C0, the baseline frame marker. Two length bytes and a precision byte follow it,
    // which puts the height at offset 5 and the width at offset 7.
    for (size_t i = 0; i + 9 < claimed.size(); ++i)
        if (claimed[i] == 0xFF && claimed[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    std::vector<uint8_t> atLimit = claimed;
    // Both sizes are stored high byte first: 65294 is 0xFF0E and is written as FF, 0E.
    const auto setSize = [sof](std::vector<uint8_t>& bytes, unsigned height, unsigned width) {
        bytes[sof + 5] = uint8_t(height >> 8), bytes[sof + 6] = uint8_t(height);
        bytes[sof + 7] = uint8_t(width >> 8), bytes[sof + 8] = uint8_t(width);
    };
    setSize(claimed, 65294, 11024);
    // About 67 million pixels, which must still be accepted, against about 720 million for the
    // claim above.
    setSize(atLimit, 8192, 8192);

    size_t largest = 0;
    // The allocator lambda has no captures, so it reaches the local through this static pointer.
    static size_t* s_largest = nullptr;
    s_largest = &largest;
    JpegDecodeRequest request;
    InitJpegRequest(request);
    request.allocate = [](size_t size) -> void* {
        *s_largest = std::max(*s_largest, size);
        return std::malloc(size);
    };
    SetupJpegRequest(request, false, 0, claimed.data(), claimed.size(), false);
    EXPECT_FALSE(DecodeJpeg(request));
    EXPECT_EQ(largest, 0u); // refused from its header
    // At the limit the header is taken; the missing data then fails the decode.
    SetupJpegRequest(request, false, 0, atLimit.data(), atLimit.size(), false);
    EXPECT_FALSE(DecodeJpeg(request));
    // The 24-bit pixels alone take 201,326,592 bytes, so the output was asked for before the data
    // ran out.
    EXPECT_GT(largest, size_t(8192) * 8192 * 3);
    FreeJpegRequest(request);
}

TEST(Jpeg, OwnedSourceIsFreedWithTheRequest)
{
    JpegDecodeRequest request;
    InitJpegRequest(request);
    auto* copy = static_cast<uint8_t*>(std::malloc(Picture().size()));
    std::copy(Picture().begin(), Picture().end(), copy);
    // Passing true hands the copy over to the request, which frees it; the test must not free it
    // as well.
    SetupJpegRequest(request, false, 0, copy, Picture().size(), true);
    ASSERT_TRUE(DecodeJpeg(request));
    ASSERT_TRUE(DecodeJpeg(request)); // the earlier output is freed first
    FreeJpegRequest(request);          // frees output and source; ASan reports a leak otherwise
    EXPECT_EQ(request.output, nullptr);
    EXPECT_EQ(request.source, nullptr);
}
