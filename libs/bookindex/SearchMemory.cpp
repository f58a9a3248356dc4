#include "libs/bookindex/SearchMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SEARCH_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEARCH_ARENA_ASAN 1
#endif
#endif
#ifdef SEARCH_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;

// In the sanitizer build a given-back block is poisoned past its free-list link, so that a use
// after it was given back is reported.
void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes)
{
#ifdef SEARCH_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}

void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes)
{
#ifdef SEARCH_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
}
} // namespace

namespace searchmemory {

size_t MappedBytes(size_t bytes)
{
    const size_t unit = bytes >= kHugePage ? kHugePage : kPage;
    return (bytes + unit - 1) / unit * unit;
}

void* MapBlock(size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void UnmapBlock(void* p, size_t bytes) { ::munmap(p, bytes); }

void* RemapBlock(void* p, size_t oldBytes, size_t newBytes)
{
    void* moved = ::mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (newBytes >= kHugePage) ::madvise(moved, newBytes, MADV_HUGEPAGE);
#endif
    return moved;
}

} // namespace searchmemory

// The sanitizer's marks outlive the mapping: a later mapping at the same place starts clean.
SearchArena::~SearchArena()
{
    if (m_base == nullptr) return;
    Unpoison(m_base, kReserved);
    ::munmap(m_base, kReserved);
}

// The class of a given-back block of this many bytes: its size is at least 64 << class.
int SearchArena::ClassBelow(size_t bytes)
{
    int c = 0;
    while (c + 1 < kClasses && (kAlignment << (c + 1)) <= bytes) ++c;
    return c;
}

// The reservation is made on first use: an engine that never searches takes no memory. It is
// aligned to a huge page so that its pages can all be huge.
bool SearchArena::Reserve()
{
    if (m_base != nullptr) return true;
    if (m_unavailable) return false;
    void* p = ::mmap(nullptr, kReserved + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        m_unavailable = true;
        return false;
    }
    char* const start = static_cast<char*>(p);
    char* const aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (aligned != start) ::munmap(start, static_cast<size_t>(aligned - start));
    const size_t tail = static_cast<size_t>(start + kReserved + kHugePage - (aligned + kReserved));
    if (tail != 0) ::munmap(aligned + kReserved, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, kReserved, MADV_HUGEPAGE);
#endif
    m_base = aligned;
    return true;
}

void* SearchArena::TakeFresh(size_t bytes)
{
    if (!Reserve() || kReserved - m_top < bytes) return nullptr;
    void* p = m_base + m_top;
    m_top += bytes;
    return p;
}

// A given-back block is taken from the first class whose blocks all hold the request, else from
// the request's own class when its first block holds it; the rest of a larger block is not
// split off.
void* SearchArena::Take(size_t bytes)
{
    if (bytes > kLargestBlock) return nullptr;
    bytes = BlockSize(std::max<size_t>(bytes, sizeof(FreeBlock)));
    int c = ClassBelow(bytes);
    if ((kAlignment << c) < bytes) ++c;
    for (int k = c; k < kClasses; ++k) {
        if (FreeBlock* block = m_free[k]) {
            m_free[k] = block->next;
            Unpoison(block, bytes);
            return block;
        }
    }
    const int below = ClassBelow(bytes);
    if (FreeBlock* block = m_free[below]; block != nullptr && block->bytes >= bytes) {
        m_free[below] = block->next;
        Unpoison(block, bytes);
        return block;
    }
    return TakeFresh(bytes);
}

void* SearchArena::TakeZeroed(size_t bytes)
{
    if (bytes > kLargestBlock) return nullptr;
    return TakeFresh(BlockSize(std::max<size_t>(bytes, sizeof(FreeBlock))));
}

void SearchArena::Give(void* p, size_t bytes)
{
    if (p == nullptr) return;
    bytes = BlockSize(std::max<size_t>(bytes, sizeof(FreeBlock)));
    FreeBlock* block = static_cast<FreeBlock*>(p);
    const int c = ClassBelow(bytes);
    block->next = m_free[c];
    block->bytes = bytes;
    m_free[c] = block;
    Poison(static_cast<char*>(p) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
}

void* SearchArena::do_allocate(size_t bytes, size_t alignment)
{
    if (alignment <= kAlignment) {
        if (void* p = Take(bytes)) return p;
    }
    return ::operator new(bytes, std::align_val_t(alignment));
}

void SearchArena::do_deallocate(void* p, size_t bytes, size_t alignment)
{
    if (Holds(p)) Give(p, bytes);
    else ::operator delete(p, std::align_val_t(alignment));
}
