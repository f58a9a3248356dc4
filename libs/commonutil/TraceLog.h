// The diagnostic trace file of the update service, the update applier and the area-factor
// plug-in: one timestamped line per call, line ends written as CR LF, one previous run kept as
// ".bak" by BackUp.
//
// Sharing: each object guards its file handle with a mutex of its own, private to the process,
// and waits at most 500 ms for it. One hold covers the open, the append and the close of a line,
// so lines written from several threads never interleave and one thread's close never falls
// between another's open and append. The file is closed after every line unless keep-open is on,
// so other programs can read or copy it while the program runs.
//
// Bound: SetSizeLimit starts a count of the bytes written. One line takes at most a sixteenth
// of the bound (a longer one is cut, saying so), so one huge line leaves room for the lines after
// it; the first line that would pass the bound is dropped and replaced by one line saying so, and
// every later line is dropped without being formatted, until the next SetSizeLimit.
//
// Failure: tracing never fails towards the caller. A line that cannot be written is dropped; a
// failed open switches file output off until SetFileName names a file again; a lock not obtained
// in time skips the operation. The path may use '\' or '/' and a drive; it is mapped to a host
// path only where the file is touched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// text with every line feed not after a carriage return written as CR LF; room for spare more
// bytes is reserved.
std::string WithCrLf(const std::string& text, size_t spare = 0);

// The file handle and the mutex that guards it.
class LockedFile {
public:
    LockedFile() = default;
    virtual ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // The caller holds the lock for these three.
    bool OpenUnlocked(const std::string& hostPath);
    // Moves to the end and writes text with every line feed not after a carriage return written
    // as CR LF; false when a write failed (the rest of the text is dropped).
    bool AppendUnlocked(const std::string& text);
    void CloseUnlocked();

    bool IsOpen() const { return m_fd >= 0; }
    std::timed_mutex& Mutex() { return m_mutex; }

    static constexpr std::chrono::milliseconds kLockWait{500};

private:
    int m_fd = -1;
    std::timed_mutex m_mutex;
};

class TraceLog {
public:
    // The local time of a line's stamp.
    struct Stamp {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    };
    using Clock = std::function<Stamp()>;

    // path null or empty: no file output until SetFileName.
    explicit TraceLog(const char* path = nullptr);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Closes the file, switches file output off, then on again for a non-empty path.
    void SetFileName(const char* path);
    const std::string& GetFileName() const { return m_path; }
    // A find text replaced by the replacement in every later line; an empty find text does nothing.
    void SetReplacement(const char* find, const char* replacement);
    // On: the file stays open between lines (bursts of lines); off: closed after every line.
    void SetKeepOpen(bool keepOpen) { m_keepOpen = keepOpen; }
    void SetTimestamp(bool on) { m_timestamp = on; }
    void SetAppendNewline(bool on) { m_appendNewline = on; }
    void SetEnabled(bool on) { m_enabled = on; }
    // Bytes this trace may write from now on, the line that says the rest is dropped included;
    // 0: no bound. Each call starts a new count.
    void SetSizeLimit(uint64_t bytes);
    bool IsSizeLimitReached() const { return m_limitReached; }
    // Replaces the local clock of the stamps (tests).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Copies the trace file to the same path with the extension ".bak" (replacing an older
    // backup), then deletes the trace file whether or not the copy succeeded; true when copied.
    bool BackUp();
    // Closes and deletes the trace file; false only when something threw on the way.
    bool DeleteTraceFile();

    // Formats one line printf-style, stamps it, ends it with a line feed and writes it.
    void TRACE(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool Open();
    void Close();
    bool IsFileOutputOn() const { return m_fileOutput; }

    static Stamp LocalNow();

private:
    friend struct TraceLogProbe;
    bool OpenUnlocked();
    std::string HostPath() const;

    std::string m_path;
    // How long a line waits for the file's lock before it is dropped.
    std::chrono::milliseconds m_lockWait = LockedFile::kLockWait;
    LockedFile m_file;
    std::atomic<bool> m_open{false};
    std::string m_find;
    std::string m_replacement;
    bool m_appendNewline = true;
    bool m_timestamp = true;
    std::atomic<bool> m_fileOutput{false};
    bool m_enabled = true;
    bool m_keepOpen = false;
    Clock m_clock;
    // Guarded by the file's mutex, except the flag read before a line is formatted.
    uint64_t m_sizeLimit = 0;
    uint64_t m_written = 0;
    std::atomic<bool> m_limitReached{false};
};
