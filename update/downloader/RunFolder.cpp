/*
 * Gives each run of the updater a temporary folder of its own and clears away what ended runs left
 * behind. Create prepares the folder under a kwdnew- name, locks a file in it and renames the
 * folder to kwdrun-; the open descriptor keeps the lock until Release. SweepGoneRuns tells a live
 * run from a gone one by that lock, or by the process number while the folder is still in
 * preparation. A run folder that holds a project's hand-off stays, and so does a loose file that a
 * hand-off names.
 */
#include "update/downloader/RunFolder.h"

#include "update/downloader/ServiceContext.h"
#include "platform/file/read.h"
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunPrefix = "kwdrun-";
constexpr const char* kNewPrefix = "kwdnew-";
constexpr const char* kLockName = ".lock";
constexpr const char* kProjectName = ".project";

// Atomic, so that the hook can be set while a run on another thread passes a step.
std::atomic<void (*)()> g_runStepHook{nullptr};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A real folder (not a link) directly in the temporary folder whose name begins with prefix.
bool IsOwnFolder(const fs::path& path, const char* prefix)
{
    // lstat keeps a link from passing as a folder, and the owner test leaves other users' folders
    // in a shared temporary folder alone.
    struct stat st {};
    return StartsWith(path.filename().string(), prefix) && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid();
}

std::string ReadSmallFile(const fs::path& path)
{
    // A small file, or nothing: never waits on a pipe, never reads a large file.
    std::string text;
    if (platform::file::ReadWholeFile(path.string(), 256, "a project name", text)) return {};
    return text;
}

// Whether the project's hand-off to the applier lies in folder.
bool HoldsHandOff(const fs::path& folder)
{
    // The folder names its project, the project's setting names the content file, and the hand-off
    // lies here when that file's parent is this folder. A missing name or an unset setting counts
    // as no hand-off.
    const std::string project = ReadSmallFile(folder / kProjectName);
    if (project.empty() || project.find_first_of("\r\n") != std::string::npos) return false;
    const std::string handOff = ServiceSettings().GetMachineProfileString(project, "ContentFileName");
    if (handOff.empty()) return false;
    std::error_code error;
    // Both sides are resolved, so that a temporary folder reached through a link still compares
    // equal.
    const fs::path parent = fs::weakly_canonical(fs::path(handOff).parent_path(), error);
    return !error && parent == fs::weakly_canonical(folder, error) && !error;
}

// pid of a "kwdnew-<pid>-..." name; 0 when unreadable.
pid_t PidOf(const std::string& name)
{
    // The name must begin with kNewPrefix, as the caller has checked. "kwdnew-1234-17" gives 1234;
    // "kwdnew-x-17" and a name without the second dash give 0.
    const char* digits = name.c_str() + std::char_traits<char>::length(kNewPrefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// "kwd" and six letters or digits: the form of the service's loose temporary files.
bool IsLooseFileName(const std::string& name)
{
    // "kwdA1b2C3" has the form. "kwdrun-12" is nine characters long too but fails at the dash.
    if (name.size() != 9 || !StartsWith(name, "kwd")) return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The hand-off of every project: its setting and the text of the content copy it names. False
// when a copy that is there cannot be read (nothing may then be taken as unnamed).
bool ReadHandOffs(std::vector<std::string>& texts)
{
    using namespace platform::registry;
    HKEY projects = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\Tolvane\\KWD", 0, KEY_READ, &projects) != ERROR_SUCCESS)
        return true;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256] = {};
        DWORD size = 255;
        if (RegEnumKeyEx(projects, index, name, &size) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    RegCloseKey(projects);
    const uint64_t limit = ReadUpdateLimits().contentFileSizeLimit;
    for (const std::string& project : names) {
        const std::string handOff = ServiceSettings().GetMachineProfileString(project, "ContentFileName");
        if (handOff.empty()) continue;
        // The setting itself goes in too, since the content copy it names may be a loose file.
        texts.push_back(handOff);
        struct stat st {};
        // A copy that is gone names nothing more and is passed over. Any other failure goes on to
        // the read, whose error stops the sweep.
        if (::lstat(handOff.c_str(), &st) != 0 && errno == ENOENT) continue;
        std::string text;
        if (platform::file::ReadWholeFile(handOff, static_cast<size_t>(limit), "a list of updates", text) != 0)
            return false;
        texts.push_back(std::move(text));
    }
    return true;
}

void RemoveFolder(const fs::path& folder)
{
    std::error_code error;
    // remove_all takes links as names, never following them.
    fs::remove_all(folder, error);
    ServiceTrace().TRACE("RunFolder: removed the folder of a gone run '%s'%s", folder.c_str(),
                         error ? " (not wholly)" : "");
}

}  // namespace

void SetRunStepHook(void (*hook)()) { g_runStepHook = hook; }

void RunStep()
{
    // Loaded once, so the pointer tested is the pointer called even if the hook is cleared in
    // between.
    if (auto hook = g_runStepHook.load()) hook();
}

RunFolder::~RunFolder() { Release(); }

std::string RunFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool RunFolder::IsRunFolder(const std::string& folder)
{
    std::error_code error;
    const fs::path path(folder);
    // Only the parent is resolved. The last name stays as given, so IsOwnFolder can still see that
    // it is a link.
    const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
    if (error || parent != fs::weakly_canonical(TempFolder(), error) || error) return false;
    return IsOwnFolder(path, kRunPrefix);
}

// The rename comes last, so a kwdrun- folder appears with its lock already held and its project
// written. Made under that name directly, it could be swept in the moment before the lock.
bool RunFolder::Create(const std::string& project)
{
    if (IsCreated()) return true;
    auto& trace = ServiceTrace();
    const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const std::string stem = std::to_string(::getpid()) + "-" + std::to_string(started);
    const std::string temp = TempFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For process 1234 at 1700000000000 ms the first name ends in 1234-1700000000000, that of
        // the next try in 1234-1700000000000-1.
        const std::string name = stem + (attempt ? "-" + std::to_string(attempt) : std::string());
        const std::string staging = temp + "/" + kNewPrefix + name;
        // mkdir fails on an existing name, so success proves that the folder is new and this run's
        // own.
        if (::mkdir(staging.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            trace.TRACE("RunFolder: unable to make '%s', error %d", staging.c_str(), errno);
            return false;
        }
        // O_CLOEXEC keeps the descriptor out of started programs, which could otherwise hold the
        // lock beyond the end of this run.
        const int fd = ::open((staging + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) ::close(fd);
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            return false;
        }
        {
            // The inner block closes the stream, so the name is written out before the folder is
            // renamed.
            std::ofstream out(staging + "/" + kProjectName, std::ios::binary);
            out << project;
        }
        const std::string ready = temp + "/" + kRunPrefix + name;
        // The lock belongs to the open file and not to its path, so it survives the rename.
        if (::rename(staging.c_str(), ready.c_str()) != 0) {
            ::close(fd);
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            if (errno == EEXIST || errno == ENOTEMPTY) continue;
            return false;
        }
        m_lockFd = fd;
        m_path = ready;
        m_project = project;
        trace.TRACE("RunFolder: the run's temporary folder is '%s'", m_path.c_str());
        RunStep();
        return true;
    }
    return false;
}

std::string RunFolder::NewTempFile() const
{
    if (!IsCreated()) return {};
    std::string pattern = m_path + "/kwdXXXXXX";
    // mkstemp makes the file and writes its final name into pattern, so the name is already taken
    // when the caller receives it.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    RunStep();
    return pattern;
}

// The lock is given up last, so no sweep by another process removes the folder while it is being
// examined here. A kept folder then outlasts the sweeps for as long as HoldsHandOff finds it
// named.
void RunFolder::Release()
{
    if (!IsCreated()) return;
    const fs::path folder(m_path);
    const bool keep = HoldsHandOff(folder);
    if (!keep) {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    ServiceTrace().TRACE("RunFolder: the run's temporary folder '%s' %s", m_path.c_str(),
                         keep ? "stays with the hand-off" : "is removed");
    ::close(m_lockFd);
    m_lockFd = -1;
    m_path.clear();
}

int RunFolder::SweepGoneRuns()
{
    int removed = 0;
    std::error_code error;
    fs::directory_iterator it(TempFolder(), error);
    if (error) return 0;
    for (const auto& entry : it) {
        const fs::path path = entry.path();
        const std::string name = path.filename().string();
        if (IsOwnFolder(path, kNewPrefix)) {
            // A run that died before its folder was ready: gone when its process is.
            const pid_t pid = PidOf(name);
            // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; a refusal
            // for lack of rights means that it is there, and the folder stays.
            if (pid != 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
                RemoveFolder(path);
                ++removed;
            }
            continue;
        }
        if (!IsOwnFolder(path, kRunPrefix)) continue;
        const int fd = ::open((path / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // A flock lock conflicts with one taken through another open even within one process, so
        // this also passes over the caller's own live folder.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a live run's
            continue;
        }
        // Locked or not lockable, the folder belongs to no live run; hold the lock while it goes.
        if (!HoldsHandOff(path)) {
            RemoveFolder(path);
            ++removed;
        }
        if (fd >= 0) ::close(fd);
    }
    return removed;
}

int RunFolder::SweepLooseFiles()
{
    auto& trace = ServiceTrace();
    std::vector<std::string> handOffs;
    // A file named only in the unreadable copy could not be told from an abandoned one.
    if (!ReadHandOffs(handOffs)) {
        trace.TRACE("RunFolder: a hand-off cannot be read, no loose file is removed");
        return 0;
    }
    // The margin spares files that may still be in the making: one changed 40 seconds ago stays,
    // one changed 90 seconds ago is examined.
    const auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    int removed = 0;
    std::error_code error;
    fs::directory_iterator it(TempFolder(), error);
    if (error) return 0;
    for (const auto& entry : it) {
        const fs::path path = entry.path();
        const std::string name = path.filename().string();
        if (!IsLooseFileName(name)) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::error_code timeError;
        const auto changed = fs::last_write_time(path, timeError);
        if (timeError || changed > settled) continue;
        bool named = false;
        // The bare name is looked for anywhere in the texts, whatever the form of the path around
        // it. A chance match can only keep a file.
        for (const std::string& text : handOffs) named = named || text.find(name) != std::string::npos;
        if (named) continue;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            trace.TRACE("RunFolder: removed the loose file '%s', which no hand-off names", path.c_str());
        }
    }
    return removed;
}
