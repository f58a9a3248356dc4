/*
 * Guards a project folder with flock on a file inside it. Take opens the file and polls without
 * blocking until it gets the lock, time runs out or keepGoing declines; m_fd is set on success
 * alone, and Release undoes it. The file itself stays on disk.
 */
#include "update/downloader/UpdateLock.h"

#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

UpdateLock::Result UpdateLock::Take(const std::string& projectFolder, uint32_t waitMs,
                                    const std::function<bool()>& keepGoing)
{
    // Without this, a second Take on the same object would wait for its own lock, since flock
    // treats each open separately.
    Release();
    auto& trace = ServiceTrace();
    std::error_code ec;
    std::filesystem::create_directories(projectFolder, ec);
    const std::string path = projectFolder + "/" + kUpdateLockName;
    // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        trace.TRACE("UpdateLock: unable to open '%s', error %d", path.c_str(), errno);
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            trace.TRACE("UpdateLock: holding '%s'", path.c_str());
            return Result::Taken;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            trace.TRACE("UpdateLock: unable to lock '%s', error %d", path.c_str(), errno);
            ::close(fd);
            return Result::Failed;
        }
        if (!told) {
            trace.TRACE("UpdateLock: another update holds '%s', waiting up to %u ms", path.c_str(), waitMs);
            told = true;
        }
        // Checked after a try, so waitMs 0 still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline || (keepGoing && !keepGoing())) {
            ::close(fd);
            return Result::Busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void UpdateLock::Release()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
