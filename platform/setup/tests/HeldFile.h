// A file held open by a second process with a deny-write share mode, until the object goes.
#pragma once

#include "platform/file/file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

class HeldFile {
public:
    // Forks a child that opens the file and answers 'y' or 'n' through one pipe, then waits on the
    // other; the parent goes on only after that answer.
    explicit HeldFile(const std::string& path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            CFile holder;
            char c = holder.Open(path, CFile::modeRead | CFile::shareDenyWrite) ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // Stays 0 when the child ends without answering, so Held is false.
        char c = 0;
        m_held = m_child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        m_release = release[1];
    }
    ~HeldFile() { Release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool Held() const { return m_held; }
    // Waits for the child to exit, so its hold is gone on return; a second call does nothing.
    void Release()
    {
        if (m_child <= 0) return;
        (void)!::write(m_release, "x", 1);
        ::close(m_release);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};
