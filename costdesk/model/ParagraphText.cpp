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
std::atomic<size_t> g_copied{0};

void CountMoved(size_t count)
{
    g_moved.fetch_add(count, std::memory_order_relaxed);
    g_copied.fetch_add(count, std::memory_order_relaxed);
}

void CountCopied(size_t count) { g_copied.fetch_add(count, std::memory_order_relaxed); }

} // namespace

size_t CParagraphText::MovedCharacters() { return g_moved.load(std::memory_order_relaxed); }

size_t CParagraphText::CopiedCharacters() { return g_copied.load(std::memory_order_relaxed); }

CParagraphText::CParagraphText(const CParagraphText& other)
{
    if (!other.empty()) Assign(other.Substr(0));
}

CParagraphText& CParagraphText::operator=(const CParagraphText& other)
{
    if (this != &other) {
        CParagraphText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CParagraphText::CParagraphText(CParagraphText&& other) noexcept
    : m_block(std::move(other.m_block)), m_begin(other.m_begin), m_after(other.m_after),
      m_gapStart(other.m_gapStart), m_gapLength(other.m_gapLength), m_whole(std::move(other.m_whole))
{
    other.m_begin = other.m_after = other.m_gapStart = other.m_gapLength = 0;
}

CParagraphText& CParagraphText::operator=(CParagraphText&& other) noexcept
{
    if (this != &other) {
        m_block = std::move(other.m_block);
        m_begin = other.m_begin;
        m_after = other.m_after;
        m_gapStart = other.m_gapStart;
        m_gapLength = other.m_gapLength;
        m_whole = std::move(other.m_whole);
        other.m_begin = other.m_after = other.m_gapStart = other.m_gapLength = 0;
    }
    return *this;
}

void CParagraphText::MoveGap(size_t offset) const
{
    if (m_gapLength == 0) {
        m_gapStart = offset;
        return;
    }
    char* buffer = Data();
    size_t moved = 0;
    if (offset < m_gapStart) {
        moved = m_gapStart - offset;
        std::memmove(buffer + offset + m_gapLength, buffer + offset, moved);
    } else if (offset > m_gapStart) {
        moved = offset - m_gapStart;
        std::memmove(buffer + m_gapStart, buffer + m_gapStart + m_gapLength, moved);
    }
    m_gapStart = offset;
    CountMoved(moved);
}

void CParagraphText::TakeOwnBlock(size_t gap) const
{
    const size_t length = size();
    auto block = std::make_shared<std::string>(length + gap, '\0');
    if (length != 0) {
        const char* from = Data();
        std::memcpy(block->data(), from, m_gapStart);
        std::memcpy(block->data() + m_gapStart + gap, from + m_gapStart + m_gapLength, length - m_gapStart);
    }
    CountCopied(length);
    m_block = std::move(block);
    m_begin = 0;
    m_after = 0;
    m_gapLength = gap;
}

const char* CParagraphText::Span(size_t offset, size_t count) const
{
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    if (!m_block) return "";
    if (m_gapLength != 0 && offset < m_gapStart && offset + count > m_gapStart) {
        // The gap goes to the nearer end of the range.
        if (m_gapStart - offset <= offset + count - m_gapStart)
            MoveGap(offset);
        else
            MoveGap(offset + count);
    }
    return Data() + (offset < m_gapStart ? offset : offset + m_gapLength);
}

std::string CParagraphText::Substr(size_t offset, size_t count) const
{
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    std::string out;
    if (count == 0) return out;
    out.reserve(count);
    const char* data = Data();
    const size_t end = offset + count;
    if (offset < m_gapStart) out.append(data + offset, std::min(end, m_gapStart) - offset);
    if (end > m_gapStart) {
        const size_t from = std::max(offset, m_gapStart);
        out.append(data + from + m_gapLength, end - from);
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
    if (m_block && !OwnsBlock()) {
        // A part of a split: a copy for the reader, so that the parts still join where they lie.
        if (!m_whole) m_whole = std::make_unique<std::string>(Substr(0));
        return *m_whole;
    }
    return Closed();
}

const std::string& CParagraphText::Closed() const
{
    if (!m_block) {
        m_block = std::make_shared<std::string>();
        m_begin = m_after = m_gapStart = m_gapLength = 0;
    } else if (!OwnsBlock()) {
        TakeOwnBlock(0);
    } else if (m_gapLength != 0) {
        const size_t length = size();
        MoveGap(length);
        m_block->resize(length);
        m_gapLength = 0;
    }
    return *m_block;
}

std::string& CParagraphText::Whole()
{
    m_whole.reset();
    Closed();
    // The caller may change the length: the gap (empty) at the start is in every text.
    m_gapStart = 0;
    return *m_block;
}

void CParagraphText::Assign(std::string_view text)
{
    m_whole.reset();
    if (OwnsBlock())
        m_block->assign(text);
    else
        m_block = std::make_shared<std::string>(text);
    m_begin = m_after = m_gapStart = m_gapLength = 0;
    CountCopied(text.size());
}

void CParagraphText::Adopt(std::string& text)
{
    m_whole.reset();
    if (OwnsBlock()) {
        m_block->swap(text);
        text.clear();
    } else {
        m_block = std::make_shared<std::string>(std::move(text));
        text.clear();
    }
    m_begin = m_after = m_gapStart = m_gapLength = 0;
}

void CParagraphText::Replace(size_t offset, size_t count, std::string_view inserted)
{
    if (!inserted.empty() && m_block) {
        const char* block = m_block->data();
        if (inserted.data() >= block && inserted.data() < block + m_block->size()) {
            // Characters of this text's block: copied before the gap moves under them.
            const std::string copy(inserted);
            Replace(offset, count, copy);
            return;
        }
    }
    m_whole.reset();
    const size_t length = size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    MoveGap(offset);
    if (inserted.size() > m_gapLength + count) {
        // More room: the buffer grows (the text stays as it was when that fails) and the text
        // after the gap moves to its end.
        const size_t needed = inserted.size() - m_gapLength - count;
        const size_t extra = std::max(needed, std::max(kLeastGap, length / 4));
        if (OwnsBlock()) {
            const size_t oldSize = m_block->size();
            m_block->resize(oldSize + extra);
            const size_t after = m_gapStart + m_gapLength;
            char* buffer = m_block->data();
            std::memmove(buffer + after + extra, buffer + after, oldSize - after);
            m_gapLength += extra;
            CountMoved(oldSize - after);
        } else {
            // A stretch of a shared block (or none) cannot grow in place.
            TakeOwnBlock(m_gapLength + extra);
        }
    }
    m_gapLength += count;
    if (!inserted.empty()) std::memcpy(Data() + m_gapStart, inserted.data(), inserted.size());
    CountCopied(inserted.size());
    m_gapStart += inserted.size();
    m_gapLength -= inserted.size();
}

void CParagraphText::SplitInto(size_t offset, CParagraphText& into)
{
    if (&into == this) return;
    m_whole.reset();
    into = CParagraphText();
    if (!m_block) return;
    offset = std::min(offset, size());
    MoveGap(offset);
    // Each part keeps half of the gap at the break: room for the keys typed there.
    const size_t kept = m_gapLength / 2;
    const size_t cut = m_begin + m_gapStart + kept;
    into.m_block = m_block;
    into.m_begin = cut;
    into.m_after = m_after;
    into.m_gapStart = 0;
    into.m_gapLength = m_gapLength - kept;
    m_after = m_block->size() - cut;
    m_gapLength = kept;
}

void CParagraphText::Join(CParagraphText& next)
{
    if (&next == this) return;
    m_whole.reset();
    next.m_whole.reset();
    if (next.empty()) {
        next = CParagraphText();
        return;
    }
    if (empty()) {
        *this = std::move(next);
        return;
    }
    if (m_block == next.m_block && m_block->size() - m_after == next.m_begin) {
        // The stretches meet: the gaps go to the join and become one.
        MoveGap(size());
        next.MoveGap(0);
        m_gapLength += next.m_gapLength;
        m_after = next.m_after;
        next = CParagraphText();
        return;
    }
    if (next.size() <= size()) {
        const size_t count = next.size();
        Replace(size(), 0, std::string_view(next.Span(0, count), count));
    } else {
        const size_t count = size();
        next.Replace(0, 0, std::string_view(Span(0, count), count));
        *this = std::move(next);
    }
    next = CParagraphText();
}
