/*
 * Implements the Win32 registry calls on top of Store, which does the reading and writing for each
 * root. Apart from RegCloseKey, each of these calls turns its HKEY into a KeyHandle through
 * Resolve and then hands a callback to WithStore, passing true as the second argument when the
 * callback changes keys or values. Inside the callback the handle is checked against the current
 * store, because its key may have gone since it was opened. Creating and deleting look with a read
 * pass first and look again in the write pass. Handles are shared by the whole process through
 * g_handles, and RegCloseKey frees them.
 */
#include "platform/registry/registry.h"

#include "platform/registry/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <unordered_set>

namespace platform::registry {

using detail::KeyId;
using detail::Store;
using detail::WithStore;

namespace {

// Any one of these bits makes an open count as a writer's. KEY_WRITE (0x00020006) shares 0x2 and
// 0x4 with the mask; KEY_READ (0x00020019) shares nothing with it, so READ_CONTROL must stay out
// or plain readers would be refused in a read-only root.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000 | 0x00080000;

// What an HKEY stands for. It holds the key's id rather than an open database object, so each call
// has to look the key up again.
struct KeyHandle {
    // Index 0 to 2, the same as the offset of the predefined HKEY from 0x80000000.
    int root;
    KeyId id;
    // Rights asked for at open; the later calls test this field and not the caller's original
    // request.
    REGSAM access;
    std::string folder; // the registry folder the key was opened in; empty for the predefined roots
    // Handed to ValueAt by each RegEnumValue on this handle, so it lives as long as the handle
    // does; two handles on one key have separate ones.
    Store::Position values;
    Store::Position subkeys;
};

// Held around every lookup, insert and erase on g_handles.
std::mutex g_handlesLock;
std::unordered_set<KeyHandle*> g_handles;
// The order must match the HKEY constants: 0x80000000 is HKEY_CLASSES_ROOT, then
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE. These are static and never enter g_handles, so they
// must not reach delete.
KeyHandle g_rootHandles[3] = {{0, detail::kRootKey, KEY_ALL_ACCESS, {}, {}, {}},
                              {1, detail::kRootKey, KEY_ALL_ACCESS, {}, {}, {}},
                              {2, detail::kRootKey, KEY_ALL_ACCESS, {}, {}, {}}};

// Gives the KeyHandle behind an HKEY, or nullptr. The predefined range is tested first and indexes
// g_rootHandles, so 0x80000002 gives entry 2. Any other value is only looked up in the set, not
// dereferenced, so a null or unknown HKEY is harmless here and becomes ERROR_INVALID_HANDLE in the
// callers.
KeyHandle* Resolve(HKEY key)
{
    auto raw = reinterpret_cast<uintptr_t>(key);
    if (raw >= 0x80000000u && raw <= 0x80000002u) return &g_rootHandles[raw - 0x80000000u];
    std::lock_guard guard(g_handlesLock);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    return g_handles.count(h) ? h : nullptr;
}

// Splits a subkey path at backslashes; empty parts are skipped. False for a part that is too
// long or holds a line break, which the REGEDIT4 text cannot keep.
bool SplitPath(const char* subKey, std::vector<std::string>& parts)
{
    parts.clear();
    // No path means the handle's own key: the callers get an empty list.
    if (!subKey) return true;
    std::string_view s(subKey);
    size_t start = 0;
    // The test is <= so that start may equal the size, as after a trailing backslash; that round
    // yields an empty part and then moves start past the end. "A\\B" with a doubled backslash
    // gives A, an empty part that is dropped, and B.
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view part = s.substr(start, end - start);
        if (!part.empty()) {
            if (part.size() > detail::kMaxKeyName) return false;
            for (char c : part)
                if (c == '\r' || c == '\n') return false;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

// Refuses what RegSetValueEx must not store. An empty name passes, since it means the default
// value, and control characters other than line breaks pass too, unlike in ValueNameStoredAsGiven.
bool ValueNameOk(std::string_view name)
{
    if (name.size() > detail::kMaxValueName) return false;
    for (char c : name)
        if (c == '\r' || c == '\n') return false;
    return true;
}

// Allocates the handle and registers it before handing it out, since Resolve accepts only
// registered pointers. The caller owns it until RegCloseKey.
HKEY NewHandle(int root, KeyId id, REGSAM access)
{
    auto* h = new KeyHandle{root, id, access, RegistryFolder(), {}, {}};
    std::lock_guard guard(g_handlesLock);
    g_handles.insert(h);
    return reinterpret_cast<HKEY>(h);
}

// The handle's key in the current store: ERROR_KEY_DELETED when it is gone (or the registry
// folder is no longer the one it was opened in).
LSTATUS HandleKey(Store& store, const KeyHandle& h, int* depth = nullptr)
{
    // RegistryFolder reads the environment anew at each call, so the folder can change while a
    // handle is open. An id belongs to the database it came from and could name a different key in
    // another one. The predefined roots have an empty folder and simply follow the change.
    if (!h.folder.empty() && h.folder != RegistryFolder()) return ERROR_KEY_DELETED;
    int d = 0;
    LSTATUS status = store.KeyDepth(h.id, d);
    if (depth) *depth = d;
    return status;
}

// Follows parts down from the handle's key.
LSTATUS Walk(Store& store, const KeyHandle& h, const std::vector<std::string>& parts, KeyId& id)
{
    if (LSTATUS status = HandleKey(store, h); status != ERROR_SUCCESS) return status;
    // id serves as parent and result in turn, and with no parts it stays the handle's own key.
    // After a failure it may be left partway down, so callers use it only on ERROR_SUCCESS.
    id = h.id;
    for (const auto& part : parts)
        if (LSTATUS status = store.FindKey(id, part, id); status != ERROR_SUCCESS) return status;
    return ERROR_SUCCESS;
}

} // namespace

namespace {

bool PlainCharacters(std::string_view name)
{
    // The cast matters where char is signed: the Windows-1252 byte 0xE9 would be -23, below 0x20,
    // and every accented letter would be refused.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

bool KeyPathStoredAsGiven(std::string_view subKey)
{
    if (!PlainCharacters(subKey)) return false;
    size_t start = 0;
    for (;;) {
        // std::min turns npos into the end of the text, so the last part is measured like the
        // others. For "A\" the first part has length 1, then start equals the size, the length is
        // 0 and the path is refused; an empty path fails the same way.
        const size_t end = std::min(subKey.find('\\', start), subKey.size());
        const size_t length = end - start;
        if (length == 0 || length > detail::kMaxKeyName) return false;
        if (end == subKey.size()) return true;
        start = end + 1;
    }
}

bool ValueNameStoredAsGiven(std::string_view valueName)
{
    return PlainCharacters(valueName) && valueName.size() <= detail::kMaxValueName;
}

// Picks the first variable that is set and not empty, then the password database's home folder.
// TOLVANE_REGISTRY is used as it stands, while the other sources get the tolvane/registry suffix.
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
            // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both
            // must be tested. The strings live in buf and are copied into home before it goes
            // away.
            if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
                home = found->pw_dir;
        }
        // Without this an empty home would turn into "/.config" at the top of the file system.
        if (home.empty()) return "/nonexistent/tolvane/registry";
        base = home + "/.config";
    }
    return base + "/tolvane/registry";
}


// Sets *result to null before anything else can fail, so a caller never sees a stale handle after
// an error. The handle is made only once the key is found and the rights are granted.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    // A name over the limits cannot have been stored, so it is simply not found.
    if (!SplitPath(subKey, parts)) return ERROR_FILE_NOT_FOUND;
    KeyId id = 0;
    LSTATUS status = WithStore(h->root, false, [&](Store& store) { return Walk(store, *h, parts, id); });
    if (status != ERROR_SUCCESS) return status;
    // A missing key is reported as missing even to a writer; an existing one in a root that
    // cannot be written is refused to a writer.
    if ((access & kWriteRights) && !detail::RootWritable(h->root)) return ERROR_ACCESS_DENIED;
    *result = NewHandle(h->root, id, access);
    return ERROR_SUCCESS;
}

// Works in two passes: a read pass that opens the key if the whole path exists, then a write pass
// that adds what is missing. The class name, options and security arguments are ignored.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM access,
                       const void*, PHKEY result, DWORD* disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;

    // An existing key opens without a write when only read rights are asked for.
    KeyId id = 0;
    LSTATUS status = WithStore(h->root, false, [&](Store& store) { return Walk(store, *h, parts, id); });
    if (status == ERROR_SUCCESS) {
        if ((access & kWriteRights) && !detail::RootWritable(h->root)) return ERROR_ACCESS_DENIED;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = NewHandle(h->root, id, access);
        return ERROR_SUCCESS;
    }
    // Only a missing key leads on to creation; other errors, such as ERROR_KEY_DELETED for the
    // handle itself, go back to the caller.
    if (status != ERROR_FILE_NOT_FOUND) return status;
    if (!(h->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // Becomes true when at least one part is added. It stays false if another process made the
    // whole path between the two passes, and the disposition then says the key was opened.
    bool created = false;
    status = WithStore(h->root, true, [&](Store& store) -> LSTATUS {
        int depth = 0;
        if (LSTATUS s = HandleKey(store, *h, &depth); s != ERROR_SUCCESS) return s;
        // Starts again from the handle's key, because the read pass may have left id partway down
        // the path.
        id = h->id;
        for (const auto& part : parts) {
            ++depth;
            LSTATUS s = store.FindKey(id, part, id);
            // Depth counts on from the handle's own key and is tested only for keys that must be
            // added. With a limit of 512 and a handle at depth 510, A\B\C reaches 513 at C and is
            // refused. AddKey takes id as the parent, so this relies on FindKey leaving id alone
            // when it finds nothing.
            if (s == ERROR_FILE_NOT_FOUND) {
                if (depth > detail::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
                s = store.AddKey(id, part, depth, id);
                created = true;
            }
            if (s != ERROR_SUCCESS) return s;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(h->root, id, access);
    return ERROR_SUCCESS;
}

// Closing a predefined root succeeds and does nothing.
LSTATUS RegCloseKey(HKEY key)
{
    auto raw = reinterpret_cast<uintptr_t>(key);
    if (raw >= 0x80000000u && raw <= 0x80000002u) return ERROR_SUCCESS;
    auto* h = reinterpret_cast<KeyHandle*>(key);
    {
        std::lock_guard guard(g_handlesLock);
        // The erase decides who frees the handle: of two threads closing it at once, one removes
        // it and goes on to delete, the other gets ERROR_INVALID_HANDLE.
        if (!g_handles.erase(h)) return ERROR_INVALID_HANDLE;
    }
    delete h;
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!detail::RootWritable(h->root)) return ERROR_SUCCESS; // nothing of ours to write
    return WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        return store.Checkpoint();
    });
}

// Type and size are reported even when the data does not fit, so a caller can ask, allocate and
// ask again. A 10-byte value read with *dataSize 4 leaves data untouched, sets *dataSize to 10 and
// returns ERROR_MORE_DATA.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::string_view name = valueName ? valueName : "";
    return WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        // Only the folder is compared up front; the full HandleKey check waits until no value was
        // found, which spares the usual successful read a lookup.
        if (!h->folder.empty() && h->folder != RegistryFolder()) return ERROR_KEY_DELETED;
        LSTATUS result = ERROR_SUCCESS;
        LSTATUS status = store.GetValue(h->id, name, [&](std::string_view, DWORD t, std::string_view bytes) {
            if (type) *type = t;
            auto size = static_cast<DWORD>(bytes.size());
            if (data && *dataSize < size) {
                result = ERROR_MORE_DATA;
            } else if (data && size) {
                std::memcpy(data, bytes.data(), size);
            }
            // Must come after the comparison above, which still needs the caller's buffer size.
            if (dataSize) *dataSize = size;
        });
        if (status == ERROR_FILE_NOT_FOUND) {
            // A deleted key has no values either; tell the two apart only when nothing was found.
            LSTATUS alive = HandleKey(store, *h);
            return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
        }
        return status != ERROR_SUCCESS ? status : result;
    });
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string_view name = valueName ? valueName : "";
    if (!ValueNameOk(name)) return ERROR_INVALID_PARAMETER;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    // A text value always ends with its zero, as Windows keeps it when the caller forgets.
    std::string terminated;
    // "abc" passed with size 3 is stored as 4 bytes, and an empty text as a single zero byte. The
    // size limit is tested after this, so the added zero counts towards it. REG_MULTI_SZ data is
    // stored as given.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != '\0')) {
        terminated.reserve(bytes.size() + 1);
        terminated.append(bytes).push_back('\0');
        // bytes now points into terminated, which therefore has to outlive the WithStore call
        // below.
        bytes = terminated;
    }
    // Refused here rather than stored and lost: every reader and the REGEDIT4 text take it.
    if (bytes.size() > detail::kMaxValueBytes) return ERROR_INVALID_PARAMETER;
    return WithStore(h->root, true, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        return store.SetValue(h->id, name, type, bytes);
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string_view name = valueName ? valueName : "";
    // A value that is not there is reported as missing, even in a root that cannot be written.
    LSTATUS present = WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        // The empty callback drops the value; only the status is wanted.
        return store.GetValue(h->id, name, [](std::string_view, DWORD, std::string_view) {});
    });
    if (present != ERROR_SUCCESS) return present;
    return WithStore(h->root, true, [&](Store& store) -> LSTATUS {
        // Checked again because another process may have deleted the key since the read pass.
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        return store.DeleteValue(h->id, name);
    });
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    // Without any part the target would be the handle's own key, which this call does not delete.
    if (!SplitPath(subKey, parts) || parts.empty()) return parts.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // Finds the target and makes sure it has no subkeys. It runs in both passes: the first reports
    // a missing or non-empty key without asking for a write, the second catches a subkey that
    // another process added in between.
    auto check = [&](Store& store, KeyId& target) -> LSTATUS {
        if (LSTATUS s = Walk(store, *h, parts, target); s != ERROR_SUCCESS) return s;
        bool any = false;
        if (LSTATUS s = store.HasSubkeys(target, any); s != ERROR_SUCCESS) return s;
        return any ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    };
    KeyId target = 0;
    LSTATUS present = WithStore(h->root, false, [&](Store& store) { return check(store, target); });
    if (present != ERROR_SUCCESS) return present;
    return WithStore(h->root, true, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = check(store, target); s != ERROR_SUCCESS) return s;
        return store.DeleteKey(target);
    });
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, parts)) return ERROR_FILE_NOT_FOUND;
    KeyId target = 0;
    LSTATUS present = WithStore(h->root, false, [&](Store& store) { return Walk(store, *h, parts, target); });
    if (present != ERROR_SUCCESS) return present;
    return WithStore(h->root, true, [&](Store& store) -> LSTATUS {
        // Resolves the path afresh, so the id that gets deleted comes from the write pass and not
        // from the earlier look.
        if (LSTATUS s = Walk(store, *h, parts, target); s != ERROR_SUCCESS) return s;
        // The flag is true when the path names the handle's own key, which is then emptied but
        // kept.
        return store.DeleteTree(target, parts.empty());
    });
}

// Success replaces *nameSize with the name's length, so a caller looping over indexes must set it
// back to the buffer's size before each call.
LSTATUS RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                     DWORD* dataSize)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        LSTATUS result = ERROR_SUCCESS;
        LSTATUS status = store.ValueAt(h->id, index, h->values, [&](std::string_view n, DWORD t, std::string_view bytes) {
            auto size = static_cast<DWORD>(bytes.size());
            // Room for the zero is counted: "Path" needs *nameSize of at least 5 and comes back as
            // 4. When it is too short, *nameSize stays as it was and does not tell the size
            // needed.
            if (n.size() + 1 > *nameSize) {
                result = ERROR_MORE_DATA;
            } else {
                std::memcpy(name, n.data(), n.size());
                name[n.size()] = '\0';
                *nameSize = static_cast<DWORD>(n.size());
            }
            if (type) *type = t;
            if (data) {
                if (*dataSize < size) {
                    *dataSize = size;
                    // The name may already have been written by now, with *nameSize changed, so a
                    // retry with a larger data buffer has to reset *nameSize as well.
                    result = ERROR_MORE_DATA;
                    return;
                }
                // After a name that did not fit, the data is not copied either, though its type
                // and size are still reported.
                if (size && result == ERROR_SUCCESS) std::memcpy(data, bytes.data(), size);
            }
            if (dataSize) *dataSize = size;
        });
        return status != ERROR_SUCCESS ? status : result;
    });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* className,
                     DWORD* classSize, void*)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    return WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        std::string n;
        if (LSTATUS s = store.SubkeyAt(h->id, index, h->subkeys, n); s != ERROR_SUCCESS) return s;
        if (n.size() + 1 > *nameSize) return ERROR_MORE_DATA;
        // Copies the terminating zero along with the name, which the test above left room for.
        std::memcpy(name, n.c_str(), n.size() + 1);
        *nameSize = static_cast<DWORD>(n.size());
        // No class names are kept, so the class is reported as empty. The buffer's size is read
        // here before the next line sets it to zero.
        if (className && classSize && *classSize) className[0] = '\0';
        if (classSize) *classSize = 0;
        return ERROR_SUCCESS;
    });
}

// Needs KEY_QUERY_VALUE even when only the subkey count is wanted. All figures come from one
// KeyInfo call, and the out arguments stay untouched if that or an earlier check fails.
LSTATUS RegQueryInfoKey(HKEY key, char* className, DWORD* classSize, DWORD*, DWORD* subKeys,
                        DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                        DWORD* maxValueLen, DWORD* securityDescriptor, void*)
{
    KeyHandle* h = Resolve(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return WithStore(h->root, false, [&](Store& store) -> LSTATUS {
        if (LSTATUS s = HandleKey(store, *h); s != ERROR_SUCCESS) return s;
        Store::Info info;
        if (LSTATUS s = store.KeyInfo(h->id, info); s != ERROR_SUCCESS) return s;
        if (className && classSize && *classSize) className[0] = '\0';
        if (classSize) *classSize = 0;
        if (maxClassLen) *maxClassLen = 0;
        if (securityDescriptor) *securityDescriptor = 0;
        if (subKeys) *subKeys = info.subkeys;
        if (values) *values = info.values;
        if (maxSubKeyLen) *maxSubKeyLen = info.maxSubkeyName;
        if (maxValueNameLen) *maxValueNameLen = info.maxValueName;
        if (maxValueLen) *maxValueLen = info.maxValueData;
        return ERROR_SUCCESS;
    });
}

} // namespace platform::registry
