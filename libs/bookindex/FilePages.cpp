/*
 * Copies scattered file pages into memory and answers lookups from the copies. Want only notes
 * page numbers; Read turns them into runs of neighbouring pages, loads each run and enters its
 * pages in a table that Find consults. Pointers from Find stay valid across later reads, until
 * Clear or destruction.
 */
#include "libs/bookindex/FilePages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr size_t kChunkAlignment = 64;
} // namespace

void FilePages::Clear()
{
    m_wanted.clear();
    m_runs.clear();
    m_runOfPage.clear();
    // A memory resource must get back each block with the size and alignment it was allocated
    // with.
    for (const auto& [bytes, size] : m_chunks) m_chunks.get_allocator().resource()->deallocate(bytes, size, kChunkAlignment);
    m_chunks.clear();
    m_pageCount = 0;
}

void FilePages::Want(uint64_t offset, uint32_t length)
{
    // A zero length counts as one byte. Offset 4090 with length 10 ends at byte 4099, so pages 0
    // and 1 are wanted.
    const uint64_t first = offset / kPageSize, last = (offset + (length ? length : 1) - 1) / kPageSize;
    for (uint64_t page = first; page <= last; ++page) m_wanted.push_back(page);
}

const FilePages::Run* FilePages::RunOf(uint64_t page) const
{
    if (page >= m_runOfPage.size() || m_runOfPage[page] == 0) return nullptr;
    return &m_runs[m_runOfPage[page] - 1];
}

bool FilePages::Has(uint64_t page) const { return RunOf(page) != nullptr; }

void FilePages::Read(int fd, uint64_t fileSize, size_t maxPages)
{
    // Sorting brings duplicates and neighbours together, which both unique and the run building
    // below rely on.
    std::sort(m_wanted.begin(), m_wanted.end());
    m_wanted.erase(std::unique(m_wanted.begin(), m_wanted.end()), m_wanted.end());
    const uint64_t filePages = (fileSize + kPageSize - 1) / kPageSize;
    if (m_runOfPage.size() < filePages) m_runOfPage.resize(filePages, 0);
    std::pmr::vector<Run> fresh(m_runs.get_allocator());
    size_t added = 0;
    for (uint64_t page : m_wanted) {
        if (page >= filePages || Has(page)) continue;
        // The limit includes pages from earlier reads. Wanted pages beyond it are dropped and must
        // be wanted again.
        if (m_pageCount + added >= maxPages) break;
        // Pages 3, 4 and 7 become two runs, 3 to 4 and 7, sharing one block of 12288 bytes.
        if (!fresh.empty() && fresh.back().firstPage + fresh.back().pages == page) ++fresh.back().pages;
        else fresh.push_back({page, 1, 0, 0});
        ++added;
    }
    m_wanted.clear();
    if (fresh.empty()) return;
    // The pages of this read in one block of their own: earlier pages stay where they are.
    const size_t chunkSize = added * kPageSize;
    // Reserved before allocating, so that recording the block cannot throw and leak it.
    m_chunks.reserve(m_chunks.size() + 1);
    unsigned char* const chunk = static_cast<unsigned char*>(m_chunks.get_allocator().resource()->allocate(chunkSize, kChunkAlignment));
    m_chunks.emplace_back(chunk, chunkSize);
    unsigned char* at = chunk;
    for (Run& run : fresh) {
        run.data = at;
        const uint64_t offset = run.firstPage * kPageSize;
        // The last page may be partial: in a file of 10000 bytes, page 2 has only 1808 to read.
        const uint64_t want = std::min<uint64_t>(run.pages * kPageSize, fileSize - offset);
        uint64_t done = 0;
        while (done < want) {
            // pread may return fewer bytes than asked, hence the loop; it ends early at end of
            // file or on an error other than EINTR.
            const ssize_t n = ::pread(fd, at + done, want - done, static_cast<off_t>(offset + done));
            if (n > 0) done += static_cast<uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        run.bytes = done;
        at += run.pages * kPageSize;
    }
    // Runs read short keep the bytes they have: Find checks a place's end against them.
    for (const Run& run : fresh) {
        m_runs.push_back(run);
        for (uint64_t page = run.firstPage; page < run.firstPage + run.pages; ++page)
            m_runOfPage[page] = static_cast<uint32_t>(m_runs.size());
    }
    m_pageCount += added;
}

const unsigned char* FilePages::Find(uint64_t offset, uint32_t length) const
{
    const Run* run = RunOf(offset / kPageSize);
    if (run == nullptr) return nullptr;
    const uint64_t from = offset - run->firstPage * kPageSize;
    // A place must lie within one run: pages that adjoin but came from separate reads are not
    // joined, and give null.
    if (from + length > run->bytes) return nullptr;
    return run->data + from;
}
