// Bytes of a file read with pread into memory of its own, for a scattered set of places that a
// step is about to read. Touching a page of a file mapping for the first time costs a fault,
// which on a virtual machine can cost several times what reading the page does: a few hundred
// scattered pages read through the mapping cost milliseconds. Fresh memory costs about as much
// a page, so only the places wanted are read and kept, not the whole pages around them.
//
// Wanted places are collected first, then read: places close together in one read. Find answers
// a place only when all its bytes were read, so a reader falls back on the mapping otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

class FilePages {
public:
    static constexpr size_t kPageSize = 4096;
    // Places this close together are read as one: a read of its own costs more than the gap.
    static constexpr uint64_t kJoinGap = 512;

    // The bytes read are kept in the given memory, each read's bytes in one block of it.
    explicit FilePages(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : m_wanted(memory), m_runs(memory), m_chunks(memory)
    {
    }
    ~FilePages() { Clear(); }
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    // Forgets the bytes read and gives their memory back.
    void Clear();
    // The bytes [offset, offset + length) are wanted (one byte when length is 0).
    void Want(uint64_t offset, uint32_t length);
    // Reads the wanted places not read yet, in file order while the pages they lie on number at
    // most maxPages in all (the others are not read), from the open file of the given size. A
    // place whose read fails is left out.
    void Read(int fd, uint64_t fileSize, size_t maxPages);
    // The bytes [offset, offset + length) when they were read; null otherwise.
    const unsigned char* Find(uint64_t offset, uint32_t length) const;
    // Pages that the places read lie on (a page shared by two reads counts twice).
    size_t PageCount() const { return m_pageCount; }

private:
    struct Run {
        uint64_t offset;
        uint64_t bytes; // read (a read at the file's end may be short)
        unsigned char* data;
    };

    std::pmr::vector<std::pair<uint64_t, uint64_t>> m_wanted; // [from, to)
    std::pmr::vector<Run> m_runs;                              // ascending by offset
    uint64_t m_longestRun = 0;
    std::pmr::vector<std::pair<unsigned char*, size_t>> m_chunks; // blocks of bytes read
    size_t m_pageCount = 0;
};
