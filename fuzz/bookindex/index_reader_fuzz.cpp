// libFuzzer target: any bytes as an index file, opened, searched and browsed.
#include "libs/bookindex/IndexViewer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string TempPath()
{
    static const std::string path = "/tmp/bookindex-fuzz-" + std::to_string(::getpid()) + ".idx";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = TempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex(path) == S_OK) {
        static const char* queries[] = {"pipe", "+steel -copper", "\"black steel\"", "a:b", "s"};
        for (int mode = 0; mode < 3; ++mode) {
            for (const char* q : queries) {
                viewer.Search(q, nullptr, 0, mode);
                // The first results, as a user opens them: each reads its keyword's whole line,
                // and hundreds would cost a minute an input at the real size under the
                // sanitizers and reach no other code.
                for (int i = 0; i < viewer.GetFinalResultSize() && i < 10; ++i) {
                    viewer.MoveToIndexEntry(i);
                    BookIndex::CIndexEntry e = viewer.GetCurrentIndexEntry();
                    std::string text;
                    e.GetPageSetString(text);
                    viewer.GetBrowseEntryFromIndexKeyword(e, 0).GetPageSetString(text);
                }
            }
        }
        const unsigned long records = viewer.GetBrowseRecordCount();
        for (unsigned long r = 0; r < records && r < 2000; ++r) {
            viewer.SetBrowserAddressIndex(static_cast<int>(r));
            BookIndex::CBrowseEntry b = viewer.GetCurrentBrowseEntry();
            std::string text;
            b.GetPageSetString(text);
            unsigned long id = 0;
            while (b.GetNextIdValue(id) == S_OK) {
            }
        }
        viewer.SetBrowserAddress_Find("pipe");
        viewer.MoveNextBrowseEntry();
        viewer.MovePreviousBrowseEntry();
        viewer.GetCurrentBrowseEntry();
        viewer.TimeTest(100);
    }
    viewer.CloseIndex();
    // Closing may leave the word postings file beside the index.
    ::unlink(path.c_str());
    ::unlink((path + ".wordpostings").c_str());
    return 0;
}
