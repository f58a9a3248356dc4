// A small disk of a test's own: a tmpfs of a given size mounted on a private folder, so that a
// write fills it and fails with ENOSPC as a full disk does, or mounted read-only. Mounting needs
// root with the right to mount; without it the disk is not made and the test skips itself.
#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

class TestSmallDisk {
public:
    // sizeKiB of room; readOnly mounts it so that nothing can be created in it.
    explicit TestSmallDisk(unsigned sizeKiB, bool readOnly = false)
    {
        char pattern[] = "/tmp/smalldiskXXXXXX";
        if (::getuid() != 0 || ::mkdtemp(pattern) == nullptr) return;
        const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0777";
        if (::mount("tmpfs", pattern, "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
            ::rmdir(pattern);
            return;
        }
        m_path = pattern;
    }
    ~TestSmallDisk()
    {
        if (m_path.empty()) return;
        ::umount2(m_path.c_str(), MNT_DETACH);
        ::rmdir(m_path.c_str());
    }
    TestSmallDisk(const TestSmallDisk&) = delete;
    TestSmallDisk& operator=(const TestSmallDisk&) = delete;

    bool Made() const { return !m_path.empty(); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
