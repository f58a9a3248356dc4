// How the user costbook code reaches the disk: opening, creating, renaming and removing files
// go through one replaceable object, so tests can make any write or rename fail on purpose
// and check that the previous file still opens. The built-in one uses the platform's files;
// share modes are advisory locks.
#pragma once

#include "platform/file/file.h"

#include <memory>
#include <string>

class CUserBookFileSystem {
public:
    virtual ~CUserBookFileSystem() = default;

    // An open file, or null with error filled (when given).
    virtual std::unique_ptr<CFile> OpenFile(const std::string& path, UINT flags, CFileException* error);
    // A file that did not exist before, opened for reading and writing, exclusively. Null when
    // the path exists or cannot be created: an existing file is never truncated.
    virtual std::unique_ptr<CFile> CreateNewFile(const std::string& path, CFileException* error);
    // Moves from over to (replacing it); throws CFileException.
    virtual void Rename(const std::string& from, const std::string& to);
    // False when the file could not be removed (or did not exist).
    virtual bool Remove(const std::string& path);
    virtual bool Exists(const std::string& path);
};

// The file system in force (the built-in one until another is installed).
CUserBookFileSystem& UserBookFileSystem();
// Installs one (not owned); null restores the built-in one. Returns the previous.
CUserBookFileSystem* SetUserBookFileSystem(CUserBookFileSystem* files);

// A new, empty file with a unique name in the folder of path (so that a rename over path never
// crosses file systems), opened as CreateNewFile opens it; null when none can be made. name
// receives its path. The name is a temporary of path's (platform/file/save.h): once this process
// is gone, RemoveAbandonedTemporaries of path removes what was left.
std::unique_ptr<CFile> CreateFileBeside(const std::string& path, std::string& name);
// Copies the whole of an open file into a new or emptied file at target; throws CFileException.
void CopyToPath(CFile& source, const std::string& target);
// The file at source copied over target; throws CFileException.
void CopyPathToPath(const std::string& source, const std::string& target);
