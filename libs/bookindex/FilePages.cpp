#include "libs/bookindex/FilePages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

void FilePages::Clear()
{
    m_wanted.clear();
    m_runs.clear();
    m_bytes.clear();
    m_pageCount = 0;
}

void FilePages::Want(uint64_t offset, uint32_t length)
{
    const uint64_t first = offset / kPageSize, last = (offset + (length ? length : 1) - 1) / kPageSize;
    for (uint64_t page = first; page <= last; ++page) m_wanted.push_back(page);
}

const FilePages::Run* FilePages::RunFrom(uint64_t page) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), page,
                               [](uint64_t p, const Run& run) { return p < run.firstPage; });
    return it == m_runs.begin() ? nullptr : &*(it - 1);
}

bool FilePages::Has(uint64_t page) const
{
    const Run* run = RunFrom(page);
    return run && page < run->firstPage + run->pages;
}

void FilePages::Read(int fd, uint64_t fileSize, size_t maxPages)
{
    std::sort(m_wanted.begin(), m_wanted.end());
    m_wanted.erase(std::unique(m_wanted.begin(), m_wanted.end()), m_wanted.end());
    const uint64_t filePages = (fileSize + kPageSize - 1) / kPageSize;
    std::vector<Run> fresh;
    size_t added = 0;
    for (uint64_t page : m_wanted) {
        if (page >= filePages || Has(page)) continue;
        if (m_pageCount + added >= maxPages) break;
        if (!fresh.empty() && fresh.back().firstPage + fresh.back().pages == page) ++fresh.back().pages;
        else fresh.push_back({page, 1, 0, 0});
        ++added;
    }
    m_wanted.clear();
    if (fresh.empty()) return;
    const size_t start = m_bytes.size();
    m_bytes.GrowUninitialized(start + added * kPageSize);
    size_t at = start;
    for (Run& run : fresh) {
        run.at = at;
        const uint64_t offset = run.firstPage * kPageSize;
        const uint64_t want = std::min<uint64_t>(run.pages * kPageSize, fileSize - offset);
        uint64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, m_bytes.data() + at + done, want - done, static_cast<off_t>(offset + done));
            if (n > 0) done += static_cast<uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        run.bytes = done;
        at += run.pages * kPageSize;
    }
    // Runs read short keep the bytes they have: Find checks a place's end against them.
    m_merged.clear();
    std::merge(m_runs.begin(), m_runs.end(), fresh.begin(), fresh.end(), std::back_inserter(m_merged),
               [](const Run& a, const Run& b) { return a.firstPage < b.firstPage; });
    m_runs.swap(m_merged);
    m_pageCount += added;
}

const unsigned char* FilePages::Find(uint64_t offset, uint32_t length) const
{
    const Run* run = RunFrom(offset / kPageSize);
    if (run == nullptr) return nullptr;
    const uint64_t from = offset - run->firstPage * kPageSize;
    if (from + length > run->bytes) return nullptr;
    return m_bytes.data() + run->at + from;
}
