// Writes the seed index of the fuzz target's corpus.
#include "FuzzSupport.h"
#include "libs/bookindex/IndexCreation.h"

#include <cstdio>
#include <string>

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
    for (DWORD p = 20; p < 40; p += 3) AddBookmark(h, "copper tube", p);
    NewBookmark(h, "steel, black pipe", 12, id);
    AddSku(h, "pipe", 4711, 12);
    AddSku(h, "a:b", 12, 13);
    AddBookmarkID(h, "a:b", 12, 14);
    const HRESULT hr = FinalizeIndex(h);
    DestroyIndexer(h);
    return hr == S_OK ? 0 : 1;
}
