/*
 * Replaces a file through a rename, now or later, depending on whether another holder's share lock
 * stands in the way. InstallFile probes the target with IsFileInUse, then either writes and
 * commits a temporary or stages a copy and records it in the registry queue. InstallQueuedFiles
 * later goes through that queue and renames what has become free. The new bytes are complete
 * before the target is touched, and a staged copy sits in the target's folder because rename works
 * only within one file system.
 */
#include "platform/setup/setup.h"

#include "platform/file/read.h"
#include "platform/file/save.h"
#include "platform/file/share.h"
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform::setup {

namespace {

using namespace platform::registry;

constexpr const char* kQueueKey = "Software\\Tolvane\\Setup\\PendingInstalls";
constexpr const char* kStagedPrefix = ".kwdsetup.";

std::string FolderOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    // The part before the last slash: "/x/y" gives "/x", "/y" gives "/" and a bare "y" gives ".".
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

std::string NameOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Copies everything readable from in to out; 0 or the errno of the failure.
int CopyDescriptor(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // write may take less than it is given, so the rest is offered again until the block is
        // out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

int InstallNow(int in, const std::string& target)
{
    platform::file::SaveTemporary temporary(target, 0644);
    if (int err = temporary.Error()) return err;
    if (int err = CopyDescriptor(in, temporary.Descriptor())) return err;
    return temporary.Commit();
}

// A copy of in beside target, with target's mode (0644 for a new one); its path in staged.
int Stage(int in, const std::string& target, std::string& staged)
{
    mode_t mode = 0644;
    if (struct stat st {}; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    staged = FolderOf(target) + "/" + kStagedPrefix + NameOf(target) + ".XXXXXX";
    // mkostemp writes the real name over the X's in staged, which is how the caller learns it.
    const int out = ::mkostemp(staged.data(), O_CLOEXEC);
    if (out < 0) return errno;
    int err = CopyDescriptor(in, out);
    // mkostemp creates the file for its owner alone, so the mode is set here, and after the copy,
    // because a write can clear set-user-ID and set-group-ID bits.
    if (err == 0 && ::fchmod(out, mode) != 0) err = errno;
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(staged.c_str());
    return err;
}

// Guards the deletes and renames driven by registry data: for target "/d/app",
// "/d/.kwdsetup.app.Ab12Cd" passes and "/d/other" does not. Folders are compared as text.
bool IsStagedBeside(const std::string& staged, const std::string& target)
{
    const std::string name = NameOf(staged);
    return FolderOf(staged) == FolderOf(target) && name.compare(0, std::char_traits<char>::length(kStagedPrefix),
                                                                kStagedPrefix) == 0 &&
           name.find('/') == std::string::npos;
}

// Owns the queue's registry handle. With create false a missing key is left missing and Get
// answers nullptr, which callers must test.
class QueueKey {
public:
    explicit QueueKey(bool create)
    {
        const LSTATUS status = create ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, kQueueKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                       nullptr, &m_key, nullptr)
                                      : RegOpenKeyEx(HKEY_LOCAL_MACHINE, kQueueKey, 0, KEY_ALL_ACCESS, &m_key);
        if (status != ERROR_SUCCESS) m_key = nullptr;
    }
    ~QueueKey()
    {
        if (m_key) RegCloseKey(m_key);
    }
    QueueKey(const QueueKey&) = delete;
    QueueKey& operator=(const QueueKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Returns a copied list, so callers can delete values while going through it without shifting the
// enumeration's indexes.
std::vector<QueuedInstall> ReadQueue(HKEY key)
{
    std::vector<QueuedInstall> entries;
    for (DWORD index = 0;; ++index) {
        char name[4096];
        DWORD nameSize = sizeof name;
        DWORD type = 0, dataSize = 0;
        // The first call asks only for the data's size; nameSize is reset before the second
        // because the call overwrites it with the length found.
        if (RegEnumValue(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::string data(dataSize, '\0');
        nameSize = sizeof name;
        if (RegEnumValue(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &dataSize) != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data.resize(dataSize);
        while (!data.empty() && data.back() == '\0') data.pop_back();
        entries.push_back({name, data});
    }
    return entries;
}

}  // namespace

bool IsFileInUse(const std::string& path, int* error)
{
    // Never waits on a pipe in the file's place; anything but a regular file counts as in use.
    const int fd = platform::file::OpenForReading(path);
    if (fd < 0) {
        if (error) *error = errno;
        return errno != ENOENT;
    }
    platform::file::ShareLock lock;
    platform::file::ShareMode replacing;
    replacing.read = replacing.write = true;
    // A trial lock, given back at once: the answer holds for this moment only.
    const int err = lock.Acquire(fd, replacing);
    lock.Release();
    ::close(fd);
    if (error) *error = err;
    return err != 0;
}

int InstallFile(const std::string& source, const std::string& given, bool& queued)
{
    queued = false;
    // Through a link, the file it names is replaced (now or queued), beside it; the link stays.
    int linkError = 0;
    const std::string target = platform::file::FileALinkNames(given, &linkError);
    if (linkError != 0) return linkError;
    const int in = platform::file::OpenForReading(source);
    if (in < 0) return errno;
    int err = 0;
    if (!IsFileInUse(target)) {
        err = InstallNow(in, target);
        ::close(in);
        return err;
    }
    std::string staged;
    err = Stage(in, target, staged);
    ::close(in);
    if (err != 0) return err;

    QueueKey key(true);
    if (key.Get() == nullptr) {
        ::unlink(staged.c_str());
        return EACCES;
    }
    // The newest copy for a target wins: earlier queued copies of it go.
    for (const auto& entry : ReadQueue(key.Get())) {
        if (entry.target != target) continue;
        // The file is deleted only when it looks like a staged copy; the entry goes in either
        // case.
        if (IsStagedBeside(entry.staged, entry.target)) ::unlink(entry.staged.c_str());
        RegDeleteValue(key.Get(), entry.staged.c_str());
    }
    // The size counts the closing NUL, so a six-character target is stored as 7 bytes; ReadQueue
    // strips it.
    const LSTATUS status = RegSetValueEx(key.Get(), staged.c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(target.c_str()),
                                         static_cast<DWORD>(target.size() + 1));
    if (status != ERROR_SUCCESS) {
        ::unlink(staged.c_str());
        return EACCES;
    }
    queued = true;
    return 0;
}

std::vector<QueuedInstall> QueuedInstalls()
{
    QueueKey key(false);
    return key.Get() ? ReadQueue(key.Get()) : std::vector<QueuedInstall>{};
}

size_t InstallQueuedFiles()
{
    QueueKey key(false);
    if (key.Get() == nullptr) return 0;
    size_t installed = 0;
    for (const auto& entry : ReadQueue(key.Get())) {
        struct stat st {};
        // lstat, not stat, so a symbolic link under a staged name is refused; a refused entry is
        // dropped and its file left alone.
        if (!IsStagedBeside(entry.staged, entry.target) || ::lstat(entry.staged.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode)) {
            RegDeleteValue(key.Get(), entry.staged.c_str());
            continue;
        }
        if (IsFileInUse(entry.target)) continue;
        // A failed rename leaves the entry and the staged copy for the next run.
        if (std::rename(entry.staged.c_str(), entry.target.c_str()) != 0) continue;
        RegDeleteValue(key.Get(), entry.staged.c_str());
        ++installed;
    }
    return installed;
}

}  // namespace platform::setup
