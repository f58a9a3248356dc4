// A byte buffer that grows linearly by a step; one counter is both the used size and the
// position where the next byte goes.
#pragma once

#include <cstdint>

class CGrowableBuffer {
public:
    CGrowableBuffer();
    CGrowableBuffer(unsigned long initialSize, unsigned long growStep);
    ~CGrowableBuffer();
    CGrowableBuffer(const CGrowableBuffer&) = delete;
    CGrowableBuffer& operator=(const CGrowableBuffer&) = delete;

    void ResetPosition(bool freeMemory);
    void SetPosition(unsigned long position, bool trim);
    void SetData(const unsigned char* bytes, unsigned long length);
    void AddData(const unsigned char* bytes, unsigned long length);
    void AddByte(unsigned char value);
    unsigned char* GetBlockAtEnd(int length, bool commit);
    const char* GetString();
    const unsigned char* GetData() const { return m_data; }
    const unsigned char* GetData(unsigned long& size) const
    {
        size = m_used;
        return m_data;
    }
    unsigned long GetPosition() const { return m_used; }
    unsigned long GetSize() const { return m_used; }
    unsigned char* GetBuffer(unsigned long& size);
    unsigned char* GetBufferLen(unsigned long length);

private:
    friend struct GrowableBufferProbe;
    // Ensures a capacity of at least needed bytes; needed is computed in 64 bits so that a
    // size past 32 bits throws std::bad_alloc with the buffer left as it was.
    void Reserve(uint64_t needed);
    void Trim();

    unsigned char* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_initialSize;
    uint32_t m_growStep;
};
