#include "libs/bookindex/SearchMemory.h"

#include <sys/mman.h>

#include <new>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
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

SearchArena::~SearchArena()
{
    if (m_base != nullptr) ::munmap(m_base, kReserved);
}

int SearchArena::ClassOf(size_t bytes)
{
    int c = 0;
    for (size_t size = kSmallestBlock; size < bytes; size *= 2) ++c;
    return c;
}

size_t SearchArena::BlockSize(size_t bytes) { return kSmallestBlock << ClassOf(bytes); }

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

void* SearchArena::Take(size_t bytes)
{
    if (bytes > kLargestBlock) return nullptr;
    const int c = ClassOf(bytes);
    if (void* p = m_free[c]) {
        std::memcpy(&m_free[c], p, sizeof(void*));
        return p;
    }
    const size_t size = kSmallestBlock << c;
    if (!Reserve() || kReserved - m_top < size) return nullptr;
    void* p = m_base + m_top;
    m_top += size;
    return p;
}

void SearchArena::Give(void* p, size_t bytes)
{
    if (p == nullptr) return;
    const int c = ClassOf(bytes);
    std::memcpy(p, &m_free[c], sizeof(void*));
    m_free[c] = p;
}

void* SearchArena::do_allocate(size_t bytes, size_t alignment)
{
    if (alignment <= kSmallestBlock) {
        if (void* p = Take(bytes)) return p;
    }
    return ::operator new(bytes, std::align_val_t(alignment));
}

void SearchArena::do_deallocate(void* p, size_t bytes, size_t alignment)
{
    if (Holds(p)) Give(p, bytes);
    else ::operator delete(p, bytes, std::align_val_t(alignment));
}
