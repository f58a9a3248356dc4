// What one update-engine module keeps for the whole process: its trace log and its settings
// object. The engine is a static library linked into each update module (built with hidden
// symbols), so each module has its own pair: Downloader traces to its file, Updater to its own.
#pragma once

#include "libs/commonutil/RegistryUtil.h"
#include "libs/commonutil/TraceLog.h"

#include <cstdint>
#include <string>

// The module's trace log; no file until the module's start names one.
TraceLog& ServiceTrace();
// The module's settings: per user HKEY_CURRENT_USER\Software\Tolvane\KWD\<section>, per machine
// HKEY_LOCAL_MACHINE\Software\Tolvane\KWD\<section>. It never becomes the process's current
// application profile, so a host program's own settings are not redirected.
CMachineRegistryApp& ServiceSettings();
// A per-user value of the service; defaultValue when missing.
std::string GetProfileText(const std::string& section, const std::string& entry, const char* defaultValue = nullptr);

// The bounds of the service's transfers, machine values of HKEY_LOCAL_MACHINE\Software\Tolvane\KWD
// (numbers, as DWORD or text); a value missing, unreadable or outside its range keeps its default,
// and the trace says so for one that is set.
struct UpdateLimits {
    // "ConnectTimeoutMs": a connection with its TLS handshake.
    uint32_t connectTimeoutMs = 30000;
    // "MinimumBytesPerSecond": the rate below which a transfer counts as stalled, for the
    // transfer's own check and the run's watch; 0 turns the floor off. A dial-up line passes the
    // default many times over.
    uint32_t minimumBytesPerSecond = 100;
    // "SlowTransferWindowMs": the time over which a transfer's rate is measured.
    uint32_t slowTransferWindowMs = 30000;
    // "ContentFileSizeLimit": the largest content file taken, in bytes.
    uint64_t contentFileSizeLimit = 32ull << 20;
    // "MaximumFileSize": the largest file taken for any row, fetched or expanded.
    uint64_t maximumFileSize = 256ull << 20;
    // "RunSizeLimit": the most one run puts on disk, downloads and expansions together; by
    // default four times MaximumFileSize.
    uint64_t runSizeLimit = 4 * (256ull << 20);
    // "RunTimeLimitMs": how long one run may take, from its first request to its last file.
    uint32_t runTimeLimitMs = 10 * 60 * 1000;
    // "TraceLimitBytes": the most one run writes to the module's trace.
    uint64_t traceLimitBytes = 8ull << 20;
};
UpdateLimits ReadUpdateLimits();

// Starts the trace of one run: bounded by the setting TraceLimitBytes from here on.
void BeginRunTrace();

// The bytes one run may still put on disk (downloads and expansions): RunSizeLimit, and never
// more than the free space of the temporary and the project folder less a margin. One run per
// process; outside a run there is no bound.
namespace run_disk {
// Free space kept on a disk the run writes to.
constexpr uint64_t kFreeMargin = 64ull << 20;
// Starts the bound of a run that writes to the temporary folder and projectFolder.
void Begin(const std::string& projectFolder);
void End();
// What the run may still write; UINT64_MAX outside a run.
uint64_t Remaining();
// Counts bytes the run wrote.
void Charge(uint64_t bytes);
// Records that the run reached its bound: the rest of the run fetches and expands nothing.
void MarkSpent();
bool Spent();
// Bytes written since Begin.
uint64_t Written();
// Why the bound stops the run, for the user (the setting and the limit, or the full folder).
std::string Cause();
}  // namespace run_disk
