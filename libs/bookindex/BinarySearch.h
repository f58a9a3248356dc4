// Binary search for a key in a byte range of delimiter-terminated lines sorted by key, and
// the line model (line start, line end, stepping) shared by its users.
#pragma once

#include "libs/commonutil/GrowableBuffer.h"
#include "platform/base/base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BookIndex {

class CBinarySearch {
public:
    static constexpr uint32_t kNoLine = 0xFFFFFFFFu;

    CBinarySearch();
    virtual ~CBinarySearch();
    CBinarySearch(const CBinarySearch&) = delete;
    CBinarySearch& operator=(const CBinarySearch&) = delete;

    HRESULT SetFileStartLine(unsigned long n);
    HRESULT SetFileStartLocation(unsigned long offset);
    HRESULT SetFileEndLocation(unsigned long offset);

    // ---- used inside the library ----
    void SetDelimiter(const unsigned char* bytes, uint32_t length);
    HRESULT Attach(const unsigned char* buffer, uint32_t rangeStart, uint32_t rangeEnd);
    HRESULT Detach();
    // Line operations; they raise E_POINTER without a buffer and E_INVALIDARG without a
    // delimiter.
    uint32_t LineEndOf(uint32_t offset) const;
    uint32_t LineStartOf(uint32_t offset) const;
    uint32_t NextLineStartAfter(uint32_t offset) const;
    uint32_t PreviousLineStartBefore(uint32_t offset) const;
    uint32_t MoveToNextLine();
    void KeyOfLine(uint32_t start, uint32_t end, std::string& key) const;
    HRESULT KeyOfCurrentLine(std::string& key) const;
    HRESULT CurrentLineBounds(uint32_t& start, uint32_t& end) const;
    void SetCurrentLine(uint32_t start, uint32_t end);
    // Positions the current line on the first line whose key is not less than the text
    // over the text's length: S_OK on an exact match, S_FALSE otherwise, E_HANDLE without
    // a buffer.
    HRESULT Locate(const std::string& text);

    const unsigned char* Buffer() const { return m_buffer; }
    uint32_t RangeStart() const { return m_rangeStart; }
    uint32_t RangeEnd() const { return m_rangeEnd; }
    bool HasCurrentLine() const { return m_lineStart != kNoLine; }

protected:
    // The key of the line [start, end]; end is the line end as defined by LineEndOf.
    virtual void ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const = 0;

private:
    void CheckUsable() const;
    bool DelimiterEndsAt(uint32_t j) const;
    // Long lines already walked (a word line can hold hundreds of kilobytes), so that the
    // probes of later searches that land in one find its bounds without walking it again.
    struct KnownLine {
        uint32_t start, end; // first byte; last byte of its delimiter
    };
    static constexpr uint32_t kLongLine = 8192;
    static constexpr size_t kMaxKnownLines = 4096;
    const KnownLine* KnownLineAt(uint32_t offset) const;
    void RememberLine(uint32_t start, uint32_t end) const;
    void ForgetLines() const { m_known.clear(); }
    mutable std::vector<KnownLine> m_known; // ascending, disjoint

    CGrowableBuffer m_delimiter;
    uint32_t m_delimiterLength = 0;
    const unsigned char* m_delimiterBytes = nullptr;
    uint32_t m_lineStart = kNoLine;
    uint32_t m_lineEnd = kNoLine;
    const unsigned char* m_buffer = nullptr;
    uint32_t m_rangeEnd = 0;
    uint32_t m_rangeStart = 0;
};

// Compares text with key over the text's length, ASCII case folded; a key shorter than the
// text is smaller at its end. <0, 0, >0 as text is less, equal, greater.
int ComparePrefixNoCase(const std::string& text, const char* key, size_t keyLength);

} // namespace BookIndex

// The exported searcher over a caller's buffer with a caller-supplied key function, which
// receives a line without its final delimiter byte pair.
using KeyExtractionProc = int32_t (*)(const unsigned char* line, DWORD length, std::string& key);

class CBinaryBufferSearch : public BookIndex::CBinarySearch {
public:
    CBinaryBufferSearch();
    ~CBinaryBufferSearch() override;

    HRESULT Init(const unsigned char* buffer, unsigned long size, const unsigned char* delimiter,
                 unsigned long delimiterLength, KeyExtractionProc keyFunction);
    HRESULT LocateKeyword(const char* text);
    HRESULT GetCurrentLineBuf(CGrowableBuffer& out) const;
    HRESULT ExtractCurrentKeyword(std::string& key) const;

protected:
    void ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const override;

private:
    KeyExtractionProc m_keyFunction = nullptr;
};

// A whole file mapped read-only.
class MappedIndexFile {
public:
    MappedIndexFile() = default;
    ~MappedIndexFile();
    MappedIndexFile(const MappedIndexFile&) = delete;
    MappedIndexFile& operator=(const MappedIndexFile&) = delete;

    HRESULT Open(const std::string& path);
    HRESULT Close();
    const unsigned char* Data() const { return m_view; }
    uint32_t Size() const { return m_size; }
    bool IsOpen() const { return m_fd >= 0 && m_view != nullptr; }
    // The open file's descriptor and its path as opened (-1 and empty when none).
    int Descriptor() const { return m_fd; }
    const std::string& OpenedPath() const { return m_path; }

private:
    bool IsConsistent() const { return (m_fd >= 0) == (m_view != nullptr); }

    uint32_t m_size = 0;
    uint32_t m_sizeHigh = 0;
    int m_fd = -1;
    const unsigned char* m_view = nullptr;
    std::string m_path;
};
