// Memory for the large arrays of index building and searching. Mappings of 2 MiB and more
// ask for transparent huge pages: a large index neither takes a page fault for every 4 KiB
// it fills nor a TLB miss for every page it visits. Mappings that arrays give back are kept
// for the next arrays of the same size (up to a bound), as an allocator keeps freed memory:
// a search's arrays are then written without a fault for each page.
//
// HugeVector: a growable array of trivially copyable values in an anonymous mapping of its
// own; growing remaps the pages, or copies them into a kept mapping of the new size.
// HugePageAllocator: a std::vector allocator that maps large blocks the same way.
#pragma once

#include "GrowableValues.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace hugepages {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;

// Large mappings are whole huge pages, which the kernel places on huge-page boundaries.
inline size_t MappedBytes(size_t bytes)
{
    const size_t unit = bytes >= kHugePage ? kHugePage : kPage;
    return (bytes + unit - 1) / unit * unit;
}

// Mappings given back are kept, up to a bound, and handed out again for the same size: the pages
// of a fresh mapping each cost a fault when first written, those of a kept one are in place.
void* TakeKept(size_t bytes);
// True when the mapping was kept; else the caller unmaps it.
bool Keep(void* p, size_t bytes);
// Unmaps every kept mapping, leaving the process as it was before any array was given back.
void ReleaseKept();

inline void AdviseHuge(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
} // namespace hugepages

template <typename T>
class HugePageAllocator {
public:
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        if (count > (~size_t(0) >> 1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (bytes < hugepages::kHugePage) return std::allocator<T>().allocate(count);
        const size_t mapped = hugepages::MappedBytes(bytes);
        void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        hugepages::AdviseHuge(p, mapped);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t count) noexcept
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < hugepages::kHugePage) std::allocator<T>().deallocate(p, count);
        else ::munmap(p, hugepages::MappedBytes(bytes));
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using HugeArray = std::vector<T, HugePageAllocator<T>>;

template <typename T>
class HugeVector : public GrowableValues<HugeVector<T>, T> {
    using Base = GrowableValues<HugeVector<T>, T>;
    friend Base;
    using Base::m_capacity;
    using Base::m_data;
    using Base::m_size;

    static_assert(std::is_trivially_copyable_v<T>, "values are moved by remapping their pages");

public:
    HugeVector() = default;
    ~HugeVector() { Release(); }
    HugeVector(const HugeVector&) = delete;
    HugeVector& operator=(const HugeVector&) = delete;
    HugeVector(HugeVector&& other) noexcept { Swap(other); }
    HugeVector& operator=(HugeVector&& other) noexcept
    {
        if (this != &other) {
            Release();
            Swap(other);
        }
        return *this;
    }

    // Drops this array's values and takes over other's memory, empty, for values of this type:
    // the pages other has written are reused without a fault each. other is left empty.
    template <typename U>
    void TakeMemoryOf(HugeVector<U>& other) noexcept
    {
        Release();
        if (other.m_mapped / sizeof(T) == 0) {
            other.Release();
            return;
        }
        m_data = reinterpret_cast<T*>(other.m_data);
        m_mapped = other.m_mapped;
        m_capacity = m_mapped / sizeof(T);
        other.m_data = nullptr;
        other.m_size = other.m_capacity = other.m_mapped = 0;
    }
    // Gives the memory back.
    void Release()
    {
        if (m_data && !hugepages::Keep(m_data, m_mapped)) ::munmap(m_data, m_mapped);
        m_data = nullptr;
        m_size = m_capacity = m_mapped = 0;
    }

private:
    template <typename U>
    friend class HugeVector;

    // Past a quarter of a huge page an array grows straight to whole huge pages: a fault per
    // 4 KiB page costs more than clearing a huge page. Growing from small pages to huge ones
    // copies the values into a new mapping, whose pages can then all be huge.
    void Grow(size_t need)
    {
        size_t capacity = m_capacity ? m_capacity * 2 : hugepages::kPage / sizeof(T) + 1;
        if (capacity < need) capacity = need;
        if (capacity > (~size_t(0) >> 1) / sizeof(T)) throw std::bad_alloc();
        if (capacity * sizeof(T) >= hugepages::kHugePage / 4 && capacity * sizeof(T) < hugepages::kHugePage)
            capacity = hugepages::kHugePage / sizeof(T);
        const size_t bytes = hugepages::MappedBytes(capacity * sizeof(T));
        void* p = hugepages::TakeKept(bytes);
        const bool kept = p != nullptr;
        if (kept) {
            if (m_data) {
                std::memcpy(p, static_cast<const void*>(m_data), m_size * sizeof(T));
                if (!hugepages::Keep(m_data, m_mapped)) ::munmap(m_data, m_mapped);
            }
        } else if (m_data && (m_mapped >= hugepages::kHugePage || bytes < hugepages::kHugePage)) {
            p = ::mremap(m_data, m_mapped, bytes, MREMAP_MAYMOVE);
        } else {
            // Small pages are mapped in with the mapping: one call costs less than a fault for each
            // page, and an array this small is mostly written soon after.
            const int populate = bytes < hugepages::kHugePage ? MAP_POPULATE : 0;
            p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
            if (p != MAP_FAILED && m_data) {
                hugepages::AdviseHuge(p, bytes);
                std::memcpy(p, static_cast<const void*>(m_data), m_size * sizeof(T));
                ::munmap(m_data, m_mapped);
            }
        }
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (!kept) hugepages::AdviseHuge(p, bytes);
        m_data = static_cast<T*>(p);
        m_capacity = bytes / sizeof(T);
        m_mapped = bytes;
    }
    void Swap(HugeVector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mapped, other.m_mapped);
    }

    size_t m_mapped = 0;
};

// A fixed array of zero-initialised values in an anonymous mapping: pages are zero-filled by
// the kernel when first touched, so a large array that is used sparsely costs only the pages
// it touches.
template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>, "values start as zero bytes");

public:
    ZeroedArray() = default;
    ~ZeroedArray() { Release(); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    // count zero values; earlier contents are dropped.
    void Reset(size_t count)
    {
        Release();
        if (count == 0) return;
        if (count > (~size_t(0) >> 1) / sizeof(T)) throw std::bad_alloc();
        // These arrays are written sparsely: from a eighth of a huge page up they are given whole
        // huge pages, so that one fault maps what hundreds of small-page faults would.
        const size_t wanted = count * sizeof(T);
        const size_t bytes = hugepages::MappedBytes(wanted >= hugepages::kHugePage / 8 ? std::max(wanted, hugepages::kHugePage) : wanted);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        hugepages::AdviseHuge(p, bytes);
        m_data = static_cast<T*>(p);
        m_size = count;
        m_mapped = bytes;
    }
    void Release()
    {
        if (m_data) ::munmap(m_data, m_mapped);
        m_data = nullptr;
        m_size = m_mapped = 0;
    }
    size_t size() const { return m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    size_t m_size = 0, m_mapped = 0;
};
