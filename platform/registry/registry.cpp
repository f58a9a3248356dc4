#include "platform/registry/registry.h"

#include "platform/registry/hive.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace platform::registry {

using detail::Key;
using detail::Value;

namespace {

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000 | 0x00080000;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

struct FileIdentity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};

    bool operator==(const FileIdentity& o) const
    {
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileIdentity Identify(const std::string& path)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.present = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime = st.st_mtim;
        id.ctime = st.st_ctim;
    }
    return id;
}

struct Hive {
    const char* rootName;
    std::mutex lock;
    std::string path; // file the cache was read from
    FileIdentity identity;
    bool loaded = false;
    Key root;
};

Hive g_hives[3] = {{"HKEY_CLASSES_ROOT", {}, {}, {}, false, {}},
                   {"HKEY_CURRENT_USER", {}, {}, {}, false, {}},
                   {"HKEY_LOCAL_MACHINE", {}, {}, {}, false, {}}};

struct KeyHandle {
    int hive;
    std::vector<std::string> path; // components below the root
    REGSAM access;
};

std::mutex g_handlesLock;
std::unordered_set<KeyHandle*> g_handles;
KeyHandle g_rootHandles[3] = {{0, {}, KEY_ALL_ACCESS}, {1, {}, KEY_ALL_ACCESS}, {2, {}, KEY_ALL_ACCESS}};

std::string HivePath(const Hive& hive) { return RegistryFolder() + "/" + hive.rootName + ".reg"; }

// Brings the cached hive up to date with its file; hive.lock is held.
void Refresh(Hive& hive, bool force)
{
    std::string path = HivePath(hive);
    FileIdentity id = Identify(path);
    if (!force && hive.loaded && path == hive.path && id == hive.identity) return;
    std::string text;
    if (id.present && detail::ReadWholeFile(path, text))
        detail::ParseRegText(text, hive.rootName, hive.root);
    else
        detail::ParseRegText({}, hive.rootName, hive.root);
    hive.path = path;
    hive.identity = id;
    hive.loaded = true;
}

bool HiveWritable(const Hive& hive) { return detail::PathWritable(HivePath(hive)); }

KeyHandle* Resolve(HKEY key)
{
    auto raw = reinterpret_cast<uintptr_t>(key);
    if (raw >= 0x80000000u && raw <= 0x80000002u) return &g_rootHandles[raw - 0x80000000u];
    std::lock_guard guard(g_handlesLock);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    return g_handles.count(h) ? h : nullptr;
}

Key* Walk(Key& root, const std::vector<std::string>& path)
{
    Key* k = &root;
    for (const auto& part : path) {
        k = k->FindSubkey(part);
        if (!k) return nullptr;
    }
    return k;
}

// Splits a subkey path at backslashes; empty parts are skipped. False for a part that is too
// long or holds a character the hive text cannot keep.
bool SplitPath(const char* subKey, std::vector<std::string>& parts)
{
    parts.clear();
    if (!subKey) return true;
    std::string_view s(subKey);
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view part = s.substr(start, end - start);
        if (!part.empty()) {
            if (part.size() > kMaxKeyName) return false;
            for (char c : part)
                if (c == '\r' || c == '\n') return false;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

bool ValueNameOk(std::string_view name)
{
    if (name.size() > kMaxValueName) return false;
    for (char c : name)
        if (c == '\r' || c == '\n') return false;
    return true;
}

HKEY NewHandle(int hive, std::vector<std::string> path, REGSAM access)
{
    auto* h = new KeyHandle{hive, std::move(path), access};
    std::lock_guard guard(g_handlesLock);
    g_handles.insert(h);
    return reinterpret_cast<HKEY>(h);
}

// Runs fn on the current hive, read-only.
template <class Fn>
LSTATUS ReadHive(KeyHandle* h, Fn fn)
{
    Hive& hive = g_hives[h->hive];
    std::lock_guard guard(hive.lock);
    Refresh(hive, false);
    Key* key = Walk(hive.root, h->path);
    if (!key) return h->path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return fn(*key);
}

// Runs fn on the hive freshly read under the file lock and writes it back when fn changed it.
// fn(root, changed) returns the status.
LSTATUS WriteHive(int hiveIndex, const std::function<LSTATUS(Key& root, bool& changed)>& fn)
{
    Hive& hive = g_hives[hiveIndex];
    std::lock_guard guard(hive.lock);
    std::string path = HivePath(hive);
    if (!HiveWritable(hive)) return ERROR_ACCESS_DENIED;
    if (!detail::MakeFolders(RegistryFolder())) return ERROR_ACCESS_DENIED;
    detail::FileLock fileLock(path);
    if (!fileLock.Locked()) return ERROR_ACCESS_DENIED;
    Refresh(hive, true);
    bool changed = false;
    LSTATUS status = fn(hive.root, changed);
    if (changed) {
        if (!detail::ReplaceFileAtomically(path, detail::WriteRegText(hive.root, hive.rootName), 0600)) {
            hive.loaded = false; // the cache holds a change the file does not
            return ERROR_CANTWRITE;
        }
        hive.identity = Identify(path);
    }
    return status;
}

} // namespace

std::string RegistryFolder()
{
    if (const char* dir = std::getenv("TOLVANE_REGISTRY"); dir && *dir) return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else {
            // Never a shared folder such as /tmp: another user could plant hives there.
            struct passwd pw {};
            struct passwd* found = nullptr;
            char buf[4096];
            if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
                home = found->pw_dir;
        }
        if (home.empty()) return "/nonexistent/tolvane/registry";
        base = home + "/.config";
    }
    return base + "/tolvane/registry";
}

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts)) return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> full = h->path;
    full.insert(full.end(), parts.begin(), parts.end());
    if ((access & kWriteRights) && !HiveWritable(g_hives[h->hive])) {
        // Report a missing key as missing even to a writer.
        LSTATUS exists = ReadHive(h, [&](Key& k) { return Walk(k, parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
        return exists == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : exists;
    }
    LSTATUS status = ReadHive(h, [&](Key& k) { return Walk(k, parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(h->hive, std::move(full), access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM access,
                       const void*, PHKEY result, DWORD* disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> full = h->path;
    full.insert(full.end(), parts.begin(), parts.end());

    // An existing key opens without a write when only read rights are asked for.
    bool exists = ReadHive(h, [&](Key& k) { return Walk(k, parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; }) == ERROR_SUCCESS;
    bool writable = HiveWritable(g_hives[h->hive]);
    if (exists) {
        if ((access & kWriteRights) && !writable) return ERROR_ACCESS_DENIED;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = NewHandle(h->hive, std::move(full), access);
        return ERROR_SUCCESS;
    }
    if (!(h->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    bool created = false;
    LSTATUS status = WriteHive(h->hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, h->path);
        if (!k) return ERROR_KEY_DELETED;
        for (const auto& part : parts) {
            Key* sub = k->FindSubkey(part);
            if (!sub) {
                auto made = std::make_unique<Key>();
                made->name = part;
                sub = made.get();
                k->subkeys.emplace(part, std::move(made));
                changed = created = true;
            }
            k = sub;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(h->hive, std::move(full), access);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    auto raw = reinterpret_cast<uintptr_t>(key);
    if (raw >= 0x80000000u && raw <= 0x80000002u) return ERROR_SUCCESS;
    auto* h = reinterpret_cast<KeyHandle*>(key);
    {
        std::lock_guard guard(g_handlesLock);
        if (!g_handles.erase(h)) return ERROR_INVALID_HANDLE;
    }
    delete h;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    return ReadHive(h, [&](Key& k) -> LSTATUS {
        Value* v = k.FindValue(valueName ? valueName : "");
        if (!v) return ERROR_FILE_NOT_FOUND;
        if (type) *type = v->type;
        auto size = static_cast<DWORD>(v->data.size());
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size) std::memcpy(data, v->data.data(), size);
        }
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";
    if (!ValueNameOk(name)) return ERROR_INVALID_PARAMETER;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    // A text value always ends with its zero, as Windows keeps it when the caller forgets.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != '\0'))
        bytes.push_back('\0');
    return WriteHive(h->hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, h->path);
        if (!k) return ERROR_KEY_DELETED;
        if (Value* v = k->FindValue(name)) {
            v->type = type;
            v->data = bytes;
        } else {
            k->values.push_back(Value{name, type, bytes});
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";
    LSTATUS present = ReadHive(h, [&](Key& k) { return k.FindValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (present != ERROR_SUCCESS) return present;
    return WriteHive(h->hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, h->path);
        if (!k) return ERROR_KEY_DELETED;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (EqualNoCase(it->name, name)) {
                k->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts) || parts.empty()) return parts.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    LSTATUS present = ReadHive(h, [&](Key& k) -> LSTATUS {
        Key* target = Walk(k, parts);
        if (!target) return ERROR_FILE_NOT_FOUND;
        return target->subkeys.empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    });
    if (present != ERROR_SUCCESS) return present;
    return WriteHive(h->hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, h->path);
        if (!k) return ERROR_KEY_DELETED;
        std::vector<std::string> parentPath(parts.begin(), parts.end() - 1);
        Key* parent = Walk(*k, parentPath);
        Key* target = parent ? parent->FindSubkey(parts.back()) : nullptr;
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(parts.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts)) return ERROR_FILE_NOT_FOUND;
    LSTATUS present = ReadHive(h, [&](Key& k) { return Walk(k, parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (present != ERROR_SUCCESS) return present;
    return WriteHive(h->hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, h->path);
        if (!k) return ERROR_KEY_DELETED;
        if (parts.empty()) {
            changed = !k->values.empty() || !k->subkeys.empty();
            k->values.clear();
            k->subkeys.clear();
            return ERROR_SUCCESS;
        }
        std::vector<std::string> parentPath(parts.begin(), parts.end() - 1);
        Key* parent = Walk(*k, parentPath);
        if (!parent || !parent->FindSubkey(parts.back())) return ERROR_FILE_NOT_FOUND;
        parent->subkeys.erase(parts.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                     DWORD* dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return ReadHive(h, [&](Key& k) -> LSTATUS {
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const Value& v = k.values[index];
        auto size = static_cast<DWORD>(v.data.size());
        LSTATUS status = ERROR_SUCCESS;
        if (v.name.size() + 1 > *nameSize) {
            status = ERROR_MORE_DATA;
        } else {
            std::memcpy(name, v.name.c_str(), v.name.size() + 1);
            *nameSize = static_cast<DWORD>(v.name.size());
        }
        if (type) *type = v.type;
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size && status == ERROR_SUCCESS) std::memcpy(data, v.data.data(), size);
        }
        if (dataSize) *dataSize = size;
        return status;
    });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* className,
                     DWORD* classSize, void*)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    return ReadHive(h, [&](Key& k) -> LSTATUS {
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = k.subkeys.begin();
        std::advance(it, index);
        const std::string& n = it->second->name;
        if (n.size() + 1 > *nameSize) return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), n.size() + 1);
        *nameSize = static_cast<DWORD>(n.size());
        if (className && classSize && *classSize) className[0] = '\0';
        if (classSize) *classSize = 0;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryInfoKey(HKEY key, char* className, DWORD* classSize, DWORD*, DWORD* subKeys,
                        DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                        DWORD* maxValueLen, DWORD* securityDescriptor, void*)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return ReadHive(h, [&](Key& k) -> LSTATUS {
        if (className && classSize && *classSize) className[0] = '\0';
        if (classSize) *classSize = 0;
        if (maxClassLen) *maxClassLen = 0;
        if (securityDescriptor) *securityDescriptor = 0;
        if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
        if (values) *values = static_cast<DWORD>(k.values.size());
        size_t maxSub = 0, maxName = 0, maxData = 0;
        for (const auto& [n, sub] : k.subkeys) maxSub = std::max(maxSub, sub->name.size());
        for (const auto& v : k.values) {
            maxName = std::max(maxName, v.name.size());
            maxData = std::max(maxData, v.data.size());
        }
        if (maxSubKeyLen) *maxSubKeyLen = static_cast<DWORD>(maxSub);
        if (maxValueNameLen) *maxValueNameLen = static_cast<DWORD>(maxName);
        if (maxValueLen) *maxValueLen = static_cast<DWORD>(maxData);
        return ERROR_SUCCESS;
    });
}

} // namespace platform::registry
