// BMP file images and packed DIBs written by the tests, with every header field settable so that
// malformed images can be made too.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <vector>

namespace bmptest {

struct Image {
    uint32_t headerSize = 40; // 40 or 12 for a sound image
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitCount = 8;
    uint32_t clrUsed = 0;
    std::vector<uint8_t> colors; // written as they are (4 or 3 bytes an entry)
    std::vector<uint8_t> bits;   // written as they are
    // Overrides of the file header; 0 keeps the computed value.
    uint32_t fileSize = 0;
    uint32_t bitsOffset = 0;
};

inline uint32_t Stride(uint16_t bitCount, int32_t width) { return ((bitCount * uint32_t(width) + 31) / 32) * 4; }

inline void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

inline std::vector<uint8_t> Header(const Image& image)
{
    std::vector<uint8_t> out;
    if (image.headerSize == 12) {
        Put32(out, 12);
        Put16(out, uint16_t(image.width));
        Put16(out, uint16_t(image.height));
        Put16(out, 1);
        Put16(out, image.bitCount);
        return out;
    }
    Put32(out, image.headerSize);
    Put32(out, uint32_t(image.width));
    Put32(out, uint32_t(image.height));
    Put16(out, 1);
    Put16(out, image.bitCount);
    for (int i = 0; i < 4; ++i) Put32(out, 0); // compression, image size, resolution
    Put32(out, image.clrUsed);
    Put32(out, 0);
    out.resize(image.headerSize > 40 ? image.headerSize : 40);
    return out;
}

inline std::vector<uint8_t> PackedDib(const Image& image)
{
    std::vector<uint8_t> out = Header(image);
    out.insert(out.end(), image.colors.begin(), image.colors.end());
    out.insert(out.end(), image.bits.begin(), image.bits.end());
    return out;
}

inline std::vector<uint8_t> BmpFile(const Image& image)
{
    std::vector<uint8_t> dib = PackedDib(image);
    const uint32_t offset = uint32_t(14 + dib.size() - image.bits.size());
    std::vector<uint8_t> out{'B', 'M'};
    Put32(out, image.fileSize ? image.fileSize : uint32_t(14 + dib.size()));
    Put32(out, 0);
    Put32(out, image.bitsOffset ? image.bitsOffset : offset);
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// A 24-bit image filled with one colour.
inline Image Solid24(int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bitCount = 24;
    const uint32_t stride = Stride(24, width);
    image.bits.assign(size_t(stride) * uint32_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = image.bits.data() + y * stride + x * 3;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    return image;
}

} // namespace bmptest
