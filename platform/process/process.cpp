/*
 * Starts child programs, waits for them and ends them, and splits and quotes command lines by the
 * Windows rules. A start looks the program up, spawns it and keeps its pid, with a pidfd where the
 * kernel gives one. The status of a child can be collected just once, so Wait records it, and
 * Running, Terminate and Detach all go through Wait. A child that is let go while still running is
 * passed to a background thread that collects it. The message pump is a separate process-wide
 * hook.
 */
#include "platform/process/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn, so a child sees what setenv changed before its start.
extern char** environ;

namespace platform::process {

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };

    // The program: quotes group, backslashes are literal.
    if (n > 0) {
        // In a path such as "C:\My Tools\x.exe" the backslashes stay as they are. A line that
        // begins with a blank gives an empty program name, which Start turns down.
        std::string program;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                program.push_back(line[i]);
            ++i;
        }
        args.push_back(std::move(program));
    }
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            // Backslashes count as escapes only before a quote: two and a quote give one backslash
            // and a grouping quote, three and a quote give one backslash and a literal quote.
            size_t slashes = 0;
            while (i < n && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg.push_back('"');
                    ++i;
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // A doubled quote inside quotes is one literal quote and the group stays open:
                    // "a""b" gives a"b.
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.append(slashes, '\\');
                if (i < n && (quoted || !blank(line[i]))) arg.push_back(line[i++]);
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// The inverse of how SplitCommandLine reads the arguments after the program. Text without blanks
// or quotes passes unchanged; an empty argument becomes "" so that it is not lost.
std::string QuoteArgument(std::string_view arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            // The backslashes are doubled and one more escapes the quote: a\"b becomes "a\\\"b".
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

namespace {

bool IsExecutableFile(const std::string& path)
{
    // Folders can carry the execute bit too, so the path must also be a regular file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// path itself, else path without a final ".exe"; each matched without regard to case.
std::string ExistingProgram(const std::string& path)
{
    std::string resolved = ResolvePathNoCase(path);
    if (IsExecutableFile(resolved)) return resolved;
    if (path.size() > 4 && EqualNoCase(std::string_view(path).substr(path.size() - 4), ".exe")) {
        resolved = ResolvePathNoCase(path.substr(0, path.size() - 4));
        if (IsExecutableFile(resolved)) return resolved;
    }
    return {};
}

std::string FindInPath(const std::string& name)
{
    const char* pathEnv = std::getenv("PATH");
    // The fallback serves an unset PATH only; one that is set but empty finds nothing.
    std::string_view dirs = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue; // never the current or a relative folder
        std::string found = ExistingProgram(std::string(dir) + "/" + name);
        if (!found.empty()) return found;
    }
    return {};
}

std::atomic<MessagePump> g_pump{nullptr};

// An ended child stays a zombie until someone waits for it. The thread blocks until then, and
// nothing else may wait for this pid once it has been handed over.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int DecodeStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FindProgram(const std::string& name)
{
    if (name.empty()) return {};
    // A name with a slash, a backslash or a drive colon is taken as a path and is not searched
    // for. Other names are looked for beside the running program first, then in PATH.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        (name.size() >= 2 && name[1] == ':'))
        return ExistingProgram(NativePath(name));
    std::string beside = ExistingProgram(ProgramFolder() + "/" + name);
    return beside.empty() ? FindInPath(name) : beside;
}

Process::~Process() { Detach(); }

Process::Process(Process&& other) noexcept
    : m_pid(other.m_pid), m_pidfd(other.m_pidfd), m_ended(other.m_ended), m_exitCode(other.m_exitCode)
{
    // Without a pid the moved-from object has no child, so its destructor neither collects it nor
    // closes the pidfd.
    other.m_pid = -1;
    other.m_pidfd = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // The child held so far is let go, not ended, before the other's is taken over.
        Detach();
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        m_ended = other.m_ended;
        m_exitCode = other.m_exitCode;
        other.m_pid = -1;
        other.m_pidfd = -1;
    }
    return *this;
}

// False means that nothing was started: no program name, no such program, no such folder or a
// failed spawn. A child from an earlier start is let go first and keeps running.
bool Process::Start(const std::vector<std::string>& argv, const std::string& workingFolder)
{
    Detach();
    if (argv.empty()) return false;
    std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;
    std::string folder;
    if (!workingFolder.empty()) {
        folder = ResolvePathNoCase(NativePath(workingFolder));
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of argv, which therefore must outlive the spawn; the list
    // ends with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps standard input, output and error, and no other descriptor of this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored and blocked signals survive an exec, so SIGPIPE is set back to its default and the
    // mask emptied for the child.
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_pid = pid;
    m_ended = false;
    m_exitCode = -1;
#ifdef SYS_pidfd_open
    // Where the call fails the value is -1, and Wait then polls the status instead.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    return true;
}

bool Process::StartCommandLine(std::string_view commandLine, const std::string& workingFolder)
{
    return Start(SplitCommandLine(commandLine), workingFolder);
}

// True once the child has ended and its status is recorded, false on timeout or without a child. A
// timeout of 0 only looks.
bool Process::Wait(DWORD timeoutMs)
{
    if (m_pid < 0) return false;
    // After the status is collected the system may give the pid to another process, so it must not
    // be waited for again.
    if (m_ended) return true;
    auto reap = [this](int flags) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(m_pid, &status, flags)) < 0 && errno == EINTR) {
        }
        if (r == m_pid) {
            m_ended = true;
            m_exitCode = DecodeStatus(status);
        }
        return m_ended;
    };
    if (timeoutMs == INFINITE) return reap(0);
    if (m_pidfd >= 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Worked out anew on each round, so interruptions do not lengthen the wait. Rounding
            // up avoids giving up a fraction of a millisecond early, and the floor of 0 matters
            // because poll takes a negative timeout as endless.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd p {m_pidfd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), INT_MAX))));
            // A readable pidfd means that the child has ended, so the blocking wait returns at
            // once.
            if (r > 0) return reap(0);
            if (r == 0) return reap(WNOHANG);
            // Any other error of poll leads on to the loop below, which needs no pidfd.
            if (errno != EINTR) break;
        }
    }
    // Without a pidfd: poll the status.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (reap(WNOHANG)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Process::Running() { return m_pid >= 0 && !Wait(0); }

void Process::Terminate()
{
    // With the status already collected, the pid may belong to another process and must not be
    // killed.
    if (m_pid < 0 || m_ended) return;
    ::kill(m_pid, SIGKILL);
    // Collects the killed child, so it leaves no zombie and its exit code is known.
    Wait(INFINITE);
}

void Process::Detach()
{
    // Wait(0) collects a child that has already ended; only one still running costs a thread. The
    // pidfd is closed afterwards because Wait uses it.
    if (m_pid >= 0 && !m_ended && !Wait(0)) ReapInBackground(m_pid);
    if (m_pidfd >= 0) ::close(m_pidfd);
    m_pid = -1;
    m_pidfd = -1;
    m_ended = false;
}

// Gives back the previous pump, so that a caller can restore it later.
MessagePump SetMessagePump(MessagePump pump) { return g_pump.exchange(pump); }

void PumpMessages()
{
    // Loaded once into a local, so a change from another thread cannot come between the test and
    // the call.
    if (MessagePump pump = g_pump.load()) pump();
}

// True means that xdg-open was started, not that the target was opened. It is looked for in PATH
// alone, not beside the program.
bool OpenWithDesktop(const std::string& target)
{
    std::string opener = FindInPath("xdg-open");
    if (opener.empty() || target.empty()) return false;
    Process p;
    if (!p.Start({opener, target})) return false;
    // xdg-open may stay until the viewer it started closes, and the caller is usually the window
    // thread: never wait for it; it is reaped in the background when it ends.
    p.Detach();
    return true;
}

} // namespace platform::process
