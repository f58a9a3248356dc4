/*
 * Holds the module's trace and settings objects, reads the transfer limits and keeps the disk
 * budget of the current run. ReadUpdateLimits starts from the defaults and lets each valid machine
 * value replace one. run_disk::Begin turns those limits and the free disk space into one bound;
 * Charge then adds to the count, Remaining answers from it, and MarkSpent closes the budget until
 * the next Begin. The budget's state is shared by the whole process behind one mutex.
 */
#include "update/downloader/ServiceContext.h"

#include "update/downloader/RunFolder.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

TraceLog& ServiceTrace()
{
    static TraceLog trace;
    return trace;
}

CMachineRegistryApp& ServiceSettings()
{
    // Built once on first use and not deleted, so it stays usable while other static objects are
    // destroyed. If construction made it the current profile, that is undone at once.
    static CMachineRegistryApp* settings = [] {
        auto* app = new CMachineRegistryApp("KWD", "Tolvane");
        if (platform::registry::AppProfile::Current() == app) platform::registry::AppProfile::SetCurrent(nullptr);
        return app;
    }();
    return *settings;
}

std::string GetProfileText(const std::string& section, const std::string& entry, const char* defaultValue)
{
    return ServiceSettings().GetProfileString(section, entry, defaultValue);
}

namespace {

// A set value outside [low, high] or not a number keeps the default, and the trace says so.
template <typename T>
void ReadLimit(const char* name, T& value, uint64_t low, uint64_t high)
{
    const std::string text =
        GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", name);
    if (text.empty()) return;
    char* end = nullptr;
    // strtoull reports overflow only through errno and leaves it alone on success, so an old value
    // must be cleared first.
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    // The end pointer rejects text such as "100ms". The minus sign needs its own test because
    // strtoull wraps negatives: "-18446744073709551615" would come back as 1.
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || number < low || number > high) {
        ServiceTrace().TRACE("Setting %s is '%s', not a number from %llu to %llu: the default %llu is used", name,
                             text.c_str(), static_cast<unsigned long long>(low), static_cast<unsigned long long>(high),
                             static_cast<unsigned long long>(value));
        return;
    }
    // The cast loses nothing as long as high fits T; the largest bound used for a 32-bit field is
    // 1000000000.
    value = static_cast<T>(number);
}

}  // namespace

UpdateLimits ReadUpdateLimits()
{
    constexpr uint64_t kHour = 3600ull * 1000;
    constexpr uint64_t kGiB = 1ull << 30;
    UpdateLimits limits;
    ReadLimit("ConnectTimeoutMs", limits.connectTimeoutMs, 100, kHour);
    ReadLimit("MinimumBytesPerSecond", limits.minimumBytesPerSecond, 0, 1000000000);
    ReadLimit("SlowTransferWindowMs", limits.slowTransferWindowMs, 100, kHour);
    ReadLimit("ContentFileSizeLimit", limits.contentFileSizeLimit, 1024, kGiB);
    ReadLimit("MaximumFileSize", limits.maximumFileSize, 1, 64 * kGiB);
    // Must stand between the two reads: with MaximumFileSize at 1 GiB the default becomes 4 GiB,
    // which a valid RunSizeLimit then replaces.
    limits.runSizeLimit = 4 * limits.maximumFileSize;
    ReadLimit("RunSizeLimit", limits.runSizeLimit, 1, 1024 * kGiB);
    ReadLimit("RunTimeLimitMs", limits.runTimeLimitMs, 100, 24 * kHour);
    ReadLimit("TraceLimitBytes", limits.traceLimitBytes, 4096, kGiB);
    return limits;
}

void BeginRunTrace() { ServiceTrace().SetSizeLimit(ReadUpdateLimits().traceLimitBytes); }

namespace run_disk {

namespace {

std::mutex g_lock;
bool g_running = false;
bool g_spent = false;
uint64_t g_limit = 0;
uint64_t g_written = 0;
std::string g_cause;

// Free bytes for an unprivileged writer on the disk of path (its nearest existing folder).
bool FreeSpace(std::string path, uint64_t& free)
{
    for (;;) {
        struct statvfs fs {};
        if (::statvfs(path.c_str(), &fs) == 0) {
            free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
            return true;
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

void Begin(const std::string& projectFolder)
{
    const UpdateLimits limits = ReadUpdateLimits();
    uint64_t limit = limits.runSizeLimit;
    std::string cause = "The update was stopped: it would put more on disk than the update service allows for one "
                        "update (setting RunSizeLimit). Nothing of the unfinished group was installed; tell your "
                        "support desk. (limit " + std::to_string(limit) + " bytes)";
    for (const std::string& folder : {RunFolder::TempFolder(), projectFolder}) {
        uint64_t free = 0;
        // A folder whose free space cannot be read does not lower the bound.
        if (folder.empty() || !FreeSpace(folder, free)) continue;
        const uint64_t room = free > kFreeMargin ? free - kFreeMargin : 0;
        // Only a strictly smaller room replaces limit and cause, so they always match. With a
        // limit of 1 GiB and 600 MiB free, the bound becomes 536 MiB; a second folder with the
        // same space leaves the first one named.
        if (room >= limit) continue;
        limit = room;
        cause = "The disk of the folder " + folder + " is full: the update was stopped before it used the last " +
                std::to_string(kFreeMargin >> 20) + " MiB there. Nothing of the unfinished group was installed. Free "
                "some disk space, then try again. (" + std::to_string(free) + " bytes free)";
    }
    // Settings and disks are queried before the lock is taken, so other callers do not wait for
    // them.
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = true;
    g_spent = false;
    g_limit = limit;
    g_written = 0;
    g_cause = cause;
    ServiceTrace().TRACE("The run may put %llu bytes on disk", static_cast<unsigned long long>(limit));
}

// Count and cause are kept, so Written and Cause still answer after the run, while Spent turns
// false and Remaining unbounded.
void End()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_running)
        ServiceTrace().TRACE("The run put %llu bytes on disk", static_cast<unsigned long long>(g_written));
    g_running = false;
}

uint64_t Remaining()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_running) return UINT64_MAX;
    if (g_spent) return 0;
    // The comparison keeps the unsigned subtraction from wrapping: 120 bytes written against a
    // limit of 100 give 0.
    return g_written >= g_limit ? 0 : g_limit - g_written;
}

// Only counts: going past the limit is neither refused here nor marked as spent.
void Charge(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_running) g_written += bytes;
}

void MarkSpent()
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A repeated call returns here, so the trace line appears once per run.
    if (!g_running || g_spent) return;
    g_spent = true;
    ServiceTrace().TRACE("The run reached its bound of %llu bytes on disk after %llu", static_cast<unsigned long long>(g_limit),
                         static_cast<unsigned long long>(g_written));
}

bool Spent()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_running && g_spent;
}

uint64_t Written()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_written;
}

std::string Cause()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_cause;
}

}  // namespace run_disk
