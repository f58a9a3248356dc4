// Pictures for the picture tests, sound and damaged, made by our own writers: JPEGs of one colour
// at any size (compressed a row at a time, so an 8000 x 8000 picture costs a few hundred
// kilobytes), headers that claim another size, cut copies, and 1-bit DIBs whose size is cheap.
#pragma once

#include "BmpWriter.h"

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace picturetest {

inline std::vector<uint8_t> ColourJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b, bool progressive = false)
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
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = r;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = b;
    }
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

// The same bytes with the frame header claiming another size.
inline std::vector<uint8_t> ClaimingJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            break;
        }
    }
    return jpeg;
}

inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
{
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

// A 1-bit packed DIB of black and white stripes (white where x / 8 is odd); without bits when
// asked, for a header that lies.
inline std::vector<uint8_t> StripedOneBitDib(int32_t width, int32_t height, bool withBits = true)
{
    bmptest::Image image;
    image.width = width;
    image.height = height;
    image.bitCount = 1;
    image.clrUsed = 2;
    image.colors = {0, 0, 0, 0, 255, 255, 255, 0};
    if (withBits) {
        // Rows are padded to an even number of bytes, so every row alternates alike.
        image.bits.assign(size_t(bmptest::Stride(1, width)) * size_t(height), 0x00);
        for (size_t i = 1; i < image.bits.size(); i += 2) image.bits[i] = 0xFF;
    }
    return bmptest::PackedDib(image);
}

} // namespace picturetest
