// Pages of a file read with pread into memory of its own, for a scattered set of places that a
// step is about to read. Touching a page of a file mapping for the first time costs a fault,
// which on a virtual machine can cost several times what reading the page does: a few hundred
// scattered pages read through the mapping cost milliseconds.
//
// Wanted places are collected first, then read: adjacent pages in one read. Find answers a
// place only when all its bytes were read, so a reader falls back on the mapping otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

class FilePages {
public:
    static constexpr size_t kPageSize = 4096;

    // The pages read are kept in the given memory, each read's pages in one block of it.
    explicit FilePages(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : m_wanted(memory), m_runs(memory), m_runOfPage(memory), m_chunks(memory)
    {
    }
    ~FilePages() { Clear(); }
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    // Forgets the pages read and gives their memory back.
    void Clear();
    // The pages holding [offset, offset + length) are wanted.
    void Want(uint64_t offset, uint32_t length);
    // Reads the wanted pages not read yet, at most maxPages in all (the others are not read),
    // from the open file of the given size. A run whose read fails is left out.
    void Read(int fd, uint64_t fileSize, size_t maxPages);
    // The bytes [offset, offset + length) when they were read; null otherwise.
    const unsigned char* Find(uint64_t offset, uint32_t length) const;
    size_t PageCount() const { return m_pageCount; }

private:
    struct Run {
        uint64_t firstPage;
        uint64_t pages;
        unsigned char* data; // its first byte
        uint64_t bytes; // read (the file's last page may be short)
    };
    // The run holding the page, or null.
    const Run* RunOf(uint64_t page) const;
    bool Has(uint64_t page) const;

    std::pmr::vector<uint64_t> m_wanted;   // page numbers
    std::pmr::vector<Run> m_runs;          // in the order they were read, not overlapping
    std::pmr::vector<uint32_t> m_runOfPage; // page number -> 1 + its run in m_runs; 0 when not read
    std::pmr::vector<std::pair<unsigned char*, size_t>> m_chunks; // blocks of pages read
    size_t m_pageCount = 0;
};
