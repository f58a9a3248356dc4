// Writes the seed pictures of the JPEG fuzz target: a colour and a grey picture compressed by
// libjpeg, each behind the settings byte (bit 0 fast, bit 1 quantized to 256 colours); and a
// picture as large as a real costbook picture: a page-wide photograph, 8 by 6 inches at 150
// dots an inch (1200 x 900), with the detail of one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

std::vector<uint8_t> Compress(int width, int height, int components, bool photo = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    while (info.next_scanline < info.image_height) {
        if (photo) {
            // Smooth shading with fine texture, as in a photograph: neither flat nor noise.
            uint32_t state = info.next_scanline * 2654435761u;
            const int y = static_cast<int>(info.next_scanline);
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                for (int c = 0; c < components; ++c) {
                    const int shade = (x * (3 + c) / 11 + y * (5 - c) / 9 + ((x / 40 + y / 30) % 2) * 60) % 256;
                    row[static_cast<size_t>(x * components + c)] = static_cast<uint8_t>((shade + (state >> 27)) % 256);
                }
            }
        } else {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 29 + info.next_scanline * 17);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

bool Write(const std::string& path, uint8_t settings, const std::vector<uint8_t>& picture)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fputc(settings, f) != EOF && std::fwrite(picture.data(), 1, picture.size(), f) == picture.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<uint8_t> colour = Compress(16, 12, 3), grey = Compress(8, 8, 1);
    bool ok = Write(folder + "/colour_default.bin", 0, colour);
    ok &= Write(folder + "/colour_fast_256.bin", 3, colour);
    ok &= Write(folder + "/grey.bin", 2, grey);
    ok &= Write(folder + "/photo_1200x900.bin", 0, Compress(1200, 900, 3, true));
    return ok ? 0 : 1;
}
