/*
 * Formats trace lines and appends them to a file under a timed lock. TRACE builds the whole line
 * first, then takes the lock, opens the file if needed, applies the size bound, appends through
 * LockedFile and closes again unless keep-open is on. LockedFile's Unlocked methods take no lock
 * themselves, so TraceLog locks around them; the mutex is not recursive, so code holding it must
 * call OpenUnlocked rather than Open. A failed open clears m_fileOutput, which makes later calls
 * return before they reach the lock.
 */
#include "libs/commonutil/TraceLog.h"

#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/base/base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

LockedFile::~LockedFile() { CloseUnlocked(); }

bool LockedFile::OpenUnlocked(const std::string& hostPath)
{
    // An open handle is kept whatever path is passed, so changing files requires a close first.
    if (m_fd >= 0) return true;
    // There is no truncation, so earlier content survives a reopen, and O_CLOEXEC keeps programs
    // started with exec from inheriting the handle.
    m_fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

// For "a\nb\r\n" the first line feed gets a carriage return, the second already has one and is
// skipped, and the result is "a\r\nb\r\n". Each run starts at the line feed itself, so that
// character is copied with the next run.
std::string WithCrLf(const std::string& text, size_t spare)
{
    // Copied in runs between the line feeds that gain a carriage return.
    std::string out;
    out.reserve(text.size() + spare);
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at > 0 && text[at - 1] == '\r') continue;
        out.append(text, from, at - from);
        out += '\r';
        from = at;
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool LockedFile::AppendUnlocked(const std::string& text)
{
    if (m_fd < 0) return false;
    const std::string out = WithCrLf(text, 8);
    if (::lseek(m_fd, 0, SEEK_END) < 0) return false;
    const char* p = out.data();
    size_t left = out.size();
    // write may accept only part of the data, so the loop continues from where it stopped. An
    // interrupted call is repeated; any other failure ends the append, leaving what was already
    // written in the file.
    while (left > 0) {
        ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void LockedFile::CloseUnlocked()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

TraceLog::TraceLog(const char* path)
{
    if (path != nullptr && *path != '\0') {
        m_path = path;
        m_fileOutput = true;
    }
}

TraceLog::~TraceLog() { Close(); }

std::string TraceLog::HostPath() const { return platform::NativePath(m_path); }

void TraceLog::SetFileName(const char* path)
{
    Close();
    m_open = false;
    m_fileOutput = false;
    if (path != nullptr && *path != '\0') {
        m_path = path;
        m_fileOutput = true;
    }
}

void TraceLog::SetReplacement(const char* find, const char* replacement)
{
    m_find = find ? find : "";
    m_replacement = replacement ? replacement : "";
}

bool TraceLog::OpenUnlocked()
{
    if (m_path.empty()) {
        m_fileOutput = false;
        m_open = false;
        return false;
    }
    bool opened = m_file.OpenUnlocked(HostPath());
    m_open = opened;
    // Clearing the flag keeps each later line from retrying an open that has failed.
    if (!opened) m_fileOutput = false;
    return opened;
}

bool TraceLog::Open()
{
    std::unique_lock lock(m_file.Mutex(), m_lockWait);
    if (!lock.owns_lock()) return false;
    return OpenUnlocked();
}

void TraceLog::Close()
{
    std::unique_lock lock(m_file.Mutex(), m_lockWait);
    if (!lock.owns_lock()) return;
    m_file.CloseUnlocked();
    m_open = false;
}

bool TraceLog::DeleteTraceFile()
{
    try {
        Close();
        // The result of unlink is not looked at, so a file that was never there also gives true.
        if (!m_path.empty()) ::unlink(HostPath().c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool TraceLog::BackUp()
{
    Close();
    std::string drive, dir, name, ext;
    ExplodePath(m_path, drive, dir, name, ext);
    bool copied = false;
    if (!m_path.empty()) {
        // Only the extension changes, so the backup lies beside the trace file.
        std::string backup = ImplodePath(drive, dir, name, ".bak");
        copied = CopyBinaryFile(m_path.c_str(), backup.c_str()) != 0;
    }
    DeleteTraceFile();
    return copied;
}

TraceLog::Stamp TraceLog::LocalNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, hence the additions. Nanoseconds are cut, not
    // rounded, to milliseconds: 123456789 gives 123.
    return Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

void TraceLog::SetSizeLimit(uint64_t bytes)
{
    std::unique_lock lock(m_file.Mutex(), m_lockWait);
    m_sizeLimit = bytes;
    m_written = 0;
    m_limitReached = false;
}

void TraceLog::TRACE(const char* format, ...)
{
    if (!m_enabled || m_limitReached) return;
    try {
        std::string stamp;
        if (m_timestamp) {
            Stamp t = m_clock ? m_clock() : LocalNow();
            FormatString(stamp, "%04d/%02d/%02d - %02d:%02d:%02d.%03d - ", t.year, t.month, t.day, t.hour,
                         t.minute, t.second, t.millisecond);
        }
        std::string line = stamp;
        std::string message;
        va_list args;
        va_start(args, format);
        FormatStringVA(message, format, args);
        va_end(args);
        line += message;
        // The line feed is added before the replacement below, so the find text is searched for in
        // the stamp, the message and the line end alike.
        if (m_appendNewline && (line.empty() || line.back() != '\n')) line += '\n';
        if (!m_find.empty()) {
            // Searching on after each inserted replacement, so a replacement holding the find
            // text cannot make this run forever.
            for (size_t at = line.find(m_find); at != std::string::npos;
                 at = line.find(m_find, at + m_replacement.size())) {
                line.replace(at, m_find.size(), m_replacement);
            }
        }
        if (!m_fileOutput) return;
        // Formatting is finished by now, so the lock is held only for file work. Since stamps are
        // taken before the wait, lines from different threads can land slightly out of time order.
        std::unique_lock lock(m_file.Mutex(), m_lockWait);
        if (!lock.owns_lock()) return;
        if (!m_open) OpenUnlocked();
        if (m_sizeLimit != 0) {
            // One line takes at most a sixteenth of the bound: a huge line is cut, and the lines
            // after it (a run's result) still have room.
            const uint64_t longest = std::max<uint64_t>(m_sizeLimit / 16, 256);
            if (line.size() > longest) {
                std::string tail;
                FormatString(tail, " ... [line of %llu bytes cut]\n", static_cast<unsigned long long>(line.size()));
                // Room for the tail comes out of the allowance. With a bound of 16000 a line may
                // take 1000 bytes; one of 5000 keeps its first 970 and gets a 30-byte tail.
                line.resize(static_cast<size_t>(longest > tail.size() ? longest - tail.size() : 0));
                line += tail;
            }
            // Written size: every line feed may gain a carriage return.
            const auto sizeOf = [](const std::string& text) {
                // Counts one extra byte per line feed, even where a carriage return is already
                // present, so the estimate can be too high but not too low.
                return static_cast<uint64_t>(text.size() + std::count(text.begin(), text.end(), '\n'));
            };
            std::string notice;
            FormatString(notice, "%sTrace limit of %llu bytes reached: the rest of this run's trace is dropped.\n",
                         stamp.c_str(), static_cast<unsigned long long>(m_sizeLimit));
            // A line is accepted only if the notice would still fit after it, which keeps space in
            // reserve for the closing message. The empty string covers a bound too small for even
            // the notice.
            if (m_written + sizeOf(line) + sizeOf(notice) > m_sizeLimit) {
                m_limitReached = true;
                line = m_written + sizeOf(notice) <= m_sizeLimit ? notice : std::string();
            }
            m_written += sizeOf(line);
        }
        // m_fileOutput is tested again because the open a few steps above may just have cleared
        // it.
        if (m_fileOutput && m_open && !line.empty()) m_file.AppendUnlocked(line);
        if (!m_keepOpen) {
            m_file.CloseUnlocked();
            m_open = false;
        }
    } catch (...) {
        // A trace line never disturbs its caller.
    }
}
