// Writes the seed books of the costbook document target: store editions whose pages have
// heading blocks and marked blocks of SKU lines, plain and enciphered, with each setting byte.
#include "CostbookDocumentSeeds.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UseTestCipherKey();
    int n = 0;
    for (const std::vector<uint8_t>& seed : CostbookDocumentSeeds()) {
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".cbk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        if (!out) return 1;
    }
    // The books the build compiled: the sample, and a book of 500 pages, the size of a real one.
    for (const auto& [variable, name] : {std::pair{"SAMPLE_BOOK", "/sample.cbk"}, {"LARGE_BOOK", "/large.cbk"}}) {
        const char* path = std::getenv(variable);
        if (!path) continue;
        std::ifstream in(path, std::ios::binary);
        const std::string book((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (book.empty()) return 1;
        std::ofstream out(std::string(argv[1]) + name, std::ios::binary);
        out.write(book.data(), static_cast<std::streamsize>(book.size()));
        if (!out) return 1;
    }
    return 0;
}
