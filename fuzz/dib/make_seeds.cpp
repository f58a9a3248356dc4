// Writes the seed images of the fuzz target with the tests' BMP writer: every bit depth as a BMP
// file and as a packed DIB, a core-header image and a top-down one; and a bitmap as large as a
// real costbook picture: a page-wide photograph, 8 by 6 inches at 150 dots an inch (1200 x 900)
// in true colour.
#include "costdesk/ui/tests/BmpWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bmptest::Image Image(uint16_t bitCount, int32_t width, int32_t height, uint32_t colors)
{
    bmptest::Image image;
    image.bitCount = bitCount;
    image.width = width;
    image.height = height;
    image.clrUsed = colors;
    for (uint32_t i = 0; i < colors; ++i) image.colors.insert(image.colors.end(), {uint8_t(i), uint8_t(2 * i), 7, 0});
    image.bits.resize(size_t(bmptest::Stride(bitCount, width)) * uint32_t(height < 0 ? -height : height));
    for (size_t i = 0; i < image.bits.size(); ++i) image.bits[i] = uint8_t(i * 37);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    struct Seed {
        const char* name;
        bmptest::Image image;
    } seeds[] = {
        {"mono", Image(1, 9, 3, 2)},        {"nibbles", Image(4, 5, 2, 16)}, {"indexed", Image(8, 3, 2, 4)},
        {"high", Image(16, 3, 3, 0)},       {"true", Image(24, 5, 3, 0)},    {"deep", Image(32, 2, 2, 0)},
        {"topdown", Image(8, 4, -3, 256)},
    };
    for (const Seed& seed : seeds) {
        ok &= Write(folder + "/" + seed.name + ".bmp", bmptest::BmpFile(seed.image));
        ok &= Write(folder + "/" + seed.name + ".dib", bmptest::PackedDib(seed.image));
    }
    bmptest::Image core = Image(4, 2, 1, 0);
    core.headerSize = 12;
    for (int i = 0; i < 16; ++i) core.colors.insert(core.colors.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    ok &= Write(folder + "/core.bmp", bmptest::BmpFile(core));
    ok &= Write(folder + "/photo_1200x900.bmp", bmptest::BmpFile(Image(24, 1200, 900, 0)));
    // The splash picture the build draws: the largest bitmap the program loads.
    if (const char* splash = std::getenv("SPLASH")) {
        std::ifstream in(splash, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok &= !bytes.empty() && Write(folder + "/splash.bmp", bytes);
    }
    return ok ? 0 : 1;
}
