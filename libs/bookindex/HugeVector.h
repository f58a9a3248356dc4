// A growable array of trivially copyable values in an anonymous mapping of its own. Growing
// remaps the pages rather than copying them, and the mapping asks for transparent huge
// pages, so a large index build neither copies its arrays as they double nor takes a page
// fault for every 4 KiB it fills.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class HugeVector {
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

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }

    void reserve(size_t count)
    {
        if (count > m_capacity) Grow(count);
    }
    void push_back(const T& value)
    {
        if (m_size == m_capacity) Grow(m_size + 1);
        m_data[m_size++] = value;
    }
    void append(const T* values, size_t count)
    {
        reserve(m_size + count);
        if (count) std::memcpy(static_cast<void*>(m_data + m_size), values, count * sizeof(T));
        m_size += count;
    }
    // New elements are copies of value; shrinking keeps the memory.
    void resize(size_t count, const T& value = T())
    {
        reserve(count);
        for (size_t i = m_size; i < count; ++i) m_data[i] = value;
        m_size = count;
    }
    void assign(size_t count, const T& value)
    {
        m_size = 0;
        resize(count, value);
    }
    void clear() { m_size = 0; }
    // Gives the memory back.
    void Release()
    {
        if (m_data) ::munmap(m_data, Bytes(m_capacity));
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

private:
    static constexpr size_t kPage = 4096;
    static size_t Bytes(size_t count) { return (count * sizeof(T) + kPage - 1) / kPage * kPage; }

    void Grow(size_t need)
    {
        size_t capacity = m_capacity ? m_capacity * 2 : kPage / sizeof(T) + 1;
        if (capacity < need) capacity = need;
        if (capacity > (~size_t(0) >> 1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = Bytes(capacity);
        void* p = m_data ? ::mremap(m_data, Bytes(m_capacity), bytes, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (bytes >= (size_t(2) << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        m_data = static_cast<T*>(p);
        m_capacity = bytes / sizeof(T);
    }
    void Swap(HugeVector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    T* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
};
