// The element operations shared by the index's growable arrays of trivially copyable values.
// Derived owns the memory: it provides Grow(need), which makes room for at least need values
// keeping the first m_size, and sets m_data and m_capacity.
#pragma once

#include <cstddef>
#include <cstring>

template <typename Derived, typename T>
class GrowableValues {
public:
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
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
    const T& back() const { return m_data[m_size - 1]; }

    void reserve(size_t count)
    {
        if (count > m_capacity) static_cast<Derived*>(this)->Grow(count);
    }
    void push_back(const T& value)
    {
        if (m_size == m_capacity) static_cast<Derived*>(this)->Grow(m_size + 1);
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
    // New elements are left as they are (whatever the memory held).
    void GrowUninitialized(size_t count)
    {
        reserve(count);
        if (count > m_size) m_size = count;
    }
    void assign(size_t count, const T& value)
    {
        m_size = 0;
        resize(count, value);
    }
    void clear() { m_size = 0; }

protected:
    GrowableValues() = default;
    ~GrowableValues() = default;

    T* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
};
