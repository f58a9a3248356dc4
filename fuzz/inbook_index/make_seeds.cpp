// Writes the seed blocks of the in-book index fuzz target's corpus: a plain and an enciphered
// block of three records.
#include "InBookIndexFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UseTestCipherKey();
    for (const auto& [name, block] : MakeInBookIndexSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 1;
        const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        if (std::fclose(file) != 0 || !written) return 1;
    }
    return 0;
}
