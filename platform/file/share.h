// Share modes between every holder of one file, in this process and in others: an open succeeds
// only when every holder's share mode allows its access and its share mode allows every
// holder's access (the rule of Windows share modes). Two editors that each deny writing are
// therefore refused to each other, while a reader that denies nothing opens beside an editor.
//
// A holder is an open file description carrying shared byte-range locks (Linux open file
// description locks) on four bytes far past any real data: "reads", "writes", "denies reading",
// "denies writing". An opener checks the bytes that conflict with its wishes and takes its own
// under a short exclusive flock() of the file, so two openers never both pass the check. The
// kernel drops the locks with the last descriptor of the holder, also when its process dies.
// Locks are per inode: a file replaced by rename starts without holders. On a file system that
// keeps no locks, sharing is not checked and every open succeeds.
#pragma once

namespace platform::file {

struct ShareMode {
    bool read = false;      // the holder reads
    bool write = false;     // the holder writes
    bool denyRead = false;  // others may not read
    bool denyWrite = false; // others may not write
};

// The share mode of a Windows access and share flag pair (CFile and storage values: access
// 0 read, 1 write, 2 read/write; share 0x10 exclusive, 0x20 deny write, 0x30 deny read,
// 0x40 deny none). compatibilityDeniesAll decides what share value 0 (compatibility) denies:
// everything, or nothing.
ShareMode ShareModeOf(unsigned openFlags, bool compatibilityDeniesAll);

class ShareLock {
public:
    ShareLock() = default;
    ~ShareLock() { Release(); }
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // Registers the holder on the open file fd (any access; the lock keeps its own descriptor
    // of the same file). 0 on success, EWOULDBLOCK when another holder's mode conflicts, else an
    // errno value. Where the file system keeps no locks: 0, and nothing is held.
    int Acquire(int fd, const ShareMode& mode);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace platform::file
