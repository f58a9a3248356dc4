// Memory of the reading side of a keyword index. A search in a new process writes a few MiB
// of fresh memory (line tables, per-id state, pages read from the file, result records); taken
// page by page from many small mappings and the heap, every 4 KiB page costs a fault of its
// own, which on a virtual machine costs several times what writing the page does. The arena
// hands out that memory from one reservation whose pages are whole huge pages: a first search
// maps a few of them, one fault each.
//
// SearchArena: blocks of power-of-two sizes carved from the reservation, given-back blocks
// kept by size for the next blocks of the same size; blocks too large for it, or taken when
// it is full, come from their own mappings (large) or the heap (small). It is also a
// std::pmr::memory_resource for containers.
// ArenaVector: a growable array of trivially copyable values in the arena; past the arena's
// largest block it lives in a mapping of its own that grows by remapping.
#pragma once

#include "GrowableValues.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <utility>

class SearchArena final : public std::pmr::memory_resource {
public:
    // Address space reserved (only the pages written take memory) and the largest block it
    // hands out; larger blocks come from their own mappings.
    static constexpr size_t kReserved = size_t(64) << 20;
    static constexpr size_t kLargestBlock = size_t(8) << 20;
    static constexpr size_t kAlignment = 64;

    SearchArena() = default;
    ~SearchArena() override;
    SearchArena(const SearchArena&) = delete;
    SearchArena& operator=(const SearchArena&) = delete;

    // A block of at least bytes (64-byte aligned) from the arena; null when it is larger than
    // the largest block or the arena is full. Blocks are laid end to end as they are first
    // taken, so that the pages a search writes are few; a block given back is taken again for
    // a block it can hold.
    void* Take(size_t bytes);
    // A block of zero bytes: one never handed out before. Null as for Take.
    void* TakeZeroed(size_t bytes);
    // Gives back a block that Take returned, with the size asked for.
    void Give(void* p, size_t bytes);
    // The size of the block that Take hands out for bytes.
    static size_t BlockSize(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }
    bool Holds(const void* p) const
    {
        return m_base != nullptr && static_cast<const char*>(p) >= m_base && static_cast<const char*>(p) < m_base + kReserved;
    }

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // Given-back blocks of 64 << c bytes up to twice that.
    static constexpr int kClasses = 18; // 64 B .. 8 MiB
    static int ClassBelow(size_t bytes);
    bool Reserve();
    void* TakeFresh(size_t bytes);

    struct FreeBlock {
        FreeBlock* next;
        size_t bytes;
    };
    char* m_base = nullptr;
    bool m_unavailable = false;
    size_t m_top = 0; // bytes handed out from the start
    FreeBlock* m_free[kClasses] = {};
};

namespace searchmemory {
// A mapping of its own for a block the arena does not take; huge pages from 2 MiB up.
void* MapBlock(size_t bytes);
void UnmapBlock(void* p, size_t bytes);
// Grows a block from MapBlock, moving it when it must.
void* RemapBlock(void* p, size_t oldBytes, size_t newBytes);
size_t MappedBytes(size_t bytes);
} // namespace searchmemory

template <typename T>
class ArenaVector : public GrowableValues<ArenaVector<T>, T> {
    using Base = GrowableValues<ArenaVector<T>, T>;
    friend Base;
    using Base::m_capacity;
    using Base::m_data;
    using Base::m_size;

    static_assert(std::is_trivially_copyable_v<T>, "values are moved by copying their bytes");

public:
    explicit ArenaVector(SearchArena* arena = nullptr) : m_arena(arena) {}
    ~ArenaVector() { Release(); }
    ArenaVector(const ArenaVector&) = delete;
    ArenaVector& operator=(const ArenaVector&) = delete;

    // count zero values, in memory that no value was written to: pages never written take no
    // memory. Earlier contents are dropped.
    void AssignZeroed(size_t count)
    {
        Release();
        if (count == 0) return;
        if (count > (~size_t(0) >> 2) / sizeof(T)) throw std::bad_alloc();
        const size_t wanted = count * sizeof(T);
        void* p = m_arena != nullptr ? m_arena->TakeZeroed(wanted) : nullptr;
        size_t bytes = SearchArena::BlockSize(wanted);
        if (p == nullptr) {
            bytes = searchmemory::MappedBytes(wanted);
            p = searchmemory::MapBlock(bytes);
            if (p == nullptr) throw std::bad_alloc();
            m_mapped = true;
        }
        m_data = static_cast<T*>(p);
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
        m_size = count;
    }
    // Gives the memory back.
    void Release()
    {
        if (m_data != nullptr) {
            if (m_mapped) searchmemory::UnmapBlock(m_data, m_bytes);
            else m_arena->Give(m_data, m_bytes);
        }
        m_data = nullptr;
        m_size = m_capacity = m_bytes = 0;
        m_mapped = false;
    }

private:
    void Grow(size_t need)
    {
        size_t capacity = std::max(m_capacity * 2, std::max<size_t>(need, 1024 / sizeof(T) + 1));
        if (capacity > (~size_t(0) >> 2) / sizeof(T)) throw std::bad_alloc();
        const size_t wanted = capacity * sizeof(T);
        void* p = nullptr;
        size_t bytes = 0;
        bool mapped = false;
        if (!m_mapped && m_arena != nullptr) {
            p = m_arena->Take(wanted);
            bytes = SearchArena::BlockSize(wanted);
        }
        if (p == nullptr) {
            bytes = searchmemory::MappedBytes(wanted);
            mapped = true;
            p = m_mapped ? searchmemory::RemapBlock(m_data, m_bytes, bytes) : searchmemory::MapBlock(bytes);
            if (p == nullptr) throw std::bad_alloc();
        }
        if (m_data != nullptr && !m_mapped) {
            std::memcpy(p, static_cast<const void*>(m_data), m_size * sizeof(T));
            m_arena->Give(m_data, m_bytes);
        }
        m_data = static_cast<T*>(p);
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
        m_mapped = mapped;
    }

    SearchArena* m_arena;
    size_t m_bytes = 0;
    bool m_mapped = false; // in a mapping of its own (else in the arena)
};
