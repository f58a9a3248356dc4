// Writes the seed index of the fuzz target's corpus.
#include "libs/bookindex/IndexCreation.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <index path>\n", argv[0]);
        return 2;
    }
    const DWORD h = CreateIndexer();
    if (CreateNewIndexFileA(h, argv[1], true) != S_OK) return 1;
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
