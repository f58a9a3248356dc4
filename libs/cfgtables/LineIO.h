// Text-line reading and writing shared by the tables and the stream line reader.
#pragma once

#include "platform/file/file.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cfgtables {

// The longest line ReadTextLine takes by default (16 MiB): far past any line of a configuration
// file or table, far below what would strain memory.
constexpr size_t kMaxTextLineBytes = size_t{16} << 20;

// Reads the next line from the file's position in pieces of 128 bytes. The line ends at the
// first CR LF, lone CR or lone LF (not part of the line); the file is left just after it.
// True when the line holds at least one character. A line longer than limit is not read on:
// platform::file::DescribedFileException (EFBIG) says "too large for a line of text (more than
// M bytes from byte P without a line end, at most M)".
bool ReadTextLine(CFile& file, std::string& line, size_t limit = kMaxTextLineBytes);

// Splits text into lines by the same rule as ReadTextLine, finding line ends with memchr, and
// finds the first mark character of each line in the same pass.
class LineScanner {
public:
    LineScanner(std::string_view text, char mark) : m_text(text), m_mark(mark) {}
    // The next line (a view into the text); false at the end and at an empty line, whose line
    // end is passed all the same.
    bool Next(std::string_view& line);
    // Where the first mark lies in the line Next gave last; npos when it holds none.
    size_t MarkAt() const { return m_markAt; }
    // Bytes passed so far: the lines read and their line ends.
    size_t Position() const { return m_position; }

private:
    std::string_view m_text;
    char m_mark;
    size_t m_markAt = std::string_view::npos;
    size_t m_position = 0;
};

// The bytes from the file's position to its end, read in one piece of the length the file
// reports (more pieces when it holds more); the file is left at its end. At most limit bytes: a
// file that reports more, or grows past it while read, throws platform::file::DescribedFileException (EFBIG) saying
// "too large for <format> (N bytes, at most M)", format with its article ("a delimited table").
std::string ReadRest(CFile& file, size_t limit, const std::string& format);

// Writes text with each LF that is not preceded by CR written as CR LF.
void WriteText(CFile& file, const std::string& text);

} // namespace cfgtables
