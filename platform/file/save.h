// Saving by replacement. New contents go to a temporary file beside the target (beside the file a
// symbolic link names, the link kept), are flushed to
// disk, renamed over the target, and the folder is flushed after, so a crash at any point leaves
// the old file or the new one, whole. Temporaries are named ".<name>.<pid>.<random>" and held
// under an exclusive lock while written; a save first removes those of earlier saves of the same
// file whose writer has gone (its process ended, and with it the lock), so interrupted saves do
// not pile up. Failures are errno values; 0 is success.
#pragma once

#include <cstddef>
#include <string>

namespace platform::file {

// The mode a new file of mode gets under the process's umask (as open() would give it).
unsigned NewFileMode(unsigned mode = 0666);

// The file a save of path writes: where path is a symbolic link (or a chain of them), the file
// the last link names, so the save replaces that file beside it and the links stay links; path
// itself otherwise. A relative link is taken from its own folder. A loop of links gives path,
// with ELOOP in error when given (a save then fails with ELOOP instead of replacing the link).
std::string FileALinkNames(const std::string& path, int* error = nullptr);

class SaveTemporary {
public:
    // Removes what interrupted saves of target left, then creates the temporary. A new target
    // gets modeIfNew less the umask; an existing one keeps its mode.
    // Through a symbolic link the file it names is the target, and a backup named beside the
    // link goes beside that file.
    explicit SaveTemporary(const std::string& target, unsigned modeIfNew = 0666);
    // Removes the temporary unless Commit succeeded.
    ~SaveTemporary();
    SaveTemporary(const SaveTemporary&) = delete;
    SaveTemporary& operator=(const SaveTemporary&) = delete;

    // The error of the creation; 0 when the temporary is ready.
    int Error() const { return m_error; }
    const std::string& Path() const { return m_path; }
    // The temporary's descriptor, for writers of their own; Commit flushes what they wrote.
    int Descriptor() const { return m_fd; }
    int Write(const void* data, size_t size);
    // Flushes the temporary, renames it over the target and flushes the folder. With a backup
    // path, the file standing at the target is first given that name too (a hard link, else a
    // copy, each put in place by rename), so every moment leaves a whole target and the backup
    // is the previous file or the one before; a missing target or a backup that cannot be
    // made does not stop the save.
    int Commit(const std::string& backupPath = {});

private:
    std::string BackupBesideTarget(const std::string& backupPath) const;

    std::string m_given;
    std::string m_target;
    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;
};

// Removes what interrupted saves of target left beside it: temporaries named as
// TemporaryNameBeside names them whose writer has gone (its process ended, and nobody holds the
// file's lock). Every SaveTemporary does it first; an opener of target may call it too.
void RemoveAbandonedTemporaries(const std::string& target);
// The same for two files, reading a folder they share once.
void RemoveAbandonedTemporaries(const std::string& target, const std::string& other);

// A fresh name beside target for a temporary file of this process (".<name>.<pid>.<random>"),
// for writers that create their own: the caller creates it exclusively (trying another name
// when it exists), and RemoveAbandonedTemporaries removes it once this process is gone.
std::string TemporaryNameBeside(const std::string& target);

// One whole save of size bytes through a SaveTemporary.
int ReplaceFileContents(const std::string& target, const void* data, size_t size, unsigned modeIfNew = 0666,
                        const std::string& backupPath = {});

} // namespace platform::file
