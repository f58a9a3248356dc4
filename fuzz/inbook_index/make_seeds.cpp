// Writes the seed blocks of the in-book index fuzz target's corpus: a plain and an enciphered
// block of three records, and the index of a book of 500 pages with ten entries a page (5,000
// records, sorted by key), as large as a real book's index list.
#include "InBookIndexFuzz.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> LargeIndex(int entries)
{
    std::vector<uint8_t> bytes(32, 0);
    const uint32_t at = static_cast<uint32_t>(bytes.size()), count = static_cast<uint32_t>(entries);
    for (int i = 0; i < 4; ++i) {
        bytes[1 + i] = static_cast<uint8_t>(at >> (8 * i));
        bytes[5 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    const uint32_t widths[] = {CIndexRecord::kKeyWidth, CIndexRecord::kTextWidth, CIndexRecord::kPagesWidth};
    for (int n = 0; n < entries; ++n) {
        const int page = 2 + n / 10;
        char key[16], text[48], pages[48];
        std::snprintf(key, sizeof key, "K%05dENTRY", n);
        std::snprintf(text, sizeof text, "Index entry %d, division %02d", n, page % 17);
        std::snprintf(pages, sizeof pages, "%d, %d-%d, %d", page, page + 2, page + 4, (page * 7) % 500 + 2);
        for (int f = 0; f < 3; ++f) {
            const char* value = f == 0 ? key : f == 1 ? text : pages;
            std::vector<uint8_t> field(widths[f], 0);
            std::memcpy(field.data(), value, std::min<size_t>(std::strlen(value), widths[f] - 1));
            bytes.insert(bytes.end(), field.begin(), field.end());
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UseTestCipherKey();
    auto seeds = MakeInBookIndexSeeds();
    seeds.emplace_back("large", LargeIndex(5000));
    for (const auto& [name, block] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 1;
        const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        if (std::fclose(file) != 0 || !written) return 1;
    }
    return 0;
}
