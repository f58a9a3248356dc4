// Opening files for reading: the one way every reader of the suite opens a file. The open never
// waits (a pipe without a writer, a device that blocks), and only a regular file is kept; anything
// else is refused with words for what stands there. Whole-file reads are bounded by the format's
// own limit, checked from the size before reading and again while reading, so a file that grows
// while it is read stops at the bound and memory stays within it.
#pragma once

#include "platform/file/file.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::file {

// Why a file could not be opened for reading: errno, and what stands at the path when it is not
// a regular file ("a folder", "a pipe", "a device", "a socket", "a link to nothing", "a loop of
// links"; empty for other failures).
struct ReadRefusal {
    int error = 0;
    std::string standing;
};

// Opens the native path for reading (O_NONBLOCK cleared once open, close-on-exec). Returns the
// descriptor, or -1 with refusal filled. Never blocks, whatever stands at the path.
int OpenForReading(const std::string& path, ReadRefusal* refusal = nullptr, int extraFlags = 0);

// OpenForReading as a C stream ("rb"); null with refusal filled.
std::FILE* OpenStreamForReading(const std::string& path, ReadRefusal* refusal = nullptr);

// The same check for a descriptor already open: 0 for a regular file, else the refusal's errno.
int CheckRegularFile(int fd, const std::string& path, ReadRefusal* refusal);

// The cause in words, without the path: "it is a pipe, not a file", "it was not found", the
// system's text for any other errno.
std::string RefusalCause(const ReadRefusal& refusal);
// "<path> could not be opened: <cause>."
std::string OpenFailureText(const std::string& path, const ReadRefusal& refusal);

// "<path> is too large for <format> (N bytes, at most M)."; format with its article ("a REGEDIT4 file").
std::string TooLargeText(const std::string& path, const std::string& format, uint64_t size, uint64_t limit);

// errno of a file past its format's bound.
constexpr int kTooLargeError = EFBIG;

// Reads from the descriptor's position to the end, at most limit bytes: the size is checked before
// reading and the read stops one byte past the bound. 0, kTooLargeError (seen holds the size
// reached), or the read's errno.
int ReadAtMost(int fd, size_t limit, std::string& bytes, uint64_t* seen = nullptr);

// Opens the native path with OpenForReading and reads it whole within limit. On failure returns
// the errno (kTooLargeError past the bound) and, when message is given, the words for the user
// naming the file, the cause and, past the bound, the format, the size and the limit.
int ReadWholeFile(const std::string& path, size_t limit, const std::string& format, std::string& bytes,
                  std::string* message = nullptr);

// A file failure whose cause the framework's causes cannot say: a file past its format's bound.
class DescribedFileException : public CFileException {
public:
    DescribedFileException(int cause, LONG osError, std::string fileName, std::string description)
        : CFileException(cause, osError, std::move(fileName)), m_description(std::move(description))
    {
    }
    // "too large for an older text estimate (N bytes, at most M)"
    std::string m_description;
};

// The cause of a file failure in words where the framework's causes say too little: the
// description of a DescribedFileException, or, for an open refused because something other than
// a regular file stands at the failure's file, what stands there ("it is a pipe, not a file"). An
// error for which the framework's text says enough gives "".
std::string DescriptionOf(const CFileException& error);

} // namespace platform::file
