// The one path rule of the update engine: every path a content file names (a row's HomeDir, its
// target, the files its commands delete, register or run, the files its override program tests)
// stays inside the project's folder, the project's DefaultPath made absolute.
//
// A relative path is taken from that folder ("Data", ".\Data\" and "Data\" alike, never the
// process's current folder). An absolute one (a drive, or a leading '\' or '/') is mapped to the
// host and must lie in the folder: the engine writes resolved HomeDirs (the default folder and
// the row's folder) into its local copy of the content file and loads that copy again. Refused:
// any ".." part, and a path whose deepest existing part is, once symbolic links are followed,
// outside the folder (a link inside that points out, or a dangling one). Names match existing
// ones without regard to case, as the content file's Windows names do.
//
// The folder holds only the suite's data: whatever lies inside, no path in it reaches the
// settings store's folder, the certificate file the service trusts, the folders of the programs
// and their plug-ins, the user's estimate and user-costbook folders, or a user document (an
// estimate, a user costbook or a backup of either) wherever it lies (GuardedPaths).
#pragma once

#include <string>
#include <vector>

// The project's folder as an absolute, normalised host path: DefaultPath mapped to the host
// (platform::NativePath); a relative one is taken from the current folder at this call. Empty
// when defaultPath is empty: no folder at all.
std::string ProjectFolderOf(const std::string& defaultPath);

// Why a run may not use projectFolder (from ProjectFolderOf), in words for the user; empty when
// it may. Refused: no folder, and a folder that is or holds the root folder, the home folder,
// the settings folder or the current folder. project names the setting in the message.
std::string ProjectFolderRefusal(const std::string& projectFolder, const std::string& project);

// The lock file of the project folder's update state, held by whichever run works on it.
constexpr const char* kUpdateLockName = ".kwd-update.lock";

// What no path of a content file may reach, as real host paths. Read from the settings at
// RefreshGuardedPaths (each run's start) and at first use.
struct GuardedPaths {
    std::vector<std::string> folders;  // nothing in them, nor they
    std::vector<std::string> files;    // these files
};
void RefreshGuardedPaths();
GuardedPaths CurrentGuardedPaths();
// Whether realPath (resolved, absolute) is a guarded folder, lies in one, is a guarded file or
// names a user document by its extension.
bool IsGuardedPath(const std::string& realPath);

// Whether named (a Windows-form path) lies inside projectFolder (from ProjectFolderOf). On
// success hostPath, when given, receives the host path it names (symbolic links of its existing
// part resolved); an empty name is the folder itself. A name holding a NUL or another control
// character lies nowhere, and so does a guarded path (IsGuardedPath) and the folder's lock file.
bool ConfineToProjectFolder(const std::string& projectFolder, const std::string& named, std::string* hostPath = nullptr);
