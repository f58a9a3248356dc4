/*
 * Disk files on POSIX descriptors and memory files on a vector, both used through the CFile
 * interface, with failures carried by CFileException. Opening a disk file checks its kind, then
 * takes the share lock, then truncates, and records the descriptor last, so a failed open leaves
 * the object closed. Later calls work on that descriptor and turn errno into a cause plus the raw
 * value. The memory file overrides those calls and keeps its own position and size beside the
 * bytes; its size equals the vector's length between calls.
 */
#include "platform/file/file.h"

#include "platform/file/read.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace {

const char* CauseText(int cause)
{
    switch (cause) {
    case CFileException::none: return "no error";
    case CFileException::fileNotFound: return "file not found";
    case CFileException::badPath: return "bad path";
    case CFileException::tooManyOpenFiles: return "too many open files";
    case CFileException::accessDenied: return "access denied";
    case CFileException::invalidFile: return "invalid file";
    case CFileException::badSeek: return "bad seek";
    case CFileException::hardIO: return "hardware I/O error";
    case CFileException::sharingViolation: return "sharing violation";
    case CFileException::lockViolation: return "lock violation";
    case CFileException::diskFull: return "disk full";
    case CFileException::endOfFile: return "end of file";
    default: return "file error";
    }
}

} // namespace

// The text is composed here because what() is noexcept and just hands out a pointer to it. Cause 2
// with "a.txt" reads "file not found: a.txt"; an empty name leaves the cause alone.
CFileException::CFileException(int cause, LONG osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
{
    m_what = std::string(CauseText(cause));
    if (!m_strFileName.empty()) m_what += ": " + m_strFileName;
}

// Several errno values share one cause, so the mapping cannot be reversed; code that needs the
// exact value reads m_lOsError.
int CFileException::CauseFromErrno(int err)
{
    switch (err) {
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

CFile::CFile() = default;

CFile::CFile(const std::string& path, UINT openFlags)
{
    CFileException error;
    if (!Open(path, openFlags, &error)) throw error;
}

// Abort rather than Close, because Close can throw and a destructor must not. By this point the
// call reaches CFile's own Abort, not a derived one.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(const std::string& pathIn, UINT flags, CFileException* error)
{
    // The earlier file is given up before the new one is tried, so a failed reopen does not bring
    // it back.
    if (IsOpen()) Abort();
    std::string path = platform::NativePath(pathIn);
    int oflags = O_CLOEXEC;
    // modeRead is 0 and cannot be tested as a bit, so it is the default; a value of 3 also ends up
    // read-only.
    switch (flags & 3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
    } else {
        path = platform::ResolvePathNoCase(path);
    }

    // The exception gets the path as the caller spelled it, not the converted one that was opened.
    auto fail = [&](int cause, int err) {
        if (error) *error = CFileException(cause, err, pathIn);
        return FALSE;
    };
    // The words for what stands there come from platform::file::DescriptionOf.
    auto refused = [&](const platform::file::ReadRefusal& refusal) {
        // A pipe arrives with ESPIPE, which CauseFromErrno would call badSeek. Because standing
        // says "a pipe", it becomes badPath instead; a folder stays accessDenied.
        const int cause = refusal.error == EISDIR ? CFileException::accessDenied
                          : refusal.standing.empty() ? CFileException::CauseFromErrno(refusal.error)
                                                     : CFileException::badPath;
        return fail(cause, refusal.error);
    };

    // Truncation waits until the share lock is held, so a refused open never empties
    // a file that somebody else has open. O_NONBLOCK keeps a pipe or device from holding the
    // open; only a regular file is kept.
    platform::file::ReadRefusal refusal;
    int fd = ::open(path.c_str(), (oflags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // Saved first, since the second open below may overwrite errno.
        const int err = errno;
        // What stands there, in the words every reader's open uses.
        const int again = platform::file::OpenForReading(path, &refusal);
        if (again >= 0) ::close(again);
        // Opening a folder for writing fails, but the read-only attempt gets far enough to name it
        // "a folder", and that answer is preferred to the first errno.
        if (!refusal.standing.empty()) return refused(refusal);
        // A socket fails both opens with ENXIO and leaves standing empty. CauseFromErrno has no
        // case for it and would give genericException.
        return fail(err == ENXIO ? CFileException::badPath : CFileException::CauseFromErrno(err), err);
    }
    if (platform::file::CheckRegularFile(fd, path, &refusal)) {
        ::close(fd);
        return refused(refusal);
    }
    // Non-blocking mode was wanted for the open alone; later reads and writes use the ordinary
    // mode.
    if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    if ((flags & 0x70) != shareCompat) {
        if (int err = m_share.Acquire(fd, platform::file::ShareModeOf(flags, false))) {
            ::close(fd);
            return fail(err == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::CauseFromErrno(err),
                        err);
        }
    }
    // This is the truncation held back from the open call. Should it fail, the lock just taken has
    // to be given back by hand, as the object does not yet count as open.
    if ((oflags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        m_share.Release();
        ::close(fd);
        return fail(CFileException::CauseFromErrno(err), err);
    }
    m_fd = fd;
    m_path = pathIn;
    return TRUE;
}

void CFile::ThrowErrno(int err) const { throw CFileException(CFileException::CauseFromErrno(err), err, m_path); }

// Loops over short reads, so a result below count means the end of the file was reached. An error
// throws even when some bytes have already arrived, and the position has moved past them.
UINT CFile::Read(void* buffer, UINT count)
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    auto* p = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Goes through the virtual Read, so it serves memory files too. On a short read the bytes obtained
// stay in the buffer and the position stays advanced.
void CFile::ReadExact(void* buffer, UINT count)
{
    if (Read(buffer, count) != count) throw CFileException(CFileException::endOfFile, -1, GetFilePath());
}

void CFile::Write(const void* buffer, UINT count)
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    const auto* p = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        // A write that takes nothing would repeat this loop for ever, so it is reported as a full
        // disk.
        if (n == 0) throw CFileException(CFileException::diskFull, ENOSPC, m_path);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    // A from value other than current or end counts from the beginning.
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) throw CFileException(CFileException::badSeek, errno, m_path);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

// Asks fstat instead of seeking to the end, which leaves the position alone.
ULONGLONG CFile::GetLength() const
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

// Growing fills with zeros. The position does not move, even when it now lies past the end;
// CMemFile pulls it back.
void CFile::SetLength(ULONGLONG length)
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, -1, m_path);
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowErrno(errno);
}

void CFile::Flush()
{
    if (!IsOpen()) return;
    if (::fsync(m_fd) != 0 && errno != EINVAL) ThrowErrno(errno);
}

void CFile::Close()
{
    if (!IsOpen()) return;
    int fd = m_fd;
    // Cleared before close can fail and throw, so the destructor does not close the same number
    // again after the system may have reused it.
    m_fd = -1;
    m_share.Release();
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void CFile::Abort()
{
    m_share.Release();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::string CFile::GetFileName() const
{
    // m_path keeps the caller's spelling, so both separators count: "dir\sub/a.txt" gives "a.txt",
    // and a path ending in a separator gives an empty name.
    size_t cut = m_path.find_last_of("/\\");
    return cut == std::string::npos ? m_path : m_path.substr(cut + 1);
}

// ---- CMemFile ----

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes == 0 ? 1024 : growBytes) {}

CMemFile::CMemFile(const uint8_t* data, UINT size) : m_growBytes(1024) { Attach(data, size); }

BOOL CMemFile::Open(const std::string&, UINT, CFileException* error)
{
    if (error) *error = CFileException(CFileException::genericException);
    return FALSE;
}

// Reserves room only; the length and the position are left to the caller.
void CMemFile::Grow(ULONGLONG needed)
{
    if (needed <= m_data.capacity()) return;
    if (needed > std::numeric_limits<UINT>::max()) throw std::bad_alloc();
    // The capacity at least doubles, in whole steps, so writing n bytes in pieces copies O(n)
    // bytes however small the step.
    ULONGLONG capacity = std::max<ULONGLONG>(needed, 2 * static_cast<ULONGLONG>(m_data.capacity()));
    // Rounds up to a whole step: from an empty file, 1500 needed bytes with a step of 1024 give
    // 2048.
    capacity = (capacity + m_growBytes - 1) / m_growBytes * m_growBytes;
    // Doubling or rounding may overshoot the UINT range; needed itself was checked above, so the
    // cut still leaves enough room.
    capacity = std::min<ULONGLONG>(capacity, std::numeric_limits<UINT>::max());
    m_data.reserve(static_cast<size_t>(capacity));
    // A large file is written into fresh memory: in huge pages it takes a page fault per 2 MB
    // instead of per 4 KB.
    constexpr uintptr_t kHuge = 2u << 20;
    if (m_data.capacity() >= 4 * kHuge) {
        // The start is rounded up and the end down, so the advice covers just whole 2 MB pages
        // inside the buffer: a buffer from 3 MB to 12 MB is advised from 4 MB to 12 MB.
        const auto begin = (reinterpret_cast<uintptr_t>(m_data.data()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<uintptr_t>(m_data.data()) + m_data.capacity()) & ~(kHuge - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    // Seek may leave the position past the end, where the subtraction below would wrap.
    if (m_position >= m_size) return 0;
    ULONGLONG left = m_size - m_position;
    UINT n = left < count ? static_cast<UINT>(left) : count;
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

bool CMemFile::ReadInPlace(const uint8_t*& data, size_t& size)
{
    // A position past the end lends zero bytes and is itself left where it was.
    const ULONGLONG at = m_position < m_size ? m_position : m_size;
    data = m_data.data() + at;
    size = static_cast<size_t>(m_size - at);
    if (m_position < m_size) m_position = m_size;
    return true;
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0) return;
    const ULONGLONG end = m_position + count;
    Grow(end);
    // A write beyond the end leaves zeros between the end and the position, as a file does.
    if (m_position > m_size) m_data.resize(static_cast<size_t>(m_position));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Counts the bytes that land on existing contents; the rest is appended. With size 10,
    // position 8 and count 5, over is 2 and three bytes are inserted, giving size 13.
    const size_t over = static_cast<size_t>(std::min(end, m_size) - std::min(m_position, m_size));
    if (over > 0) std::memcpy(m_data.data() + m_position, bytes, over);
    m_data.insert(m_data.end(), bytes + over, bytes + count);
    m_position = end;
    if (m_position > m_size) m_size = m_position;
}

// A position past the end is accepted and allocates nothing until something is written there. A
// negative result throws and keeps the old position.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    LONGLONG base = from == current ? static_cast<LONGLONG>(m_position)
                    : from == end   ? static_cast<LONGLONG>(m_size)
                                    : 0;
    LONGLONG pos = base + offset;
    if (pos < 0) throw CFileException(CFileException::badSeek, -1);
    m_position = static_cast<ULONGLONG>(pos);
    return m_position;
}

void CMemFile::SetLength(ULONGLONG length)
{
    Grow(length);
    m_data.resize(static_cast<size_t>(length));
    m_size = length;
    if (m_position > m_size) m_position = m_size;
}

void CMemFile::Close()
{
    m_data.clear();
    // clear alone would keep the capacity. The object still reports itself open afterwards and can
    // be written again.
    m_data.shrink_to_fit();
    m_size = 0;
    m_position = 0;
}

void CMemFile::Attach(const uint8_t* data, UINT size)
{
    m_data.assign(data, data + size);
    m_size = size;
    m_position = 0;
}

std::vector<uint8_t> CMemFile::Detach()
{
    std::vector<uint8_t> out = std::move(m_data);
    // Resets size and position along with the moved-from vector, so all three agree on an empty
    // file.
    Close();
    return out;
}
