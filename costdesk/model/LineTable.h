// A paragraph's per-line table (characters or extent of each line). A line break shares it: the
// part split off takes the lines after the break as a stretch of the same storage (its first,
// newly laid out lines held apart), and the join that undoes the break writes the lines about it
// back between the two stretches, so neither copies the lines of the rest of the paragraph.
// Stretches of one storage never overlap, so a table writes its own entries in place; a table
// that changes its length takes storage of its own first, unless it alone holds its storage or
// only drops entries at its end.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

template <typename T>
class CLineTable {
public:
    using value_type = T;
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const CLineTable* table, size_t at) : m_table(table), m_at(at) {}
        const T& operator*() const { return (*m_table)[m_at]; }
        const T& operator[](difference_type n) const { return (*m_table)[m_at + static_cast<size_t>(n)]; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_at; return old; }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_at; return old; }
        const_iterator& operator+=(difference_type n) { m_at = static_cast<size_t>(static_cast<difference_type>(m_at) + n); return *this; }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const CLineTable* m_table = nullptr;
        size_t m_at = 0;
    };
    using iterator = const_iterator;

    CLineTable() = default;
    CLineTable(std::vector<T> values) : m_store(std::make_shared<std::vector<T>>(std::move(values)))
    {
        m_count = m_store->size();
    }
    // A copy holds storage of its own.
    CLineTable(const CLineTable& other) : CLineTable(other.ToVector()) { s_copied += other.size(); }
    CLineTable& operator=(const CLineTable& other)
    {
        if (this != &other) *this = CLineTable(other);
        return *this;
    }
    CLineTable(CLineTable&& other) noexcept
        : m_store(std::move(other.m_store)), m_first(other.m_first), m_count(other.m_count),
          m_front(std::move(other.m_front))
    {
        other.Clear();
    }
    CLineTable& operator=(CLineTable&& other) noexcept
    {
        if (this != &other) {
            m_store = std::move(other.m_store);
            m_first = other.m_first;
            m_count = other.m_count;
            m_front = std::move(other.m_front);
            other.Clear();
        }
        return *this;
    }

    size_t size() const { return m_front.size() + m_count; }
    bool empty() const { return size() == 0; }
    const T& operator[](size_t i) const
    {
        return i < m_front.size() ? m_front[i] : (*m_store)[m_first + i - m_front.size()];
    }
    T& operator[](size_t i) { return i < m_front.size() ? m_front[i] : (*m_store)[m_first + i - m_front.size()]; }
    const T& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    std::vector<T> ToVector() const
    {
        std::vector<T> out;
        out.reserve(size());
        out.insert(out.end(), m_front.begin(), m_front.end());
        if (m_count) out.insert(out.end(), Stretch(), Stretch() + m_count);
        return out;
    }
    operator std::vector<T>() const { return ToVector(); }
    friend bool operator==(const CLineTable& a, const CLineTable& b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }
    friend bool operator==(const CLineTable& a, const std::vector<T>& b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

    void assign(size_t n, const T& value) { *this = CLineTable(std::vector<T>(n, value)); }
    void resize(size_t n, const T& value = T())
    {
        if (n <= size()) {
            Truncate(n);
            return;
        }
        std::vector<T>& own = Own();
        own.resize(m_first + n, value);
        m_count = n;
    }
    void push_back(const T& value)
    {
        std::vector<T>& own = Own();
        own.push_back(value);
        ++m_count;
    }
    // Replaces `removed` entries at `at` with `values`.
    void Splice(size_t at, size_t removed, const std::vector<T>& values)
    {
        const size_t common = std::min(removed, values.size());
        for (size_t k = 0; k < common; ++k) (*this)[at + k] = values[k];
        if (values.size() == removed) return;
        if (values.size() < removed && at + removed == size()) {
            Truncate(at + common);
            return;
        }
        std::vector<T>& own = Own();
        const auto where = own.begin() + static_cast<std::ptrdiff_t>(m_first + at + common);
        if (values.size() > removed)
            own.insert(where, values.begin() + static_cast<std::ptrdiff_t>(common), values.end());
        else
            own.erase(where, where + static_cast<std::ptrdiff_t>(removed - common));
        m_count = own.size() - m_first;
    }
    // Drops the entries from n on (in place: the storage's other tables keep theirs).
    void Truncate(size_t n)
    {
        if (n >= size()) return;
        if (n <= m_front.size()) {
            m_front.resize(n);
            m_count = 0;
        } else {
            m_count = n - m_front.size();
        }
    }
    // A table of `head` followed by this table's entries from `from` on: shares this table's
    // storage when `from` is past the entries held apart, else a copy.
    CLineTable ShareTail(std::vector<T> head, size_t from) const
    {
        CLineTable tail;
        if (from >= m_front.size() && from <= size() && m_store) {
            tail.m_store = m_store;
            tail.m_first = m_first + from - m_front.size();
            tail.m_count = size() - from;
            tail.m_front = std::move(head);
            return tail;
        }
        for (size_t i = from; i < size(); ++i) head.push_back((*this)[i]);
        s_copied += size() - from;
        return CLineTable(std::move(head));
    }
    // Appends `middle`, then next's entries from `from` on. When next's are a stretch of this
    // table's storage right after where `middle` ends, and the two tables alone hold it, the
    // entries are written in between and nothing is copied.
    void JoinWith(const std::vector<T>& middle, CLineTable& next, size_t from)
    {
        if (m_store && m_store == next.m_store && m_store.use_count() == 2 && from >= next.m_front.size() &&
            from <= next.size()) {
            const size_t at = next.m_first + from - next.m_front.size();
            const size_t end = m_first + m_count;
            if (end + middle.size() == at && at > end) {
                std::copy(middle.begin(), middle.end(), m_store->begin() + static_cast<std::ptrdiff_t>(end));
                m_count += middle.size() + next.size() - from;
                next.Clear();
                return;
            }
        }
        std::vector<T>& own = Own();
        own.insert(own.end(), middle.begin(), middle.end());
        for (size_t i = from; i < next.size(); ++i) own.push_back(next[i]);
        s_copied += next.size() - from;
        m_count = own.size() - m_first;
        next.Clear();
    }

    // Entries copied from one table into another since the start (a test's measure).
    static size_t Copied() { return s_copied.load(); }

private:
    const T* Stretch() const { return m_store->data() + m_first; }
    void Clear()
    {
        m_store.reset();
        m_first = m_count = 0;
        m_front.clear();
    }
    // The storage for a change of length: this table's alone, its stretch at the end of it.
    std::vector<T>& Own()
    {
        if (m_store && m_store.use_count() == 1 && m_front.empty()) {
            m_store->resize(m_first + m_count);
            return *m_store;
        }
        if (m_count) s_copied += m_count;
        std::vector<T> values = ToVector();
        m_store = std::make_shared<std::vector<T>>(std::move(values));
        m_first = 0;
        m_front.clear();
        m_count = m_store->size();
        return *m_store;
    }

    std::shared_ptr<std::vector<T>> m_store;
    size_t m_first = 0;
    size_t m_count = 0;
    std::vector<T> m_front;
    static inline std::atomic<size_t> s_copied{0};
};
