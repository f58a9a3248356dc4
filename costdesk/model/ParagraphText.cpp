#include "costdesk/model/ParagraphText.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The least room an edit leaves at its place; the gap also grows with the text (a quarter of
// it), so that growing it, which moves the text after it, happens once per as many inserted
// characters as the text is long.
constexpr size_t kLeastGap = 64;

std::atomic<size_t> g_moved{0};

} // namespace

size_t CParagraphText::MovedCharacters() { return g_moved.load(std::memory_order_relaxed); }

void CParagraphText::MoveGap(size_t offset) const
{
    if (m_gapLength == 0) {
        m_gapStart = offset;
        return;
    }
    char* buffer = m_buffer.data();
    size_t moved = 0;
    if (offset < m_gapStart) {
        moved = m_gapStart - offset;
        std::memmove(buffer + offset + m_gapLength, buffer + offset, moved);
    } else if (offset > m_gapStart) {
        moved = offset - m_gapStart;
        std::memmove(buffer + m_gapStart, buffer + m_gapStart + m_gapLength, moved);
    }
    m_gapStart = offset;
    g_moved.fetch_add(moved, std::memory_order_relaxed);
}

const char* CParagraphText::Span(size_t offset, size_t count) const
{
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    if (m_gapLength != 0 && offset < m_gapStart && offset + count > m_gapStart) {
        // The gap goes to the nearer end of the range.
        if (m_gapStart - offset <= offset + count - m_gapStart)
            MoveGap(offset);
        else
            MoveGap(offset + count);
    }
    return m_buffer.data() + (offset < m_gapStart ? offset : offset + m_gapLength);
}

std::string CParagraphText::Substr(size_t offset, size_t count) const
{
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    std::string out;
    out.reserve(count);
    const size_t end = offset + count;
    if (offset < m_gapStart) out.append(m_buffer, offset, std::min(end, m_gapStart) - offset);
    if (end > m_gapStart) {
        const size_t from = std::max(offset, m_gapStart);
        out.append(m_buffer, from + m_gapLength, end - from);
    }
    return out;
}

bool CParagraphText::HoldsAt(size_t offset, std::string_view other) const
{
    if (offset > size() || other.size() > size() - offset) return false;
    for (size_t i = 0; i < other.size(); ++i)
        if ((*this)[offset + i] != other[i]) return false;
    return true;
}

const std::string& CParagraphText::Str() const
{
    if (m_gapLength != 0) {
        const size_t length = size();
        MoveGap(length);
        m_buffer.resize(length);
        m_gapLength = 0;
    }
    return m_buffer;
}

void CParagraphText::Assign(std::string_view text)
{
    m_buffer.assign(text);
    m_gapStart = 0;
    m_gapLength = 0;
}

void CParagraphText::Adopt(std::string& text)
{
    m_buffer.swap(text);
    m_gapStart = 0;
    m_gapLength = 0;
}

void CParagraphText::Replace(size_t offset, size_t count, std::string_view inserted)
{
    const char* data = m_buffer.data();
    if (!inserted.empty() && inserted.data() >= data && inserted.data() < data + m_buffer.size()) {
        // Characters of this text: copied before the gap moves under them.
        const std::string copy(inserted);
        Replace(offset, count, copy);
        return;
    }
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    MoveGap(offset);
    if (inserted.size() > m_gapLength + count) {
        // More room: the buffer grows (the text stays as it was when that fails) and the text
        // after the gap moves to its end.
        const size_t needed = inserted.size() - m_gapLength - count;
        const size_t extra = std::max(needed, std::max(kLeastGap, length / 4));
        const size_t oldSize = m_buffer.size();
        m_buffer.resize(oldSize + extra);
        const size_t after = m_gapStart + m_gapLength;
        char* buffer = m_buffer.data();
        std::memmove(buffer + after + extra, buffer + after, oldSize - after);
        m_gapLength += extra;
        g_moved.fetch_add(oldSize - after, std::memory_order_relaxed);
    }
    m_gapLength += count;
    if (!inserted.empty()) std::memcpy(m_buffer.data() + m_gapStart, inserted.data(), inserted.size());
    m_gapStart += inserted.size();
    m_gapLength -= inserted.size();
}
