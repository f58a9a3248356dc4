// Internal: the in-memory form of a hive, its REGEDIT4 text, and the shared file under lock.
#pragma once

#include "platform/base/base.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::detail {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return CompareNoCaseAscii(a, b) < 0;
    }
};

struct Value {
    std::string name;
    DWORD type = 0;
    std::string data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;

    Value* FindValue(std::string_view name);
    Key* FindSubkey(const std::string& name);
};

// Parses a REGEDIT4 text into root (keys outside rootName are ignored, as are malformed lines).
void ParseRegText(std::string_view text, const std::string& rootName, Key& root);
// The REGEDIT4 text of the hive.
std::string WriteRegText(const Key& root, const std::string& rootName);

// Writes bytes to path through a temporary file in the same folder and a rename; keeps the old
// file's permission bits. False (and errno set) on failure; the old file is then untouched.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, unsigned defaultMode);
// Reads a whole file; false when it is missing or unreadable.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Creates the folder and its parents (mode 0700 for new ones).
bool MakeFolders(const std::string& path);
// Whether a file may be replaced: its folder (or the nearest existing ancestor) and the file,
// when present, are writable by permission bits and by the system.
bool PathWritable(const std::string& path);

// An exclusive advisory lock on "<path>.lock", held for the object's life.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace platform::registry::detail
