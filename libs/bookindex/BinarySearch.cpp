/*
 * Searches sorted, delimited lines by bisecting byte offsets, not line numbers: Locate widens a
 * probe to its whole line with LineStartOf and LineEndOf, and the key that the virtual ExtractKey
 * takes from it decides which half remains. Line operations need both a buffer and a delimiter,
 * and work with 32-bit offsets from the buffer's first byte. Moving the range or setting the
 * delimiter drops the remembered long lines, since their bounds depend on both.
 * CBinaryBufferSearch takes its keys from a caller's function, while MappedIndexFile maps a whole
 * file whose bytes can serve as such a buffer.
 */
#include "libs/bookindex/BinarySearch.h"

#include "libs/bookindex/IndexError.h"
#include "platform/file/read.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BookIndex {

namespace {
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
} // namespace

// Only the text's length counts: "apple" equals the key "apples" here, but is greater than "app",
// which runs out first. An empty text equals any key.
int ComparePrefixNoCase(const std::string& text, const char* key, size_t keyLength)
{
    const size_t n = text.size();
    const size_t m = keyLength < n ? keyLength : n;
    for (size_t i = 0; i < m; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        const auto a = static_cast<unsigned char>(Fold(text[i]));
        const auto b = static_cast<unsigned char>(Fold(key[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return keyLength < n ? 1 : 0;
}

CBinarySearch::CBinarySearch() : m_delimiter(10, 10) {}

CBinarySearch::~CBinarySearch() = default;

// A null or empty delimiter leaves the length at 0, which CheckUsable turns into an error at the
// next line operation.
void CBinarySearch::SetDelimiter(const unsigned char* bytes, uint32_t length)
{
    m_delimiter.ResetPosition(true);
    if (bytes != nullptr && length != 0) m_delimiter.AddData(bytes, length);
    m_delimiterLength = m_delimiter.GetSize();
    m_delimiterBytes = m_delimiter.GetData();
    ForgetLines();
}

HRESULT CBinarySearch::Attach(const unsigned char* buffer, uint32_t rangeStart, uint32_t rangeEnd)
{
    if (buffer == nullptr || rangeStart >= rangeEnd) return E_INVALIDARG;
    // A second buffer is refused until Detach; the delimiter survives both calls.
    if (m_buffer != nullptr) return E_UNEXPECTED;
    m_buffer = buffer;
    m_rangeStart = rangeStart;
    m_rangeEnd = rangeEnd;
    m_lineStart = m_lineEnd = kNoLine;
    ForgetLines();
    return S_OK;
}

HRESULT CBinarySearch::Detach()
{
    m_buffer = nullptr;
    m_rangeStart = m_rangeEnd = 0;
    m_lineStart = m_lineEnd = kNoLine;
    ForgetLines();
    return S_OK;
}

void CBinarySearch::CheckUsable() const
{
    if (m_buffer == nullptr) ThrowIndexError(E_POINTER);
    if (m_delimiterLength == 0) ThrowIndexError(E_INVALIDARG);
}

// True when a complete delimiter ends at j and lies inside the range.
bool CBinarySearch::DelimiterEndsAt(uint32_t j) const
{
    const uint32_t n = m_delimiterLength;
    // Testing j + 1 < n first keeps the unsigned subtraction from wrapping. With a two-byte
    // delimiter and a range start of 10, j = 10 fails because the delimiter would begin at 9; j =
    // 11 is the first that can match.
    if (j >= m_rangeEnd || j + 1 < n || j + 1 - n < m_rangeStart) return false;
    return std::memcmp(m_buffer + (j + 1 - n), m_delimiterBytes, n) == 0;
}

// The known line holding offset, or null.
const CBinarySearch::KnownLine* CBinarySearch::KnownLineAt(uint32_t offset) const
{
    if (m_known.empty()) return nullptr;
    // Known lines are disjoint and ascending, so only the last one starting at or before offset
    // can hold it.
    auto it = std::upper_bound(m_known.begin(), m_known.end(), offset,
                               [](uint32_t o, const KnownLine& line) { return o < line.start; });
    if (it == m_known.begin()) return nullptr;
    --it;
    return offset <= it->end ? &*it : nullptr;
}

// Called with a line start and the end that a walk from it found: no delimiter ends after
// start + n - 2 and before end. A delimiter ending within its first n - 1 bytes (one that
// overlaps the previous delimiter) would make LineStartOf answer otherwise, so such a line
// is not kept.
void CBinarySearch::RememberLine(uint32_t start, uint32_t end) const
{
    // Once full, the table takes no more lines until ForgetLines; searches still work, but walk
    // the other long lines again.
    if (m_known.size() >= kMaxKnownLines) return;
    for (uint32_t j = start; j + 1 < start + m_delimiterLength; ++j)
        if (DelimiterEndsAt(j)) return;
    auto it = std::upper_bound(m_known.begin(), m_known.end(), start,
                               [](uint32_t o, const KnownLine& line) { return o < line.start; });
    // Refuses a line already kept or overlapped by its predecessor, which keeps the order
    // KnownLineAt bisects on.
    if (it != m_known.begin() && std::prev(it)->end >= start) return;
    m_known.insert(it, KnownLine{start, end});
}

// Returns the offset of the delimiter's last byte, or the range end, one past the last byte, when
// none follows. In "ab\r\ncd" with CR LF, offset 0 gives 3 and offset 4 gives 6. Offset 3 also
// gives 6, as the delimiter must begin at or after the offset.
uint32_t CBinarySearch::LineEndOf(uint32_t offset) const
{
    CheckUsable();
    uint32_t scan = offset > m_rangeStart ? offset : m_rangeStart;
    if (scan >= m_rangeEnd) return m_rangeEnd;
    const uint32_t n = m_delimiterLength;
    // Within a known line, a delimiter starting at or after scan ends at its end.
    if (const KnownLine* known = KnownLineAt(scan); known && scan + n - 1 <= known->end) return known->end;
    const unsigned char last = m_delimiterBytes[n - 1];
    // A delimiter starting at or after scan ends at scan + n - 1 or later.
    uint64_t j = static_cast<uint64_t>(scan) + n - 1;
    while (j < m_rangeEnd) {
        // Jumps between occurrences of the delimiter's last byte; DelimiterEndsAt then checks the
        // bytes before it.
        const void* hit = std::memchr(m_buffer + j, last, m_rangeEnd - static_cast<uint32_t>(j));
        if (hit == nullptr) break;
        j = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - m_buffer);
        if (DelimiterEndsAt(static_cast<uint32_t>(j))) {
            // Only a walk that began at a true line start knows both bounds; one begun mid-line
            // would record a wrong start.
            if (j - scan >= kLongLine && (scan == m_rangeStart || DelimiterEndsAt(scan - 1)))
                RememberLine(scan, static_cast<uint32_t>(j));
            return static_cast<uint32_t>(j);
        }
        ++j;
    }
    return m_rangeEnd;
}

// The line starts after the last delimiter ending at or before offset. In "ab\r\ncd", offset 2
// gives 0, but offset 3, the LF, already gives 4. A delimiter closing the range therefore gives
// the range end itself.
uint32_t CBinarySearch::LineStartOf(uint32_t offset) const
{
    CheckUsable();
    if (offset <= m_rangeStart) return m_rangeStart;
    uint32_t j = offset < m_rangeEnd ? offset : m_rangeEnd - 1;
    // Before its own delimiter's end, a known line's bytes hold no delimiter end.
    if (const KnownLine* known = KnownLineAt(j); known && j < known->end) return known->start;
    const unsigned char last = m_delimiterBytes[m_delimiterLength - 1];
    for (;;) {
        if (j < m_rangeStart) break;
        const void* hit = ::memrchr(m_buffer + m_rangeStart, last, j - m_rangeStart + 1);
        if (hit == nullptr) break;
        j = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - m_buffer);
        if (DelimiterEndsAt(j)) return j + 1;
        // Stops before j steps below the range start, where at 0 it would wrap.
        if (j == m_rangeStart) break;
        --j;
    }
    return m_rangeStart;
}

uint32_t CBinarySearch::NextLineStartAfter(uint32_t offset) const
{
    CheckUsable();
    if (offset < m_rangeStart || offset >= m_rangeEnd) return kNoLine;
    const uint32_t n = m_delimiterLength;
    // Backs up n - 1 bytes so that a delimiter ending exactly at offset still counts: with CR LF
    // at 2 and 3, offset 3 scans from 2 and returns 4.
    const uint32_t scan = offset < n ? 0 : offset - n + 1;
    const uint32_t end = LineEndOf(scan);
    // A delimiter that closes the range starts no further line. The first test also keeps end + 1
    // from wrapping.
    if (end >= m_rangeEnd || end + 1 >= m_rangeEnd) return kNoLine;
    return end + 1;
}

uint32_t CBinarySearch::PreviousLineStartBefore(uint32_t offset) const
{
    CheckUsable();
    if (offset <= m_rangeStart) return kNoLine;
    // From a line start, one byte more than the delimiter reaches the previous line's last content
    // byte. If that line is empty, it reaches the end of the delimiter before it, from which
    // LineStartOf still gives the empty line's start.
    const uint32_t back = m_delimiterLength + 1;
    return LineStartOf(offset < back ? 0 : offset - back);
}

uint32_t CBinarySearch::MoveToNextLine()
{
    CheckUsable();
    if (m_lineEnd == m_rangeStart) m_lineEnd = LineEndOf(m_rangeStart);
    // With no next line the current line stays as it was.
    if (m_lineStart == kNoLine || m_lineEnd == kNoLine || m_lineEnd >= m_rangeEnd || m_lineEnd + 1 >= m_rangeEnd)
        return kNoLine;
    const uint32_t start = m_lineEnd + 1;
    m_lineStart = start;
    m_lineEnd = LineEndOf(start);
    return start;
}

void CBinarySearch::KeyOfLine(uint32_t start, uint32_t end, std::string& key) const
{
    CheckUsable();
    ExtractKey(m_buffer, start, end, key);
}

HRESULT CBinarySearch::KeyOfCurrentLine(std::string& key) const
{
    if (m_lineStart == kNoLine) {
        key.clear();
        return S_FALSE;
    }
    KeyOfLine(m_lineStart, m_lineEnd, key);
    return S_OK;
}

HRESULT CBinarySearch::CurrentLineBounds(uint32_t& start, uint32_t& end) const
{
    start = m_lineStart;
    end = m_lineEnd;
    return S_OK;
}

void CBinarySearch::SetCurrentLine(uint32_t start, uint32_t end)
{
    m_lineStart = start;
    m_lineEnd = end;
}

// Example with "ab\r\ncd\r\n", whole lines as keys and the text "cd": the probe at 4 finds "cd",
// not greater, so hi = 4. The probe at 2 finds "ab", so lo = 3 and the loop ends. The last probe
// was smaller, so the step to the next line lands on 4.
HRESULT CBinarySearch::Locate(const std::string& text)
{
    m_lineStart = m_lineEnd = kNoLine;
    if (m_buffer == nullptr) return E_HANDLE;
    CheckUsable();
    uint32_t lo = m_rangeStart, hi = m_rangeEnd;
    if (hi - lo < 2) return S_FALSE;

    std::string key;
    key.reserve(256);
    uint32_t s = lo, e = lo;
    bool greater = false;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        s = LineStartOf(mid);
        e = LineEndOf(s);
        ExtractKey(m_buffer, s, e, key);
        greater = ComparePrefixNoCase(text, key.data(), key.size()) > 0;
        // Moving lo to the line's end skips the whole smaller line. When the probed line starts at
        // hi itself, falling back to mid still shrinks the interval, so the loop ends.
        if (greater) lo = e;
        else hi = s < hi ? s : mid; // a probe on a delimiter belongs to the next line
    }
    m_lineStart = s;
    m_lineEnd = e;
    // s and e hold the last line probed, here smaller than the text, so the answer is the line
    // after it. If there is none, the probed line stays current.
    if (greater) MoveToNextLine();
    ExtractKey(m_buffer, m_lineStart, m_lineEnd, key);
    // The prefix comparison alone would accept "apple" for "app", so the lengths must match too.
    return key.size() == text.size() && ComparePrefixNoCase(text, key.data(), key.size()) == 0 ? S_OK : S_FALSE;
}

// n is the number of lines to skip: 0 selects the buffer's first byte, 2 the third line. Too few
// lines give E_INVALIDARG.
HRESULT CBinarySearch::SetFileStartLine(unsigned long n)
{
    if (m_buffer == nullptr) return E_INVALIDARG;
    uint32_t offset = 0;
    const uint32_t savedStart = m_rangeStart;
    // Lines are counted from the start of the buffer.
    m_rangeStart = 0;
    for (unsigned long i = 0; i < n; ++i) {
        const uint32_t next = NextLineStartAfter(offset);
        if (next == kNoLine) {
            m_rangeStart = savedStart;
            return E_INVALIDARG;
        }
        offset = next;
    }
    m_rangeStart = savedStart;
    return SetFileStartLocation(offset);
}

// The offset counts from the buffer's start and may lie before the present range start, so this
// can widen the range; SetFileEndLocation can only shorten it.
HRESULT CBinarySearch::SetFileStartLocation(unsigned long offset)
{
    if (offset >= m_rangeEnd) return E_INVALIDARG;
    m_rangeStart = static_cast<uint32_t>(offset);
    m_lineStart = m_lineEnd = kNoLine;
    ForgetLines();
    return S_OK;
}

HRESULT CBinarySearch::SetFileEndLocation(unsigned long offset)
{
    if (offset > m_rangeEnd || offset <= m_rangeStart) return E_INVALIDARG;
    m_rangeEnd = static_cast<uint32_t>(offset);
    m_lineStart = m_lineEnd = kNoLine;
    ForgetLines();
    return S_OK;
}

} // namespace BookIndex

// ---- CBinaryBufferSearch ----------------------------------------------------------------

CBinaryBufferSearch::CBinaryBufferSearch() = default;
CBinaryBufferSearch::~CBinaryBufferSearch() = default;

HRESULT CBinaryBufferSearch::Init(const unsigned char* buffer, unsigned long size, const unsigned char* delimiter,
                                  unsigned long delimiterLength, KeyExtractionProc keyFunction)
{
    m_keyFunction = keyFunction;
    // Attach refuses an object that already has a buffer, so a repeated Init must detach first.
    // Only the pointer is kept: the caller's buffer must outlive the searches.
    Detach();
    const uint32_t end = size > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    const HRESULT hr = Attach(buffer, 0, end);
    SetDelimiter(delimiter, static_cast<uint32_t>(delimiterLength));
    return hr;
}

HRESULT CBinaryBufferSearch::LocateKeyword(const char* text)
{
    const std::string copy = text != nullptr ? text : "";
    return Locate(copy);
}

HRESULT CBinaryBufferSearch::GetCurrentLineBuf(CGrowableBuffer& out) const
{
    out.ResetPosition(false);
    uint32_t start = 0, end = 0;
    CurrentLineBounds(start, end);
    if (Buffer() == nullptr || start == kNoLine || start >= RangeEnd()) return S_OK;
    // The end is inclusive for a terminated line, so the delimiter is copied too; for an
    // unterminated one it is the range end and must be pulled back one byte.
    const uint32_t last = end < RangeEnd() ? end : RangeEnd() - 1;
    if (last >= start) out.AddData(Buffer() + start, last - start + 1);
    return S_OK;
}

HRESULT CBinaryBufferSearch::ExtractCurrentKeyword(std::string& key) const
{
    key.clear();
    if (Buffer() == nullptr || !HasCurrentLine()) return S_OK;
    KeyOfCurrentLine(key);
    return S_OK;
}

void CBinaryBufferSearch::ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const
{
    key.clear();
    if (m_keyFunction == nullptr) return;
    // A terminated line ends at its LF and is handed over without its CR LF; a last line
    // without a delimiter ends at the range end and is handed over whole.
    uint32_t length = 0;
    // For "ab\r\n" at 0, end is 3 and the length 3 - 0 - 1 = 2; the arithmetic assumes a two-byte
    // delimiter.
    if (end >= RangeEnd()) length = end > start ? end - start : 0;
    else length = end > start ? end - start - 1 : 0;
    m_keyFunction(buffer + start, length, key);
}

// ---- MappedIndexFile ----------------------------------------------------------------------

MappedIndexFile::~MappedIndexFile()
{
    if (IsOpen()) Close();
}

HRESULT MappedIndexFile::Open(const std::string& path)
{
    if (!IsConsistent() || IsOpen()) return E_HANDLE;
    const std::string native = platform::ResolvePathNoCase(platform::NativePath(path));
    // Never waits on a pipe; only a regular file opens.
    const int fd = platform::file::OpenForReading(native);
    if (fd < 0) return E_HANDLE;
    // Checks the opened descriptor, not the path, so the tests apply to the very file that gets
    // mapped.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return E_HANDLE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Offsets in index files are 32-bit; a larger file cannot be one, an empty one maps nothing.
    if (size == 0 || size > 0xFFFFFFFFull) {
        ::close(fd);
        return E_FAIL;
    }
    void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return E_FAIL;
    }
    // Members are set only after every step has succeeded, so a failed Open leaves the object
    // closed and ready for another try.
    m_fd = fd;
    m_view = static_cast<const unsigned char*>(view);
    m_path = native;
    m_size = static_cast<uint32_t>(size);
    m_sizeHigh = 0;
    return S_OK;
}

// Pointers obtained from Data are invalid afterwards.
HRESULT MappedIndexFile::Close()
{
    if (!IsOpen()) return E_HANDLE;
    ::munmap(const_cast<unsigned char*>(m_view), m_size);
    ::close(m_fd);
    m_view = nullptr;
    m_fd = -1;
    m_path.clear();
    m_size = 0;
    m_sizeHigh = 0;
    return S_OK;
}
