// Internal: the REGEDIT4 text of keys (the form people read and write, and the import and export
// of the store) with its in-memory tree, and the file helpers the INI functions share.
#pragma once

#include "platform/base/base.h"

#include <functional>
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
// Parses a REGEDIT4 text whose keys may lie under several roots: rootFor gives the key tree for
// the first part of a key path, or null for a root that is not known. What cannot be read (a
// malformed line, a key deeper than 512 levels or with a name over 255 characters, a value over
// the data limit, a key under an unknown root) is left out and, when problems is given, listed
// as "line N: why".
void ParseRegText(std::string_view text, const std::function<Key*(std::string_view rootName)>& rootFor,
                  std::vector<std::string>* problems);
// The REGEDIT4 text of a key and everything below it; path is the key's full name
// ("HKEY_CURRENT_USER" or "HKEY_CURRENT_USER\\Software\\Maker").
std::string WriteRegText(const Key& root, const std::string& path);

// Writes bytes to path through a temporary file in the same folder and a rename; keeps the old
// file's permission bits. False (and errno set) on failure; the old file is then untouched.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, unsigned defaultMode);
// The most bytes of REGEDIT4 text read (regtext's input, an earlier version's text hive).
constexpr size_t kMaxRegTextBytes = size_t{64} << 20;
// Reads a whole regular file of at most limit bytes (format names it, with its article, in the
// message); false, with errno and the message set, when it is missing, unreadable, not a regular
// file or larger. Never waits on a pipe or device.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit = kMaxRegTextBytes,
                   const std::string& format = "a REGEDIT4 file", std::string* message = nullptr);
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
