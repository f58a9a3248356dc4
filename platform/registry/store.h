// Internal: the SQLite store behind the registry functions.
//
// One database per root (HKEY_CLASSES_ROOT.db, HKEY_CURRENT_USER.db, HKEY_LOCAL_MACHINE.db) in
// the registry folder. Keys and values are rows: keys(id, parent, name, depth) with a unique
// index on (parent, name), values(id, key, name, type, data) with a unique index on (key, name)
// and one on key, whose rowid order is the order values were first set. Names compare with
// NOCASE, which folds ASCII exactly as the registry does. Key ids never come back after a
// delete (AUTOINCREMENT), so a handle to a deleted key finds nothing, even when a key of the
// same name is made again.
//
// Each process keeps one connection per root and its prepared statements; nothing read from
// the database is kept between calls. Every call runs under one process-wide lock; a call
// that changes something is one IMMEDIATE transaction, committed only when it succeeds. The
// database is in WAL mode with synchronous=NORMAL and a busy time-out, so processes share it
// and a crash leaves the old or the new state of a call. A fork closes the connections first
// (they must not cross into the child); the next call opens them again.
//
// A database file removed or replaced while a process has it open is noticed at that process's
// next change of the root (reads go on from the open file until then).
//
// A root whose file is missing reads as empty (an empty database in memory stands in) and is
// created on its first change. A text hive of earlier versions (<root>.reg) is brought into the
// new database when it is created. A file that is not one of our databases, or a damaged one,
// gives ERROR_BADDB from every call, is named once on stderr and is never written.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <functional>
#include <vector>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry::detail {

// Windows' limits, refused up front. The data limit is ours: 16 MiB, the most the REGEDIT4
// reader takes for one value.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr int kMaxKeyDepth = 512;
constexpr size_t kMaxValueBytes = 16u * 1024u * 1024u;

constexpr int kRootCount = 3;
// Index of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, as their handle numbers go.
const char* RootName(int root);
// The root's index for a name such as "HKEY_CURRENT_USER" (any case); -1 for none.
int RootIndex(std::string_view name);
// The database file of a root in the current registry folder.
std::string StorePath(int root);

struct Key;
using KeyId = int64_t;
constexpr KeyId kRootKey = 1;

// Which state of the database an enumeration position was taken from.
struct ChangeStamp {
    uint64_t connection = 0;
    int64_t dataVersion = -1;
    int64_t ownChanges = -1;
    bool operator==(const ChangeStamp&) const = default;
};

// One root's open database, used only inside WithStore.
class Store {
public:
    // storedName, when given, receives the name as it was first written.
    LONG FindKey(KeyId parent, std::string_view name, KeyId& id, std::string* storedName = nullptr);
    // ERROR_KEY_DELETED when the key is gone.
    LONG KeyDepth(KeyId key, int& depth);
    LONG AddKey(KeyId parent, std::string_view name, int depth, KeyId& id);
    LONG HasSubkeys(KeyId key, bool& any);
    // The key row with its values; the caller has made sure it has no subkeys.
    LONG DeleteKey(KeyId key);
    // Everything below the key, and the key itself unless keepKey.
    LONG DeleteTree(KeyId key, bool keepKey);

    // fn sees the value's bytes for the duration of the call only.
    using ValueFn = std::function<void(std::string_view name, DWORD type, std::string_view data)>;
    LONG GetValue(KeyId key, std::string_view name, const ValueFn& fn);
    LONG SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data);
    LONG DeleteValue(KeyId key, std::string_view name);

    // The index-th value (order first set) or subkey (by name); ERROR_NO_MORE_ITEMS past the
    // end. position carries where the last call ended so that walking index by index is one
    // indexed step per call; it is used only while the database is unchanged (stamp).
    struct Position {
        DWORD index = 0xFFFFFFFFu;
        int64_t valueId = 0;
        std::string keyName;
        ChangeStamp stamp;
    };
    LONG ValueAt(KeyId key, DWORD index, Position& position, const ValueFn& fn);
    LONG SubkeyAt(KeyId key, DWORD index, Position& position, std::string& name);

    struct Info {
        DWORD subkeys = 0, maxSubkeyName = 0, values = 0, maxValueName = 0, maxValueData = 0;
    };
    LONG KeyInfo(KeyId key, Info& info);

    // Every value in order and every subkey by name, for export.
    LONG EachValue(KeyId key, const ValueFn& fn);
    LONG EachSubkey(KeyId key, const std::function<LONG(KeyId id, std::string_view name)>& fn);

    LONG Checkpoint();
    // Runs fn in one read transaction, so that several reads see one state of the database.
    LONG Snapshot(const std::function<LONG()>& fn);

private:
    friend struct StoreAccess;
    friend LONG WithStore(int root, bool write, const std::function<LONG(Store&)>& fn);
    enum Statement : int;
    sqlite3_stmt* Prepare(Statement which);
    LONG Fail(int rc);
    LONG RunChange(sqlite3_stmt* s);
    ChangeStamp Stamp();

    sqlite3* m_db = nullptr;
    std::string m_path;
    uint64_t m_connection = 0;
    sqlite3_stmt* m_statements[24] = {};
};

// Writes key's values and subkeys below the store's key id (at depth), creating what is missing.
LONG StoreTree(Store& store, KeyId id, int depth, const Key& key);

// Runs fn on the root's store under the process lock. With write, first ERROR_ACCESS_DENIED
// when the root cannot be written (its file or the folder, by permission bits or the system),
// then fn in one transaction, committed when fn returns ERROR_SUCCESS and rolled back
// otherwise. Errors of the database itself come back as Win32 codes: ERROR_BADDB for a damaged
// or foreign file, ERROR_CANTWRITE or ERROR_DISK_FULL when a change cannot be stored.
LONG WithStore(int root, bool write, const std::function<LONG(Store&)>& fn);
// Whether the root could be changed now.
bool RootWritable(int root);

} // namespace platform::registry::detail
