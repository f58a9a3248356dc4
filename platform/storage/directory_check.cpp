// Checks a compound file's directory before libgsf reads it. libgsf builds its tree by recursing
// once per sibling and child link, so a directory whose entries form one long chain overflows
// the stack inside the library, where no limit of ours can act. Here the same links are followed
// without recursion: every entry at most once, and no path longer than a bound that any writer's
// tree stays far below.
#include "platform/storage/directory_check.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform::storage::detail {

namespace {

constexpr uint32_t kNoSector = 0xFFFFFFFEu; // end of a chain
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr size_t kHeaderSize = 512;
constexpr size_t kEntrySize = 128;
constexpr size_t kHeaderFatSectors = 109;

bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

class Reader {
public:
    // Sector n starts at (n + 1) sector sizes: the header fills the first sector, whatever its size.
    Reader(int fd, uint64_t fileSize, unsigned shift)
        : m_fd(fd), m_fileSize(fileSize), m_sectorSize(size_t{1} << shift),
          m_sectors(fileSize <= m_sectorSize ? 0 : (fileSize - 1) / m_sectorSize)
    {
    }

    uint64_t SectorCount() const { return m_sectors; }
    size_t SectorSize() const { return m_sectorSize; }

    bool ReadSector(uint32_t sector, uint8_t* out) const { return ReadSectors(sector, 1, out); }

    // count sectors that follow one another from first, in one read.
    bool ReadSectors(uint32_t first, size_t count, uint8_t* out) const
    {
        if (first >= m_sectors || count > m_sectors - first) return false;
        // A last sector cut short by the end of the file reads as zeros past it.
        const uint64_t at = (static_cast<uint64_t>(first) + 1) * m_sectorSize;
        const size_t bytes = count * m_sectorSize;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, m_fileSize - at));
        std::fill(out + n, out + bytes, uint8_t{0});
        return ReadAt(m_fd, at, out, n);
    }

private:
    int m_fd;
    uint64_t m_fileSize;
    size_t m_sectorSize;
    uint64_t m_sectors;
};

// The allocation table, gathered through the header's list of its sectors and the chain of
// list sectors after it. False when the lists point outside the file or loop.
bool ReadFat(const Reader& file, const uint8_t* header, std::vector<uint32_t>& fat)
{
    const uint32_t fatSectors = ReadLE32(header + 0x2C);
    if (fatSectors > file.SectorCount()) return false;
    std::vector<uint32_t> list;
    for (size_t i = 0; i < kHeaderFatSectors && list.size() < fatSectors; ++i)
        list.push_back(ReadLE32(header + 0x4C + 4 * i));
    std::vector<uint8_t> sector(file.SectorSize());
    const size_t perListSector = file.SectorSize() / 4 - 1;
    uint32_t next = ReadLE32(header + 0x44);
    for (uint64_t hops = 0; list.size() < fatSectors; ++hops) {
        if (hops > file.SectorCount() || !file.ReadSector(next, sector.data())) return false;
        for (size_t i = 0; i < perListSector && list.size() < fatSectors; ++i)
            list.push_back(ReadLE32(sector.data() + 4 * i));
        next = ReadLE32(sector.data() + 4 * perListSector);
    }
    // The table's sectors, a run of sectors that follow one another in one read (a writer mostly
    // puts them together).
    const size_t perSector = file.SectorSize() / 4;
    fat.assign(list.size() * perSector, 0);
    std::vector<uint8_t> run;
    for (size_t first = 0; first < list.size();) {
        size_t end = first + 1;
        while (end < list.size() && end - first < 256 && list[end] == list[end - 1] + 1) ++end;
        run.resize((end - first) * file.SectorSize());
        if (!file.ReadSectors(list[first], end - first, run.data())) return false;
        for (size_t i = 0; i < (end - first) * perSector; ++i) fat[first * perSector + i] = ReadLE32(run.data() + 4 * i);
        first = end;
    }
    return true;
}

} // namespace

HRESULT CheckDirectoryTree(int fd, uint64_t fileSize)
{
    uint8_t header[kHeaderSize];
    if (fileSize < kHeaderSize || !ReadAt(fd, 0, header, kHeaderSize)) return STG_E_DOCFILECORRUPT;
    const unsigned shift = ReadLE16(header + 0x1E);
    if (shift != 9 && shift != 12) return STG_E_DOCFILECORRUPT;
    Reader file(fd, fileSize, shift);
    std::vector<uint32_t> fat;
    if (!ReadFat(file, header, fat)) return STG_E_DOCFILECORRUPT;

    // The directory's sectors, following its chain through the table; a chain longer than the
    // file loops. Sectors that follow one another are read together.
    std::vector<uint32_t> chain;
    for (uint32_t s = ReadLE32(header + 0x30); s != kNoSector; s = fat[s]) {
        if (chain.size() >= file.SectorCount() || s >= fat.size()) return STG_E_DOCFILECORRUPT;
        chain.push_back(s);
    }
    std::vector<uint8_t> directory(chain.size() * file.SectorSize());
    for (size_t first = 0; first < chain.size();) {
        size_t end = first + 1;
        while (end < chain.size() && chain[end] == chain[end - 1] + 1) ++end;
        if (!file.ReadSectors(chain[first], end - first, directory.data() + first * file.SectorSize()))
            return STG_E_DOCFILECORRUPT;
        first = end;
    }
    const size_t entries = directory.size() / kEntrySize;
    if (entries == 0) return STG_E_DOCFILECORRUPT;

    // Every link from the root entry, depth first with a stack of our own.
    std::vector<bool> seen(entries, false);
    struct Step {
        uint32_t entry;
        uint32_t depth;
    };
    std::vector<Step> stack{{0, 0}};
    seen[0] = true;
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        const uint8_t* e = directory.data() + static_cast<size_t>(step.entry) * kEntrySize;
        const uint8_t type = e[0x42];
        const bool isStorage = type == 1 || type == 5;
        for (size_t field : {size_t{0x44}, size_t{0x48}, size_t{0x4C}}) {
            if (field == 0x4C && !isStorage) continue;
            if (field != 0x4C && step.entry == 0) continue; // the root has no siblings
            uint32_t link = ReadLE32(e + field);
            if (link == kNoEntry) continue;
            // Links past the directory are libgsf's to refuse; a second way to an entry loops.
            if (link >= entries) continue;
            if (seen[link] || step.depth + 1 > kMaxDirectoryLinkDepth) return STG_E_DOCFILECORRUPT;
            seen[link] = true;
            stack.push_back({link, step.depth + 1});
        }
    }
    return S_OK;
}

} // namespace platform::storage::detail
