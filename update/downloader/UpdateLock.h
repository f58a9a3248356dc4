// One update at a time per project folder: an exclusive flock on the folder's lock file
// (kUpdateLockName), held by a download run from its recovery to its end and by the applier's
// pass. The lock dies with its process, so a killed run never blocks the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class UpdateLock {
public:
    UpdateLock() = default;
    ~UpdateLock() { Release(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    enum class Result { Taken, Busy, Failed };
    // Takes the lock of projectFolder (made when missing), waiting at most waitMs while another
    // process or run holds it; keepGoing, when given, is asked between tries and ends the wait.
    Result Take(const std::string& projectFolder, uint32_t waitMs, const std::function<bool()>& keepGoing = {});
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};
