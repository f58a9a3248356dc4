#include "platform/file/save.h"

#include "platform/file/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace platform::file {

namespace {

// The temporary's name leaves room for its suffix within a file name's 255 bytes.
std::string TemporaryPrefix(const std::string& name) { return "." + name.substr(0, 200) + "."; }

bool ProcessIsAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Removes ".<name>.<pid>.<random>" files whose writer is gone: its process no longer runs and
// nobody holds the lock. Either test alone can be fooled (a reused process id; the moment
// between a writer's creating the file and locking it), together they hold.
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> prefixes;
    for (const std::string& name : names) prefixes.push_back(TemporaryPrefix(name));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        const std::string* prefix = nullptr;
        for (const std::string& p : prefixes)
            if (entryName.compare(0, p.size(), p) == 0) prefix = &p;
        if (!prefix) continue;
        const char* rest = entryName.c_str() + prefix->size();
        char* end = nullptr;
        long pid = std::strtol(rest, &end, 10);
        if (end == rest || *end != '.' || pid <= 0 || ProcessIsAlive(static_cast<pid_t>(pid))) continue;
        const std::string path = folder + "/" + entryName;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// The folder and the file name of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t cut = path.find_last_of('/');
    folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string RandomLetters(size_t count)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 rng(entropy());
    std::string letters;
    for (size_t i = 0; i < count; ++i) letters += kLetters[rng() % (sizeof kLetters - 1)];
    return letters;
}

int SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename itself has happened.
    return err == EINVAL || err == EROFS ? 0 : err;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    RemoveStaleTemporaries(folder, std::vector<std::string>{name});
}

} // namespace

std::string FileALinkNames(const std::string& path, int* error)
{
    if (error) *error = 0;
    std::string current = path;
    // As many hops as the system follows before it says the links loop.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
        if (n <= 0 || static_cast<size_t>(n) >= text.size()) return current;
        std::string named(text.data(), static_cast<size_t>(n));
        if (named[0] != '/') {
            std::string folder, name;
            SplitPath(current, folder, name);
            named = folder + "/" + named;
        }
        current = std::move(named);
    }
    if (error) *error = ELOOP;
    return path;
}

void RemoveAbandonedTemporaries(const std::string& target)
{
    std::string folder, name;
    SplitPath(target, folder, name);
    if (!name.empty()) RemoveStaleTemporaries(folder, name);
}

void RemoveAbandonedTemporaries(const std::string& target, const std::string& other)
{
    std::string folder, name, otherFolder, otherName;
    SplitPath(target, folder, name);
    SplitPath(other, otherFolder, otherName);
    if (folder != otherFolder || name.empty() || otherName.empty()) {
        RemoveAbandonedTemporaries(target);
        RemoveAbandonedTemporaries(other);
        return;
    }
    // One read of the folder they share.
    RemoveStaleTemporaries(folder, std::vector<std::string>{name, otherName});
}

unsigned NewFileMode(unsigned mode)
{
    // Read from the kernel's record: changing the umask to learn it would race other threads.
    unsigned mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    return mode & ~mask & 07777;
}

std::string TemporaryNameBeside(const std::string& target)
{
    std::string folder, name;
    SplitPath(target, folder, name);
    return folder + "/" + TemporaryPrefix(name) + std::to_string(::getpid()) + "." + RandomLetters(6);
}

SaveTemporary::SaveTemporary(const std::string& path, unsigned modeIfNew)
    : m_given(path)
{
    m_target = FileALinkNames(path, &m_error);
    const std::string& target = m_target;
    std::string name;
    SplitPath(target, m_folder, name);
    if (m_error) return;
    if (name.empty()) {
        m_error = EISDIR;
        return;
    }
    RemoveStaleTemporaries(m_folder, name);

    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TemporaryNameBeside(target);
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(modeIfNew));
        if (m_fd >= 0) {
            m_path = std::move(path);
            break;
        }
        if (errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    ::flock(m_fd, LOCK_EX);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) ::fchmod(m_fd, st.st_mode & 07777);
}

SaveTemporary::~SaveTemporary()
{
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
}

int SaveTemporary::Write(const void* data, size_t size)
{
    if (m_error) return m_error;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return m_error = n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

namespace {

// Copies source into a new temporary beside target and renames it over target.
bool CopyInto(const std::string& source, const std::string& target)
{
    int in = OpenForReading(source);
    if (in < 0) return false;
    SaveTemporary copy(target);
    char buffer[65536];
    bool ok = copy.Error() == 0;
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = copy.Write(buffer, static_cast<size_t>(n)) == 0;
    }
    ::close(in);
    return ok && copy.Commit() == 0;
}

// Gives the file at target the name backup as well; the old backup stays until the new one
// replaces it. The link is a temporary of the backup's name, so a save killed between making
// and renaming it leaves what the next save removes.
void KeepBackup(const std::string& folder, const std::string& target, const std::string& backup)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    size_t cut = backup.find_last_of('/');
    std::string name = cut == std::string::npos ? backup : backup.substr(cut + 1);
    RemoveStaleTemporaries(folder, name);
    std::string link = folder + "/" + TemporaryPrefix(name) + std::to_string(::getpid()) + ".link";
    ::unlink(link.c_str());
    if (::link(target.c_str(), link.c_str()) == 0) {
        if (::rename(link.c_str(), backup.c_str()) == 0) return;
        ::unlink(link.c_str());
    }
    CopyInto(target, backup);
}

} // namespace

std::string SaveTemporary::BackupBesideTarget(const std::string& backupPath) const
{
    // A backup named beside a link goes beside the file the link names, with the file.
    std::string givenFolder, givenName, backupFolder, backupName;
    SplitPath(m_given, givenFolder, givenName);
    SplitPath(backupPath, backupFolder, backupName);
    if (m_given == m_target || backupFolder != givenFolder) return backupPath;
    return m_folder + "/" + backupName;
}

int SaveTemporary::Commit(const std::string& backupPath)
{
    if (m_error) return m_error;
    if (::fsync(m_fd) != 0) return m_error = errno;
    if (!backupPath.empty()) KeepBackup(m_folder, m_target, FileALinkNames(BackupBesideTarget(backupPath)));
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) return m_error = errno;
    m_committed = true;
    // The lock goes with the descriptor, after the name it guarded has gone; the bytes are on
    // disk already, so closing cannot lose them.
    ::close(m_fd);
    m_fd = -1;
    return SyncFolder(m_folder);
}

int ReplaceFileContents(const std::string& target, const void* data, size_t size, unsigned modeIfNew,
                        const std::string& backupPath)
{
    SaveTemporary temporary(target, modeIfNew);
    if (int err = temporary.Write(data, size)) return err;
    return temporary.Commit(backupPath);
}

} // namespace platform::file
