// Writes the seed blocks of the paste fuzz target's corpus: a small document rendered in each
// paste form by our own renderers, a text with both kinds of line end, and the copy of a whole
// document of some 1,000 lines, the size of a real estimate's.
#include "ParagraphPasteFuzz.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    auto seeds = MakeParagraphPasteSeeds();
    seeds.push_back(MakeLargeParagraphPasteSeed());
    if (seeds.back().second.empty()) return 1;
    for (const auto& [name, block] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 1;
        const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        if (std::fclose(file) != 0 || !written) return 1;
    }
    return 0;
}
