// Writes what PackLib writes: LZSS data of estimating text and of repeats, and each cipher form
// after the byte that picks it in the cipher target. Both targets start from all of them. The
// largest is what the program codes at its largest: a costbook of 500 pages as the build
// compiled it.
#include "PackLibFuzz.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    const auto& pack = fuzz::Pack();
    std::vector<std::string> texts = {
        "",
        "Concrete footing|C-8|CY|123.45\r\nRebar #4|LF|0.85\r\n",
        std::string(3000, ' ') + "forms, labor, crew " + std::string(200, 'x'),
    };
    if (const char* large = std::getenv("LARGE_BOOK")) {
        const std::vector<uint8_t> book = fuzz::ReadFile(large);
        if (book.empty()) return 1;
        texts.emplace_back(book.begin(), book.end());
    }
    int i = 0;
    for (const std::string& text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const std::string tag = std::to_string(i++);
        CMemFile plain(bytes, static_cast<UINT>(text.size())), coded;
        pack.LZSS_CompressFile(plain, coded, nullptr, 0);
        seeds.Add("lzss_" + tag, fuzz::Contents(coded));

        CMemFile again(bytes, static_cast<UINT>(text.size())), sealed;
        pack.UBKEncryptFile(again, sealed);
        std::vector<uint8_t> seed{0};
        std::vector<uint8_t> file = fuzz::Contents(sealed);
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.Add("file_" + tag, seed);

        CMemFile archive;
        auto io = platform::packlib::MakeIo(archive);
        pack.UBKEncryptAndWriteGlobalBlock(bytes, static_cast<uint32_t>(text.size()), &io);
        pack.UBKEncryptAndWriteGlobalBlock(bytes, static_cast<uint32_t>(text.size() / 2), &io);
        seed = {1};
        std::vector<uint8_t> blocks = fuzz::Contents(archive);
        seed.insert(seed.end(), blocks.begin(), blocks.end());
        seeds.Add("block_" + tag, seed);

        seed = {2};
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.Add("buffer_" + tag, seed);
    }
    return seeds.Done();
}
