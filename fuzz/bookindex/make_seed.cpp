// Writes the seed index of the fuzz target's corpus.
#include "FuzzSupport.h"
#include "libs/bookindex/IndexCreation.h"

#include <cstdio>
#include <string>

namespace {

// The index of a book as large as a real one gets (some 500 pages): 20,000 keywords of one to three
// words, each on one to four pages, and a SKU on every tenth.
HRESULT LargeIndex(const std::string& path)
{
    // Thirty words. Each keyword below is built from them by arithmetic on i, with nothing random,
    // so that every run asks for the same index.
    static const char* const kWords[] = {"concrete", "block", "wall", "gypsum", "stud", "door", "window", "roof",
                                         "floor", "joist", "beam", "pipe", "steel", "copper", "valve", "board",
                                         "frame", "tile", "mesh", "black", "sealant", "insulation", "flashing",
                                         "fitting", "elbow", "shingle", "stain", "conduit", "panel", "outlet"};
    constexpr unsigned kCount = sizeof kWords / sizeof kWords[0];
    const DWORD h = CreateIndexer();
    HRESULT hr = CreateNewIndexFileA(h, path, true);
    // hr does not change inside the loop, so a failed create skips all 20,000 rounds and, below,
    // the finalize, while DestroyIndexer still gets the handle.
    for (unsigned i = 0; hr == S_OK && i < 20000; ++i) {
        std::string keyword = kWords[i % kCount];
        // The second word moves on once every 30 keywords: i = 35 gives "door", then "block" (35 /
        // 30 = 1), then the number, "door block 35". Without a number the text comes round again:
        // i = 1 and i = 901 both give "block concrete".
        if (i % 3 != 0) keyword += std::string(" ") + kWords[(i / kCount) % kCount];
        if (i % 5 == 0) keyword += " " + std::to_string(i);
        const DWORD page = 1 + i % 500;
        DWORD id = 0;
        NewBookmark(h, keyword, page, id);
        // The modulo wraps pages back into 1 to 500: i = 499 starts on page 500 and adds 38, 75
        // and 112.
        for (unsigned more = 1; more <= i % 4; ++more) AddBookmark(h, keyword, 1 + (page + more * 37) % 500);
        // A multiple of 10 is also a multiple of 5, so a keyword with a SKU ends in its own number
        // and is not shared.
        if (i % 10 == 0) AddSku(h, keyword, 100000 + i, page);
    }
    if (hr == S_OK) hr = FinalizeIndex(h);
    DestroyIndexer(h);
    return hr;
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    const std::string path = std::string(argv[1]) + "/seed.idx";
    const DWORD h = CreateIndexer();
    if (CreateNewIndexFileA(h, path.c_str(), true) != S_OK) return 1;
    DWORD id = 0;
    NewBookmark(h, "black steel pipe", 10, id);
    AddBookmark(h, "pipe, black", 10);
    NewBookmark(h, "copper tube", 11, id);
    // Seven more pages for one keyword: 20, 23 and so on up to 38.
    for (DWORD p = 20; p < 40; p += 3) AddBookmark(h, "copper tube", p);
    NewBookmark(h, "steel, black pipe", 12, id);
    AddSku(h, "pipe", 4711, 12);
    AddSku(h, "a:b", 12, 13);
    AddBookmarkID(h, "a:b", 12, 14);
    HRESULT hr = FinalizeIndex(h);
    DestroyIndexer(h);
    if (hr != S_OK) return 1;
    return LargeIndex(std::string(argv[1]) + "/large.idx") == S_OK ? 0 : 1;
}
