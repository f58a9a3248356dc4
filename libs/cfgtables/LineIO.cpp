#include "libs/cfgtables/LineIO.h"

#include "libs/commonutil/TraceLog.h"
#include "platform/file/read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cfgtables {

bool ReadTextLine(CFile& file, std::string& line, size_t limit)
{
    constexpr UINT kPiece = 128;
    line.clear();
    // The line collects in a string whose capacity doubles from 500 bytes, so a line of any
    // length costs time in proportion to it.
    line.reserve(500);
    ULONGLONG start = file.GetPosition();
    // Checked after every piece: memory stays within a piece of the bound.
    auto bounded = [&] {
        if (line.size() <= limit) return;
        const std::string bound = std::to_string(limit);
        throw platform::file::DescribedFileException(
            CFileException::genericException, EFBIG, file.GetFilePath(),
            "too large for a line of text (more than " + bound + " bytes from byte " + std::to_string(start) +
                " without a line end, at most " + bound + ")");
    };
    unsigned char piece[kPiece];
    for (;;) {
        UINT n = file.Read(piece, kPiece);
        for (UINT i = 0; i < n; ++i) {
            if (piece[i] != '\r' && piece[i] != '\n') continue;
            ULONGLONG after = line.size() + i + 1;
            if (piece[i] == '\r') {
                if (i + 1 < n) {
                    if (piece[i + 1] == '\n') ++after;
                } else if (n == kPiece) {
                    // The CR ends this piece; the LF of a CR LF may open the next one.
                    unsigned char next = 0;
                    if (file.Read(&next, 1) == 1 && next == '\n') ++after;
                }
            }
            line.append(reinterpret_cast<const char*>(piece), i);
            bounded();
            file.Seek(static_cast<LONGLONG>(start + after), CFile::begin);
            return !line.empty();
        }
        line.append(reinterpret_cast<const char*>(piece), n);
        bounded();
        if (n < kPiece) return !line.empty();
    }
}

bool LineScanner::Next(std::string_view& line)
{
    const size_t size = m_text.size();
    if (m_position >= size) {
        line = {};
        return false;
    }
    // CR, LF and the mark are looked for in the same window, one right after the other while
    // it is in the cache; the window doubles up to 64 KB, so a short line costs little past its
    // end and a long one is read from memory once.
    constexpr size_t kFirstWindow = 256, kLargestWindow = size_t{64} << 10;
    const char* data = m_text.data();
    auto offset = [data](const void* hit) { return static_cast<size_t>(static_cast<const char*>(hit) - data); };
    m_markAt = std::string_view::npos;
    size_t end = size;
    for (size_t from = m_position, window = kFirstWindow; from < size;
         from += window, window = std::min(2 * window, kLargestWindow)) {
        window = std::min(window, size - from);
        const void* lf = std::memchr(data + from, '\n', window);
        const void* cr = std::memchr(data + from, '\r', (lf ? offset(lf) : from + window) - from);
        const void* stop = cr ? cr : lf;
        const size_t searched = stop ? offset(stop) : from + window;
        if (m_markAt == std::string_view::npos) {
            if (const void* mark = std::memchr(data + from, m_mark, searched - from))
                m_markAt = offset(mark) - m_position;
        }
        if (stop) {
            end = searched;
            break;
        }
    }
    line = m_text.substr(m_position, end - m_position);
    m_position = end;
    if (end < size) {
        ++m_position;
        if (data[end] == '\r' && m_position < size && data[m_position] == '\n') ++m_position;
    }
    return !line.empty();
}

std::string ReadRest(CFile& file, size_t limit, const std::string& format)
{
    // Reads are counted in UINT.
    constexpr size_t kLargestPiece = size_t{1} << 30;
    const ULONGLONG length = file.GetLength();
    const ULONGLONG position = file.GetPosition();
    auto tooLarge = [&](ULONGLONG size) {
        return platform::file::DescribedFileException(CFileException::genericException, EFBIG, file.GetFilePath(),
                                                      "too large for " + format + " (" + std::to_string(size) + " bytes, at most " +
                                  std::to_string(limit) + ")");
    };
    if (length > position && length - position > limit) throw tooLarge(length - position);
    // One byte more than the file reports, so that a short read shows the end without another
    // read; a file that holds more (it grows while read) is read on in growing pieces, never
    // more than one byte past the bound.
    size_t piece = length > position ? static_cast<size_t>(std::min<ULONGLONG>(length - position, kLargestPiece)) : 0;
    ++piece;
    std::string text;
    for (;;) {
        const size_t had = text.size();
        text.resize(had + piece);
        const UINT n = file.Read(text.data() + had, static_cast<UINT>(piece));
        text.resize(had + n);
        if (text.size() > limit) throw tooLarge(text.size());
        if (n < piece) return text;
        piece = std::min(std::clamp<size_t>(text.size(), 4096, kLargestPiece), limit + 1 - text.size());
    }
}

void WriteText(CFile& file, const std::string& text)
{
    const std::string out = WithCrLf(text, text.size() / 16);
    if (!out.empty()) file.Write(out.data(), static_cast<UINT>(out.size()));
}

} // namespace cfgtables
