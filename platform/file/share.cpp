#include "platform/file/share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace platform::file {

namespace {

// The four marker bytes, far beyond any file's data (the lock needs no data there).
constexpr off_t kBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
enum Marker : off_t { Reads = 0, Writes = 1, DeniesRead = 2, DeniesWrite = 3 };

struct flock Range(short type, off_t marker)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + marker;
    lock.l_len = 1;
    return lock;
}

// The markers of a set (bit n for marker n) as runs of neighbours, each run one lock call.
template <class Each> int ForEachRun(unsigned markers, Each each)
{
    for (off_t first = 0; first < 4; ++first) {
        if (!(markers & (1u << first))) continue;
        off_t last = first;
        while (last + 1 < 4 && (markers & (1u << (last + 1)))) ++last;
        if (int err = each(first, last - first + 1)) return err;
        first = last;
    }
    return 0;
}

// Whether another holder has any of the markers.
bool Taken(int fd, unsigned markers, int& err)
{
    bool taken = false;
    err = ForEachRun(markers, [&](off_t first, off_t count) {
        struct flock probe = Range(F_WRLCK, first);
        probe.l_len = count;
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return errno;
        taken = probe.l_type != F_UNLCK;
        return taken ? -1 : 0;
    });
    if (err == -1) err = 0;
    return taken || err != 0;
}

// The exclusive flock() that makes check and registration one step; holders keep it for
// microseconds, so a short wait covers every honest contender.
int LockGate(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (std::chrono::steady_clock::now() > deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// A file system that keeps no locks (some network and FUSE file systems): sharing cannot be
// checked there, and the file still opens.
bool LocksUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

} // namespace

ShareMode ShareModeOf(unsigned openFlags, bool compatibilityDeniesAll)
{
    ShareMode mode;
    switch (openFlags & 3) {
    case 1: mode.write = true; break;
    case 2: mode.read = mode.write = true; break;
    default: mode.read = true; break;
    }
    switch (openFlags & 0x70) {
    case 0x10: mode.denyRead = mode.denyWrite = true; break;
    case 0x20: mode.denyWrite = true; break;
    case 0x30: mode.denyRead = true; break;
    case 0x40: break;
    default: mode.denyRead = mode.denyWrite = compatibilityDeniesAll; break;
    }
    return mode;
}

int ShareLock::Acquire(int fd, const ShareMode& mode)
{
    Release();
    // Read locks need a description open for reading: share a readable one, else open the same
    // file again for reading.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    int own = (flags & O_ACCMODE) == O_WRONLY
                  ? ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC)
                  : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return errno;
    if (int err = LockGate(own)) {
        ::close(own);
        return LocksUnsupported(err) ? 0 : err;
    }
    // The markers that conflict with this mode, and the ones it holds; neighbouring markers are
    // probed and taken as one range.
    auto bit = [](bool on, Marker marker) { return on ? 1u << marker : 0u; };
    const unsigned conflicting = bit(mode.read, DeniesRead) | bit(mode.write, DeniesWrite) |
                                 bit(mode.denyRead, Reads) | bit(mode.denyWrite, Writes);
    const unsigned held =
        bit(mode.read, Reads) | bit(mode.write, Writes) | bit(mode.denyRead, DeniesRead) | bit(mode.denyWrite, DeniesWrite);
    int err = 0;
    bool conflict = Taken(own, conflicting, err);
    if (!conflict) {
        err = ForEachRun(held, [&](off_t first, off_t count) {
            struct flock lock = Range(F_RDLCK, first);
            lock.l_len = count;
            if (::fcntl(own, F_OFD_SETLK, &lock) == 0) return 0;
            return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
        });
    }
    ::flock(own, LOCK_UN);
    if (err && LocksUnsupported(err)) {
        ::close(own);
        return 0;
    }
    if (conflict || err) {
        struct flock all = Range(F_UNLCK, 0);
        all.l_len = 4;
        ::fcntl(own, F_OFD_SETLK, &all);
        ::close(own);
        return err ? err : EWOULDBLOCK;
    }
    m_fd = own;
    return 0;
}

void ShareLock::Release()
{
    if (m_fd < 0) return;
    // The description may live on in the holder's own descriptor: drop the markers explicitly.
    struct flock all = Range(F_UNLCK, 0);
    all.l_len = 4;
    ::fcntl(m_fd, F_OFD_SETLK, &all);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform::file
