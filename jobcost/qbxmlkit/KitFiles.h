// The kit's log files: private to the user (folders 0700, files 0600) and written so that a failure
// is reported to the caller, never thrown.
#pragma once

#include <string>
#include <string_view>

namespace qbxmlkit {

// folder joined with a relative name written with "\" ("\Logs\ErrorLog.txt"), as a path here.
std::string JoinKitPath(std::string_view folder, std::string_view relative);
// Creates path and any missing parents (new ones 0700); true when the folder exists afterwards.
bool CreateFolders(const std::string& path);
// Appends bytes to the file (or writes it afresh when truncate is set), creating it 0600.
bool WritePrivateFile(const std::string& path, std::string_view bytes, bool truncate = false);

} // namespace qbxmlkit
