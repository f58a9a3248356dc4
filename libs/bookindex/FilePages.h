// Pages of a file read with pread into memory of its own, for a scattered set of places that a
// step is about to read. Touching a page of a file mapping for the first time costs a fault,
// which on a virtual machine can cost several times what reading the page does: a few hundred
// scattered pages read through the mapping cost milliseconds.
//
// Wanted places are collected first, then read: adjacent pages in one read. Find answers a
// place only when all its bytes were read, so a reader falls back on the mapping otherwise.
#pragma once

#include "libs/bookindex/SearchMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

class FilePages {
public:
    static constexpr size_t kPageSize = 4096;

    // The pages read are kept in the arena when one is given.
    explicit FilePages(SearchArena* arena = nullptr)
        : m_wanted(Memory(arena)), m_runs(Memory(arena)), m_runOfPage(Memory(arena)), m_bytes(arena)
    {
    }

    // Forgets the pages read; the memory is kept.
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
        size_t at; // of its first byte in m_bytes
        uint64_t bytes; // read (the file's last page may be short)
    };
    // The run holding the page, or null.
    const Run* RunOf(uint64_t page) const;
    bool Has(uint64_t page) const;

    static std::pmr::memory_resource* Memory(SearchArena* arena)
    {
        return arena ? static_cast<std::pmr::memory_resource*>(arena) : std::pmr::get_default_resource();
    }

    std::pmr::vector<uint64_t> m_wanted;   // page numbers
    std::pmr::vector<Run> m_runs;          // in the order they were read, not overlapping
    std::pmr::vector<uint32_t> m_runOfPage; // page number -> 1 + its run in m_runs; 0 when not read
    ArenaVector<unsigned char> m_bytes;
    size_t m_pageCount = 0;
};
