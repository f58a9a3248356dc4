#include "update/downloader/Crc32.h"

#include <zlib.h>

#include <array>
#include <mutex>
#include <vector>

namespace {

std::array<uint32_t, 256> g_table;
std::once_flag g_tableBuilt;

void FillTable()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_table[n] = c;
    }
}

} // namespace

void BuildCrc32Table() { std::call_once(g_tableBuilt, FillTable); }

// zlib's crc32 computes the same values several bytes at a time; a download checks hundreds of
// megabytes with it as they arrive, where the byte-wise table took longer than the transfer.
uint32_t UpdateCrc32(size_t length, uint32_t previousCrc, const void* bytes)
{
    if (length == 0) return previousCrc;
    return static_cast<uint32_t>(::crc32_z(previousCrc, static_cast<const Bytef*>(bytes), length));
}

uint32_t Crc32OfFile(CFile& file)
{
    constexpr UINT kBlock = 10000;
    std::vector<uint8_t> buffer(kBlock);
    file.SeekToBegin();
    uint32_t crc = 0;
    for (;;) {
        UINT n = file.Read(buffer.data(), kBlock);
        if (n == 0) break;
        crc = UpdateCrc32(n, crc, buffer.data());
    }
    return crc;
}

bool Crc32OfFileName(const std::string& path, uint32_t& crc)
{
    try {
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
        crc = Crc32OfFile(file);
        return true;
    } catch (...) {
        return false;
    }
}
