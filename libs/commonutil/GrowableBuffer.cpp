/*
 * Keeps bytes in one heap block and enlarges it by whole steps as data arrives. Methods that need
 * room go through Reserve, which may replace the block, so a pointer obtained earlier holds only
 * until the next growth or trim. Trim is the way back: it cuts the block to the used size rounded
 * up to steps, or frees it when nothing is used.
 */
#include "libs/commonutil/GrowableBuffer.h"

#include <cstring>
#include <new>

namespace {
// A step of at least 100 also keeps Reserve and Trim from dividing by zero.
uint32_t AtLeast100(unsigned long v) { return v <= 100 ? 100u : static_cast<uint32_t>(v > 0xFFFFFFFFul ? 0xFFFFFFFFul : v); }
} // namespace

CGrowableBuffer::CGrowableBuffer() : m_initialSize(500), m_growStep(500) {}

CGrowableBuffer::CGrowableBuffer(unsigned long initialSize, unsigned long growStep)
    : m_initialSize(AtLeast100(initialSize)), m_growStep(AtLeast100(growStep))
{
}

CGrowableBuffer::~CGrowableBuffer()
{
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_used = 0;
}

void CGrowableBuffer::Reserve(uint64_t needed)
{
    if (needed <= m_capacity) return;
    uint64_t shortfall = needed - m_capacity;
    // Rounds the shortfall up to whole steps: with a step of 500 and a capacity of 500, needing
    // 1201 gives 2 steps and a capacity of 1500.
    uint64_t steps = (shortfall + m_growStep - 1) / m_growStep;
    uint64_t capacity = m_capacity + steps * m_growStep;
    if (capacity < m_initialSize) capacity = m_initialSize;
    if (capacity > 0xFFFFFFFFull) throw std::bad_alloc();

    auto* block = new unsigned char[static_cast<size_t>(capacity)];
    if (m_data != nullptr) {
        // Copies the full old capacity, not just m_used, so that bytes past the position, such as
        // an uncommitted block, survive growth.
        std::memcpy(block, m_data, m_capacity);
        delete[] m_data;
    }
    m_data = block;
    m_capacity = static_cast<uint32_t>(capacity);
}

void CGrowableBuffer::Trim()
{
    if (m_used == 0) {
        delete[] m_data;
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    if (m_used == m_capacity) return;
    uint64_t capacity = (static_cast<uint64_t>(m_used) + m_growStep - 1) / m_growStep * m_growStep;
    if (capacity < m_initialSize) capacity = m_initialSize;
    if (capacity > 0xFFFFFFFFull) capacity = m_used; // cannot round up within 32 bits
    auto* block = new unsigned char[static_cast<size_t>(capacity)];
    // Rounding can exceed the old block: an initial size of 700, a step of 500 and 600 used bytes
    // give 1000, so the copy stops at the smaller size.
    std::memcpy(block, m_data, capacity < m_capacity ? static_cast<size_t>(capacity) : m_capacity);
    delete[] m_data;
    m_data = block;
    m_capacity = static_cast<uint32_t>(capacity);
}

void CGrowableBuffer::ResetPosition(bool freeMemory)
{
    m_used = 0;
    if (freeMemory) Trim();
}

void CGrowableBuffer::SetPosition(unsigned long position, bool trim)
{
    Reserve(position);
    m_used = static_cast<uint32_t>(position);
    if (trim) Trim();
}

void CGrowableBuffer::SetData(const unsigned char* bytes, unsigned long length)
{
    ResetPosition(false);
    AddData(bytes, length);
}

void CGrowableBuffer::AddData(const unsigned char* bytes, unsigned long length)
{
    if (length == 0) return;
    Reserve(static_cast<uint64_t>(m_used) + length);
    std::memmove(m_data + m_used, bytes, length);
    m_used += static_cast<uint32_t>(length);
}

void CGrowableBuffer::AddByte(unsigned char value) { AddData(&value, 1); }

unsigned char* CGrowableBuffer::GetBlockAtEnd(int length, bool commit)
{
    uint64_t n = length < 0 ? 0 : static_cast<uint64_t>(length);
    Reserve(static_cast<uint64_t>(m_used) + n);
    if (m_data == nullptr) Reserve(m_initialSize);
    unsigned char* block = m_data + m_used;
    std::memset(block, 0, static_cast<size_t>(n));
    if (commit) m_used += static_cast<uint32_t>(n);
    return block;
}

const char* CGrowableBuffer::GetString()
{
    // The zero is stored as data and counts in the used size.
    AddByte(0);
    return reinterpret_cast<const char*>(m_data);
}

unsigned char* CGrowableBuffer::GetBuffer(unsigned long& size)
{
    if (m_data == nullptr) Reserve(static_cast<uint64_t>(m_used) + m_initialSize);
    size = m_used;
    return m_data;
}

unsigned char* CGrowableBuffer::GetBufferLen(unsigned long length)
{
    // The position stays at zero, so a caller that fills the block records its length with
    // SetPosition.
    ResetPosition(false);
    Reserve(length);
    if (m_data == nullptr) Reserve(m_initialSize);
    return m_data;
}
