// Writes the seed books of the fuzz target's corpus with the tests' NE writer: one of every kind
// of resource at three alignments, and one with entry points and segments.
#include "plugins/extract/tests/NeWriter.h"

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
    return ok ? 0 : 1;
}
