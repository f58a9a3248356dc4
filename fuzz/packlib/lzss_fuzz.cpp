// libFuzzer target: any bytes expanded as LZSS data (with progress reports), and the same bytes
// (up to 1 KB) compressed and expanded again, which must give them back.
#include "PackLibFuzz.h"

namespace {

void Progress(SCompressPerformance& p) { FUZZ_CHECK(p.processed <= p.total || p.total == 0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& pack = fuzz::Pack();
    CMemFile packed(data, static_cast<UINT>(size)), out;
    int32_t n = pack.LZSS_ExpandFile(packed, out, Progress, 0);
    if (n >= 0) FUZZ_CHECK(static_cast<ULONGLONG>(n) == out.GetLength());

    // The coder's match search is the slow half; small inputs reach all of its paths.
    if (size > 1024) return 0;
    CMemFile plain(data, static_cast<UINT>(size)), coded, back;
    FUZZ_CHECK(pack.LZSS_CompressFile(plain, coded, nullptr, 0) >= 0);
    coded.SeekToBegin();
    FUZZ_CHECK(pack.LZSS_ExpandFile(coded, back, nullptr, 0) == static_cast<int32_t>(size));
    FUZZ_CHECK(fuzz::Contents(back) == std::vector<uint8_t>(data, data + size));
    return 0;
}
