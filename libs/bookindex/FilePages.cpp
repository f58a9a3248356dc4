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
    m_longestRun = 0;
    for (const auto& [bytes, size] : m_chunks) m_chunks.get_allocator().resource()->deallocate(bytes, size, kChunkAlignment);
    m_chunks.clear();
    m_pageCount = 0;
}

void FilePages::Want(uint64_t offset, uint32_t length) { m_wanted.emplace_back(offset, offset + (length ? length : 1)); }

void FilePages::Read(int fd, uint64_t fileSize, size_t maxPages)
{
    std::sort(m_wanted.begin(), m_wanted.end());
    std::pmr::vector<Run> fresh(m_runs.get_allocator());
    size_t added = 0, bytes = 0;
    uint64_t lastPage = ~uint64_t(0); // the last page counted
    auto pagesOf = [&](uint64_t from, uint64_t to) {
        const uint64_t first = from / kPageSize, last = (to - 1) / kPageSize;
        return static_cast<size_t>(last - first + 1 - (first == lastPage ? 1 : 0));
    };
    for (auto [from, to] : m_wanted) {
        if (from >= fileSize) continue;
        to = std::min(to, fileSize);
        if (Find(from, static_cast<uint32_t>(to - from)) != nullptr) continue;
        if (!fresh.empty() && from <= fresh.back().offset + fresh.back().bytes + kJoinGap) {
            const uint64_t end = fresh.back().offset + fresh.back().bytes;
            if (to <= end) continue;
            const size_t pages = pagesOf(std::max(from, end), to);
            if (m_pageCount + added + pages > maxPages) break;
            added += pages;
            lastPage = (to - 1) / kPageSize;
            fresh.back().bytes = to - fresh.back().offset;
            continue;
        }
        const size_t pages = pagesOf(from, to);
        if (m_pageCount + added + pages > maxPages) break;
        added += pages;
        lastPage = (to - 1) / kPageSize;
        fresh.push_back({from, to - from, nullptr});
    }
    m_wanted.clear();
    if (fresh.empty()) return;
    for (const Run& run : fresh) bytes += (run.bytes + 7) / 8 * 8;
    // The bytes of this read in one block of their own: earlier ones stay where they are.
    m_chunks.reserve(m_chunks.size() + 1);
    unsigned char* const chunk = static_cast<unsigned char*>(m_chunks.get_allocator().resource()->allocate(bytes, kChunkAlignment));
    m_chunks.emplace_back(chunk, bytes);
    unsigned char* at = chunk;
    for (Run& run : fresh) {
        run.data = at;
        const uint64_t want = run.bytes;
        uint64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, at + done, want - done, static_cast<off_t>(run.offset + done));
            if (n > 0) done += static_cast<uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        run.bytes = done;
        at += (want + 7) / 8 * 8;
    }
    // Runs read short keep the bytes they have: Find checks a place's end against them.
    for (const Run& run : fresh) {
        if (run.bytes == 0) continue;
        m_runs.push_back(run);
        m_longestRun = std::max(m_longestRun, run.bytes);
    }
    std::sort(m_runs.begin(), m_runs.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });
    m_pageCount += added;
}

// The runs that start at or before the place, nearest first, while one of them could still reach
// its end.
const unsigned char* FilePages::Find(uint64_t offset, uint32_t length) const
{
    const uint64_t end = offset + length;
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), offset, [](uint64_t o, const Run& run) { return o < run.offset; });
    while (it != m_runs.begin()) {
        --it;
        if (end <= it->offset + it->bytes) return it->data + (offset - it->offset);
        if (it->offset + m_longestRun < end) break;
    }
    return nullptr;
}
