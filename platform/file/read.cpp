/*
 * Opens regular files for reading, refuses anything else, and puts the reason into words. An open
 * without blocking is followed by a check of the descriptor itself; a refusal travels as an errno
 * plus an optional phrase for what stands at the path, and the text functions build their
 * sentences from that pair. Whole-file reading chains the open, a bounded read and the message.
 * The last function works backwards from an exception, opening its file again to find the phrase.
 */
#include "platform/file/read.h"

#include "platform/base/base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::file {

namespace {

const char* StandingOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Both fields are overwritten, so no phrase survives from an earlier refusal.
void Fill(ReadRefusal* refusal, int error, std::string standing = {})
{
    if (!refusal) return;
    refusal->error = error;
    refusal->standing = std::move(standing);
}

} // namespace

// Leaves the descriptor open in every case; closing it is the caller's part. The codes for
// irregular files are assigned here, not reported by the system, and DescriptionOf looks for the
// same ones.
int CheckRegularFile(int fd, const std::string& path, ReadRefusal* refusal)
{
    (void)path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        Fill(refusal, err);
        return err;
    }
    if (S_ISREG(st.st_mode)) return 0;
    const int err = S_ISDIR(st.st_mode) ? EISDIR : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? ESPIPE : ENODEV;
    Fill(refusal, err, StandingOf(st.st_mode));
    return err;
}

int OpenForReading(const std::string& path, ReadRefusal* refusal, int extraFlags)
{
    Fill(refusal, 0);
    // Without O_NONBLOCK a pipe with no writer (or a blocking device) would hold the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
    if (fd < 0) {
        // Kept because lstat below may change errno.
        const int err = errno;
        struct stat st {};
        // ENOENT covers both a missing name and a link whose target is missing; lstat looks at the
        // link itself and tells them apart.
        if (err == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            Fill(refusal, err, "a link to nothing");
        else if (err == ELOOP)
            Fill(refusal, err, "a loop of links");
        else if (err == EISDIR)
            Fill(refusal, err, "a folder");
        else
            Fill(refusal, err);
        errno = err;
        return -1;
    }
    if (const int err = CheckRegularFile(fd, path, refusal)) {
        ::close(fd);
        // Set after close, which may change errno, for callers that read it instead of the
        // refusal.
        errno = err;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// On success the stream owns the descriptor and fclose closes it; if fdopen fails, it is closed
// here.
std::FILE* OpenStreamForReading(const std::string& path, ReadRefusal* refusal)
{
    const int fd = OpenForReading(path, refusal);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        Fill(refusal, err);
        errno = err;
    }
    return stream;
}

std::string RefusalCause(const ReadRefusal& refusal)
{
    // The phrase wins over the errno, which for a pipe would yield only the system's text for
    // ESPIPE.
    if (!refusal.standing.empty()) {
        if (refusal.standing == "a link to nothing" || refusal.standing == "a loop of links")
            return "it is " + refusal.standing;
        return "it is " + refusal.standing + ", not a file";
    }
    switch (refusal.error) {
    case 0: return "no error";
    case ENOENT: return "it was not found";
    case EACCES:
    case EPERM: return "permission to read it was denied";
    case ENOTDIR: return "a part of its path is not a folder";
    case ENAMETOOLONG: return "its name is too long";
    case EIO: return "the disk reported an input/output error";
    default: return std::strerror(refusal.error);
    }
}

std::string OpenFailureText(const std::string& path, const ReadRefusal& refusal)
{
    return path + " could not be opened: " + RefusalCause(refusal) + ".";
}

std::string TooLargeText(const std::string& path, const std::string& format, uint64_t size, uint64_t limit)
{
    return path + " is too large for " + format + " (" + std::to_string(size) + " bytes, at most " +
           std::to_string(limit) + ").";
}

int ReadAtMost(int fd, size_t limit, std::string& bytes, uint64_t* seen)
{
    bytes.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // A descriptor that cannot seek, or one already at its end, counts as 0 bytes left, and the
    // loop below finds the real end.
    const uint64_t left =
        at >= 0 && st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
    if (left > limit) {
        if (seen) *seen = left;
        return kTooLargeError;
    }
    // What the size promises, one byte more to see the end; a file that grows is read on in
    // pieces, never past one byte beyond the bound.
    size_t room = static_cast<size_t>(left) + 1;
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + room);
        ssize_t n;
        do {
            n = ::read(fd, bytes.data() + had, room);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int err = errno;
            bytes.clear();
            return err;
        }
        // Cut back to what actually arrived, dropping the zeros added by the resize above.
        bytes.resize(had + static_cast<size_t>(n));
        if (bytes.size() > limit) {
            if (seen) *seen = bytes.size();
            bytes.clear();
            bytes.shrink_to_fit();
            return kTooLargeError;
        }
        if (n == 0) return 0;
        // At least one byte, since the size is within limit here. With 100 bytes expected and a
        // limit of 1000, the first read asks for 101 and gets 100; the next asks for min(65536,
        // 901) = 901, gets 0 and ends the loop. The byte beyond the limit tells a file of exactly
        // that size from a longer one.
        room = std::min<size_t>(std::max<size_t>(bytes.size(), 65536), limit + 1 - bytes.size());
    }
}

// The contents are usable only when 0 is returned; the failure paths leave bytes empty.
int ReadWholeFile(const std::string& path, size_t limit, const std::string& format, std::string& bytes,
                  std::string* message)
{
    bytes.clear();
    ReadRefusal refusal;
    const int fd = OpenForReading(path, &refusal);
    if (fd < 0) {
        if (message) *message = OpenFailureText(path, refusal);
        return refusal.error;
    }
    uint64_t seen = 0;
    const int err = ReadAtMost(fd, limit, bytes, &seen);
    ::close(fd);
    // Worded separately because the size reached and the limit are known here, while RefusalCause
    // sees only an errno.
    if (err == kTooLargeError) {
        if (message) *message = TooLargeText(path, format, seen, limit);
    } else if (err && message) {
        *message = path + " could not be read: " + RefusalCause(ReadRefusal{err, {}}) + ".";
    }
    return err;
}

std::string DescriptionOf(const CFileException& error)
{
    if (const auto* described = dynamic_cast<const DescribedFileException*>(&error)) return described->m_description;
    // These are the errno values an irregular file or a broken link can leave; others return at
    // once without touching the disk.
    switch (error.m_lOsError) {
    case EISDIR:
    case ESPIPE:
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case ELOOP: break;
    default: return {};
    }
    if (error.m_strFileName.empty()) return {};
    // Asked again without waiting: what stands at the file now.
    ReadRefusal refusal;
    // The exception holds the caller's spelling, so it is converted again before the open.
    const int fd = OpenForReading(platform::ResolvePathNoCase(platform::NativePath(error.m_strFileName)), &refusal);
    if (fd >= 0) ::close(fd);
    // ENOENT for a name that simply does not exist has no phrase and gives "", while a dangling
    // link gives "it is a link to nothing".
    return refusal.standing.empty() ? std::string() : RefusalCause(refusal);
}

} // namespace platform::file
