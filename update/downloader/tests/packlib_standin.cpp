// A stand-in PackLib for the decompression tests: each load appends a line to the file named by
// PACKLIB_STANDIN_LOG; LZSS_ExpandFile reports 6000 calls of progress (8 source bytes each)
// without the end flag, then one with it, and writes "standin" as the expanded file.
#include "platform/packlib/PackLib.h"
#include "platform/file/file.h"

#include <cstdio>
#include <cstdlib>

namespace {
__attribute__((constructor)) void AnnounceLoad()
{
    if (const char* log = std::getenv("PACKLIB_STANDIN_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
}
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t LZSS_ExpandFile(CFile&, CFile& target,
                                                                          LzssProgressProc progress, uint32_t)
{
    constexpr uint32_t kCalls = 6000;
    SCompressPerformance record{};
    record.structSize = sizeof record;
    record.operation = 1;
    record.total = kCalls * 8;
    for (uint32_t call = 0; call < kCalls; ++call) {
        record.firstCall = call == 0;
        record.callNumber = call;
        record.processed = call * 8;
        if (progress) progress(record);
    }
    record.firstCall = 0;
    record.lastCall = 1;
    record.processed = record.total;
    if (progress) progress(record);
    target.Write("standin", 7);
    return 7;
}
