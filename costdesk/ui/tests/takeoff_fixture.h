// A pseudo-terminal with a scripted device on its master side, and an owner that records what
// a takeoff device posts.
#pragma once

#include "costdesk/ui/TakeoffDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Owns the master descriptor until destruction. If openpty fails, the path stays empty and the
// master stays -1, so a test can check Path() before going on.
class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = name;
        // The device opens the tty by name; the slave descriptor opened here is not needed.
        if (m_slave >= 0)
            close(m_slave);
        m_slave = -1;
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            close(m_master);
    }
    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }
    void Write(const std::string& bytes) const { (void)!::write(m_master, bytes.data(), bytes.size()); }
    // Whether the device has read every byte written to it (none wait in the line's input queue).
    bool Drained() const
    {
        // FIONREAD on the slave side counts what the device has yet to read, hence the short extra
        // open, which neither blocks nor takes the tty as controlling terminal. A failed open or
        // ioctl answers false, so a caller that polls just tries again.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int unread = -1;
        const bool read = ::ioctl(fd, FIONREAD, &unread) == 0;
        ::close(fd);
        return read && unread == 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// The tablet's side of the line: reads what the device writes and, on each poll byte, calls
// the script, which may answer.
class ScriptedDevice {
public:
    using Script = std::function<void(int poll)>;
    // Keeps a reference to the pty, which must outlive this object. The thread starts in the
    // constructor body, when every member that Loop uses is already initialised.
    ScriptedDevice(const PtyPair& pty, Script script) : m_pty(pty), m_script(std::move(script))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    ~ScriptedDevice()
    {
        // Loop sees the flag when its current pass ends, and a silent line holds a pass for at
        // most 50 ms. The join keeps the members alive until then.
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::chrono::steady_clock::time_point> PollTimes() const
    {
        std::lock_guard lock(m_lock);
        return m_polls;
    }

private:
    void Loop()
    {
        while (!m_stop) {
            pollfd pfd{m_pty.Master(), POLLIN, 0};
            // A hang-up without input, as when no slave is open, also lands here and is retried
            // rather than read.
            if (::poll(&pfd, 1, 50) != 1 || !(pfd.revents & POLLIN))
                continue;
            char buf[64];
            ssize_t n = ::read(m_pty.Master(), buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r')
                    continue;
                int index;
                {
                    // The lock covers the record only, so the script runs unlocked and may take
                    // its time or call PollTimes(). The size is taken after the push, so the first
                    // poll is number 1.
                    std::lock_guard lock(m_lock);
                    m_polls.push_back(std::chrono::steady_clock::now());
                    index = static_cast<int>(m_polls.size());
                }
                if (m_script)
                    m_script(index);
            }
        }
    }

    const PtyPair& m_pty;
    Script m_script;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::chrono::steady_clock::time_point> m_polls;
    std::thread m_thread;
};

// Posts can come from the device's port thread while the test reads, so one mutex guards both
// vectors and Posts() hands out a copy.
class RecordingOwner : public ITakeoffOwner {
public:
    struct Post {
        unsigned message;
        int status;
    };
    bool PostTakeoffMessage(unsigned message, CTakeoffDevice* device) override
    {
        std::lock_guard lock(m_lock);
        // The status is stored as it is at the moment of the post; later changes do not alter the
        // record.
        m_posts.push_back({message, device->GetStatus()});
        m_devices.push_back(device);
        m_changed.notify_all();
        return true;
    }
    std::vector<Post> Posts() const
    {
        std::lock_guard lock(m_lock);
        return m_posts;
    }
    std::vector<int> Statuses() const
    {
        std::vector<int> out;
        for (const auto& p : Posts())
            if (p.message == WM_TAKEOFF_STATUS)
                out.push_back(p.status);
        return out;
    }
    size_t Count(unsigned message) const
    {
        size_t n = 0;
        for (const auto& p : Posts())
            n += p.message == message;
        return n;
    }
    bool AllFrom(CTakeoffDevice* device) const
    {
        std::lock_guard lock(m_lock);
        for (auto* d : m_devices)
            if (d != device)
                return false;
        return true;
    }
    // Waits until pred holds over the posts, at most timeout.
    bool WaitUntil(const std::function<bool(const std::vector<Post>&)>& pred, std::chrono::milliseconds timeout)
    {
        // The predicate runs with m_lock held, so it must look only at the vector it is given:
        // calling Posts() or Count() from it would lock the mutex twice. Posts made before the
        // call count too, and false means the timeout passed first.
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return pred(m_posts); });
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_posts.clear();
        m_devices.clear();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Post> m_posts;
    std::vector<CTakeoffDevice*> m_devices;
};

// Counts data posts since the last Clear() and ignores status posts, so n is a running total, not
// a number of new readings.
inline std::function<bool(const std::vector<RecordingOwner::Post>&)> HasData(size_t n)
{
    return [n](const std::vector<RecordingOwner::Post>& posts) {
        size_t count = 0;
        for (const auto& p : posts)
            count += p.message == WM_TAKEOFF_DATA;
        return count >= n;
    };
}
