// Installing a file over one that may be in use, the way a setup service does: replaced at once
// when nobody holds the target denying writers, otherwise staged and queued for the next start.
//
// In use means another holder has the target open with a share mode that denies writing or
// reading (platform/file/share.h); on Linux nothing else stops a rename. A replacement is written
// beside the target and renamed over it, so the target is always either the old file or the new
// one, whole. A queued install keeps its own copy of the source beside the target (a hidden
// ".kwdsetup." file), so the source may go away meanwhile, and one entry per staged copy in
// HKEY_LOCAL_MACHINE\Software\Tolvane\Setup\PendingInstalls (value name: the staged copy, data:
// the target). A later install of the same target replaces the queued one. Errors are errno
// values; 0 is success.
#pragma once

#include <string>
#include <vector>

namespace platform::setup {

// Whether a holder of path denies writing or reading it; false for a missing file. error, when
// given, receives the reason (EWOULDBLOCK when held).
bool IsFileInUse(const std::string& path, int* error = nullptr);

// Copies source to target: at once when target is not in use (queued = false), else staged and
// queued (queued = true). Nothing is queued when staging fails.
int InstallFile(const std::string& source, const std::string& target, bool& queued);

struct QueuedInstall {
    std::string staged;
    std::string target;
};
std::vector<QueuedInstall> QueuedInstalls();

// Puts every queued copy whose target is free in place and forgets it; entries whose target is
// still in use stay for the next start, and entries whose staged copy is gone or does not lie
// beside its target are dropped. Returns the number installed.
size_t InstallQueuedFiles();

}  // namespace platform::setup
