// Writes the seed books of the fuzz target's corpus with the tests' NE writer: one of every kind
// of resource at three alignments, one with entry points and segments, and one as large as the
// picture book of a real costbook of 500 pages: a picture on every eighth page (64, half of them
// JPEG pictures of 24 KB, the size of the sample book's, half metafiles of 20 KB) and the string
// table that names them, at 64-byte alignment so that offsets reach past 1 MB.
#include "plugins/extract/tests/NeWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

netest::NeWriter Book(uint16_t shift)
{
    using namespace netest;
    NeWriter book;
    book.shiftCount = shift;
    book.types = {
        {kIntegerId | 6,
         "",
         {{kIntegerId | 1, "", StringBlock({"", "100,199,range.ibk", "second"})},
          {kIntegerId | 2, "", StringBlock({"sixteen", "seventeen"})}}},
        {0, "ALDUSWMF", {{kIntegerId | 1, "", Bytes("metafile")}}},
        {kIntegerId | 2, "", {{kIntegerId | 1, "", Bytes("BM")}, {0, "Named", Bytes("named")}}},
        {0, "JPEG", {{kIntegerId | 2, "", {0xFF, 0xD8, 0xFF, 0xD9}}}},
    };
    return book;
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
    for (uint16_t shift : {0, 1, 4})
        ok &= Write(folder + "/book_shift" + std::to_string(shift) + ".ibk", Book(shift).Build());

    netest::NeWriter entries = Book(0);
    netest::UnusedBundle(entries.entryTable, 2);
    netest::FixedBundle(entries.entryTable, 3, {{1, 0x10}, {0, 0x20}});
    netest::MovableBundle(entries.entryTable, {{3, 0x3FCD, 2, 0x100}});
    entries.segments = {{1, 0x100, 0x0D60, 0x100}};
    ok &= Write(folder + "/entries.ibk", entries.Build());

    using namespace netest;
    NeWriter large;
    large.shiftCount = 6;
    std::vector<Resource> jpegs, metafiles;
    std::vector<std::string> names;
    for (uint16_t n = 1; n <= 64; ++n) {
        std::vector<uint8_t> picture(n % 2 ? 24 * 1024 : 20 * 1024);
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 131 + n * 7) >> 3);
        if (n % 2) {
            picture[0] = 0xFF, picture[1] = 0xD8, picture[picture.size() - 2] = 0xFF, picture[picture.size() - 1] = 0xD9;
            jpegs.push_back({static_cast<uint16_t>(kIntegerId | n), "", picture});
        } else {
            metafiles.push_back({static_cast<uint16_t>(kIntegerId | n), "", picture});
        }
        names.push_back(std::to_string(n * 8) + "," + std::to_string(n * 8 + 7) + ",page" + std::to_string(n * 8) + ".ibk");
    }
    std::vector<Resource> strings;
    for (size_t at = 0; at < names.size(); at += 16)
        strings.push_back({static_cast<uint16_t>(kIntegerId | (at / 16 + 1)), "",
                           StringBlock(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(at),
                                                                names.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16, names.size()))))});
    large.types = {{kIntegerId | 6, "", strings}, {0, "ALDUSWMF", metafiles}, {0, "JPEG", jpegs}};
    ok &= Write(folder + "/picture_book_500_pages.ibk", large.Build());
    return ok ? 0 : 1;
}
