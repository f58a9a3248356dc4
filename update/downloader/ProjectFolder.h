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
#pragma once

#include <string>

// The project's folder as an absolute, normalised host path: DefaultPath mapped to the host
// (platform::NativePath); a relative one is taken from the current folder at this call.
std::string ProjectFolderOf(const std::string& defaultPath);

// Whether named (a Windows-form path) lies inside projectFolder (from ProjectFolderOf). On
// success hostPath, when given, receives the host path it names (symbolic links of its existing
// part resolved); an empty name is the folder itself. A name holding a NUL or another control
// character lies nowhere.
bool ConfineToProjectFolder(const std::string& projectFolder, const std::string& named, std::string* hostPath = nullptr);
