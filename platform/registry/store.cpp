/*
 * Keeps each registry root in an SQLite database of its own, as a table of keys linked by parent
 * id and a table of values. Work enters through WithStore, which takes the process-wide lock,
 * checks or opens the root's connection and hands the callback a Store; a write is wrapped in a
 * transaction that ends according to the status the callback returns. The Store methods run cached
 * statements on that connection and turn SQLite results into registry errors. A connection found
 * damaged during a call is only marked, and closed when the call ends.
 */
#include "platform/registry/store.h"

#include "platform/file/read.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry::detail {

namespace {

// "TlRg" in the database header marks a file as one of ours.
constexpr int kApplicationId = 0x546C5267;
// Written to the database's user_version together with the tables. Open refuses a file with any
// other number, so raising this alone would shut out every existing database.
constexpr int kSchemaVersion = 1;
// How long SQLite keeps retrying a lock held elsewhere, here 10 seconds, before it gives up with
// SQLITE_BUSY, which MapError turns into ERROR_LOCK_VIOLATION.
constexpr int kBusyTimeoutMs = 10000;

// The position in this array is the root number that callers pass; it also picks the entry in
// StoreAccess::roots.
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// AUTOINCREMENT keeps the id of a deleted key from being handed out again, so an id still held by
// a caller cannot come to mean another key. NOCASE folds ASCII letters only, and the unique
// indexes follow it: "Maker" and "MAKER" are one name below the same parent. vals_in_order lists a
// key's rows by id, the order in which the values were first set. The last statement makes the
// root key itself, with id 1 and depth 0.
const char* const kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, depth INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, name);"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX vals_by_name ON vals(key, name);"
    "CREATE INDEX vals_in_order ON vals(key);"
    "INSERT INTO keys(id, parent, name, depth) VALUES(1, 0, '', 0);";

} // namespace

// Each name indexes both kSql and Store::m_statements, so this list and kSql must keep the same
// order. The static_assert in Prepare compares only their lengths; two swapped entries would run
// the wrong SQL.
enum Store::Statement : int {
    kBegin,
    kBeginRead,
    kCommit,
    kRollback,
    kFindKey,
    kKeyDepth,
    kAddKey,
    kHasSubkeys,
    kDeleteKeyValues,
    kDeleteKeyRow,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kGetValue,
    kSetValue,
    kDeleteValue,
    kValueAtOffset,
    kValueAfter,
    kSubkeyAtOffset,
    kSubkeyAfter,
    kValueInfo,
    kSubkeyInfo,
    kDataVersion,
    kEachValue,
    kEachSubkey,
    kStatementCount
};

namespace {

// The upsert keeps the row's id and name, so setting a value again changes neither its place in
// the order nor its first spelling. The tree for deleting values starts at the key itself, the one
// for deleting keys at its children, which leaves the key's own row to kDeleteKeyRow. The CAST to
// BLOB makes length count bytes, where on text it would count characters. With INDEXED BY a
// statement fails to prepare if the index cannot be used.
const char* const kSql[] = {
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2",
    "SELECT depth FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, depth) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM vals WHERE key IN (SELECT id FROM tree)",
    "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1"
    " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM keys WHERE id IN (SELECT id FROM tree)",
    "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2",
    "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
    " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND name = ?2",
    "SELECT id, name, type, data FROM vals INDEXED BY vals_in_order WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT id, name, type, data FROM vals INDEXED BY vals_in_order WHERE key = ?1 AND id > ?2 ORDER BY id LIMIT 1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2",
    "SELECT name FROM keys WHERE parent = ?1 AND name > ?2 ORDER BY name LIMIT 1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
    " FROM vals WHERE key = ?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
    "PRAGMA data_version",
    "SELECT name, type, data FROM vals INDEXED BY vals_in_order WHERE key = ?1 ORDER BY id",
    "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY name",
};

// Resets a statement when the scope ends, so that no read stays open between calls.
struct Reset {
    sqlite3_stmt* s;
    ~Reset()
    {
        if (s) {
            sqlite3_reset(s);
            // Text and blobs are bound without a copy, so the bindings are dropped before the
            // caller's bytes can go away.
            sqlite3_clear_bindings(s);
        }
    }
};

// SQLITE_STATIC means SQLite keeps the pointer and does not copy: the bytes must stay in place
// until the statement has been reset and its bindings cleared.
void BindText(sqlite3_stmt* s, int i, std::string_view text)
{
    // An empty view may hold a null pointer, which SQLite would bind as NULL. That breaks the NOT
    // NULL columns, and name = NULL matches no row, so the default value with its empty name could
    // not be found.
    static const char empty = 0;
    sqlite3_bind_text(s, i, text.empty() ? &empty : text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void BindBlob(sqlite3_stmt* s, int i, std::string_view bytes)
{
    // As in BindText, a zero-length blob needs a non-null pointer to be stored as an empty blob
    // instead of NULL.
    static const char empty = 0;
    sqlite3_bind_blob(s, i, bytes.empty() ? &empty : bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// The view points into memory of the statement and ends with its next step or reset, so callers
// copy what they keep.
std::string_view ColumnText(sqlite3_stmt* s, int i)
{
    // The text is fetched before its length, because the fetch may convert the column and so
    // change the byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string_view();
}

std::string_view ColumnBlob(sqlite3_stmt* s, int i)
{
    // SQLite returns null for a blob of zero length, which becomes an empty view here.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string_view();
}

} // namespace

// Process-wide state: the lock every call holds, one connection per root, the empty stand-in.
struct StoreAccess {
    struct Root {
        Store store;
        // Set when the connection was opened for reading only; the next write closes it and opens
        // another.
        bool readOnly = false;
        // Device and inode of the file at the time it was opened. WithStore compares them to
        // notice that the path now leads to another file.
        dev_t dev = 0;
        ino_t ino = 0;
        bool broken = false; // closed at the end of the call
    };
    std::mutex lock;
    Root roots[kRootCount];
    // An in-memory database with the schema and nothing but the root key. Reads use it for a root
    // that has no content yet, and all roots share it, so it must not be written.
    Store empty;
    // Numbers connections across all roots, so a ChangeStamp taken on a closed connection cannot
    // equal one from its successor.
    uint64_t nextConnection = 1;
    std::set<std::string> reported;
    // Whether the current call is a write; Fail uses it to choose between ERROR_CANTWRITE and
    // ERROR_CANTREAD.
    bool writing = false;
    Store* current = nullptr;

    static StoreAccess& Get()
    {
        static StoreAccess* access = new StoreAccess; // never destroyed: calls may come from static destructors
        return *access;
    }

    static void FinalizeStatements(Store& store)
    {
        for (auto*& s : store.m_statements) {
            if (s) sqlite3_finalize(s);
            s = nullptr;
        }
    }

    static void Close(Store& store)
    {
        // Statements go first: sqlite3_close_v2 keeps a connection, and with it the open file,
        // alive until its last statement is finalized.
        FinalizeStatements(store);
        if (store.m_db) sqlite3_close_v2(store.m_db);
        store.m_db = nullptr;
        store.m_path.clear();
    }

    void CloseAll()
    {
        for (auto& r : roots) Close(r.store);
        Close(empty);
    }

    void Report(const std::string& path, const std::string& why)
    {
        // Each pair of path and cause is printed once per process, however many calls run into it.
        if (!reported.insert(path + '\n' + why).second) return;
        std::fprintf(stderr,
                     "registry: %s cannot be used (%s); it is left as it is, and its keys cannot be read or "
                     "changed until it is repaired or moved away\n",
                     path.c_str(), why.c_str());
    }

    LONG Open(Store& store, const std::string& path, bool readWrite, bool& fresh);
    LONG EnsureEmpty();
};

namespace {

// An SQLite connection must not be carried across a fork, so all are closed beforehand and both
// processes open their own at the next use. The lock is held through the fork, so no other thread
// can be in the middle of a call when the child is copied.
void BeforeFork() { StoreAccess::Get().lock.lock(); StoreAccess::Get().CloseAll(); }
// Runs in parent and child alike, as each has its own copy of the locked mutex.
void AfterFork() { StoreAccess::Get().lock.unlock(); }

std::once_flag g_forkHandlers;

LONG MapError(int rc, bool writing)
{
    // The low byte is the primary code; extended codes add detail above it. SQLITE_BUSY_SNAPSHOT,
    // 517, is 2 * 256 + 5 and so is treated as SQLITE_BUSY, 5.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_BADDB;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_LOCK_VIOLATION;
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
    default: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// "<folder>/HKEY_CURRENT_USER.reg" beside "<folder>/HKEY_CURRENT_USER.db": the text hive of
// earlier versions.
std::string LegacyPath(const std::string& path) { return path.substr(0, path.size() - 3) + ".reg"; }

// Takes the file name without folder and ".db": in "/r/HKEY_CURRENT_USER.db" the slash is at 2 and
// the size is 23, so 17 characters from position 3 are left. The path must end in a suffix of
// three characters.
std::string RootNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return path.substr(slash + 1, path.size() - slash - 1 - 3);
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One integer from a statement text; rc reports failure.
int64_t QueryInt(sqlite3* db, const char* sql, int& rc)
{
    sqlite3_stmt* s = nullptr;
    // A statement that yields no row gives 0 with rc SQLITE_OK. If preparing fails, s stays null,
    // which sqlite3_finalize accepts.
    rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    int64_t v = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            v = sqlite3_column_int64(s, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    return v;
}

} // namespace

// Opens or creates the database at path and fills in store only on success. On a vacant file that
// may be written it makes the tables, bringing in an earlier text hive. If the file may only be
// read, it returns success with fresh set and no connection, and the caller must use the empty
// database.
LONG StoreAccess::Open(Store& store, const std::string& path, bool readWrite, bool& fresh)
{
    fresh = false;
    // Only a regular file (or none) goes to SQLite: its open would wait on a pipe and read a device.
    platform::file::ReadRefusal refusal;
    // The probing descriptor is closed before SQLite opens the file: closing any descriptor of a
    // file drops the POSIX locks the process holds on it.
    if (const int fd = platform::file::OpenForReading(path, &refusal); fd >= 0) {
        ::close(fd);
    } else if (!refusal.standing.empty()) {
        Report(path, platform::file::RefusalCause(refusal));
        return ERROR_BADDB;
    }
    sqlite3* db = nullptr;
    // SQLite's own mutex can be left out because StoreAccess::lock already lets only one thread at
    // a time use a connection.
    int flags = (readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle, which has to be closed.
        sqlite3_close_v2(db);
        return readWrite ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Room for a root of some 100,000 values, so that reads stay in memory as a key grows; the
    // pages are taken only as the database has them.
    Exec(db, "PRAGMA cache_size=-16384");
    // The cause arrives as a string of its own, since the text from sqlite3_errmsg belongs to the
    // connection closed here. Only ERROR_BADDB is reported; other failures may pass and just
    // return their status.
    auto fail = [&](LONG status, const std::string& why) {
        if (status == ERROR_BADDB) Report(path, why);
        sqlite3_close_v2(db);
        return status;
    };
    // SQLite reads the file lazily, so a file that is no database at all shows up at this first
    // query and not at the open.
    int64_t appId = QueryInt(db, "PRAGMA application_id", rc);
    if (rc != SQLITE_OK) return fail(MapError(rc, false), sqlite3_errmsg(db));
    int64_t tables = QueryInt(db, "SELECT count(*) FROM sqlite_schema", rc);
    if (rc != SQLITE_OK) return fail(MapError(rc, false), sqlite3_errmsg(db));
    // Both must be zero for the file to count as vacant. A database of another program with tables
    // but no application id goes on to the check below and is refused unchanged.
    if (appId == 0 && tables == 0) {
        if (!readWrite) {
            sqlite3_close_v2(db);
            fresh = true; // an empty file reads as an empty root
            return ERROR_SUCCESS;
        }
        // The switch to WAL has to come before BEGIN, as SQLite does not change to it inside a
        // transaction.
        rc = Exec(db, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return fail(MapError(rc, true), sqlite3_errmsg(db));
        // Another process may have made the tables while this one waited for the lock.
        tables = QueryInt(db, "SELECT count(*) FROM sqlite_schema", rc);
        LONG migrated = ERROR_SUCCESS;
        if (rc == SQLITE_OK && tables == 0) {
            rc = Exec(db, kSchema);
            if (rc == SQLITE_OK) {
                char pragmas[96];
                std::snprintf(pragmas, sizeof pragmas, "PRAGMA application_id=%d; PRAGMA user_version=%d",
                              kApplicationId, kSchemaVersion);
                rc = Exec(db, pragmas);
            }
            // The text hive of earlier versions comes along into the new database, in the same
            // transaction; the text file stays as it was.
            std::string text, unread;
            const bool legacyRead = rc == SQLITE_OK &&
                                    ReadWholeFile(LegacyPath(path), text, kMaxRegTextBytes, "a REGEDIT4 file", &unread);
            // One that stands there but cannot be read is named, and left as it is.
            struct stat standing {};
            const bool legacyStands = errno != ENOENT || ::lstat(LegacyPath(path).c_str(), &standing) == 0;
            if (rc == SQLITE_OK && !legacyRead && legacyStands) {
                // Report prints the path itself and adds its own punctuation, so a leading path
                // and a final full stop are cut from the cause.
                if (unread.rfind(LegacyPath(path) + " ", 0) == 0) unread.erase(0, LegacyPath(path).size() + 1);
                if (!unread.empty() && unread.back() == '.') unread.pop_back();
                Report(LegacyPath(path), unread);
            }
            if (legacyRead) {
                Key root;
                ParseRegText(text, RootNameOf(path), root);
                // The connection is lent to store so that StoreTree can use the ordinary methods
                // inside the open transaction. It is taken back afterwards, with its statements
                // finalized, because the steps below can still fail and close db.
                store.m_db = db;
                migrated = StoreTree(store, kRootKey, 0, root);
                FinalizeStatements(store);
                store.m_db = nullptr;
            }
        }
        if (rc == SQLITE_OK && migrated != ERROR_SUCCESS) {
            // The rollback removes tables and application id again, so the next open finds a
            // vacant file and tries the text hive once more.
            Exec(db, "ROLLBACK");
            return fail(migrated, "its earlier text hive could not be brought in");
        }
        if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
        if (rc != SQLITE_OK) {
            Exec(db, "ROLLBACK");
            return fail(MapError(rc, true), sqlite3_errmsg(db));
        }
        // The id read before was 0; the one checked below must be what this process or another has
        // written since.
        appId = QueryInt(db, "PRAGMA application_id", rc);
    }
    if (appId != kApplicationId) return fail(ERROR_BADDB, "not a registry database");
    int64_t version = QueryInt(db, "PRAGMA user_version", rc);
    if (rc != SQLITE_OK || version != kSchemaVersion)
        return fail(ERROR_BADDB, "registry database of another version " + std::to_string(version));
    // WAL mode is kept in the file, but synchronous belongs to the connection and must be set at
    // each open. With WAL, NORMAL may lose the latest commits in a power failure without damaging
    // the database.
    if (readWrite) {
        rc = Exec(db, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA synchronous=NORMAL");
        if (rc != SQLITE_OK) return fail(MapError(rc, true), sqlite3_errmsg(db));
    }
    store.m_db = db;
    store.m_path = path;
    store.m_connection = nextConnection++;
    return ERROR_SUCCESS;
}

LONG StoreAccess::EnsureEmpty()
{
    if (empty.m_db) return ERROR_SUCCESS;
    sqlite3* db = nullptr;
    // The schema is needed even here: the statements would not prepare without the tables, and a
    // lookup of the root key needs its row.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        Exec(db, kSchema) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return ERROR_OUTOFMEMORY;
    }
    empty.m_db = db;
    empty.m_path = ":memory:";
    empty.m_connection = nextConnection++;
    return ERROR_SUCCESS;
}

const char* RootName(int root) { return root >= 0 && root < kRootCount ? kRootNames[root] : ""; }

// Returns the root number, or -1 for a name that is none of the roots.
int RootIndex(std::string_view name)
{
    for (int i = 0; i < kRootCount; ++i)
        if (EqualNoCase(name, kRootNames[i])) return i;
    return -1;
}

std::string StorePath(int root) { return RegistryFolder() + "/" + RootName(root) + ".db"; }

bool RootWritable(int root) { return PathWritable(StorePath(root)); }

// Runs fn on the store of one root and holds the lock throughout, so fn must not call WithStore
// again: the mutex is not recursive. In a write, a status other than ERROR_SUCCESS from fn undoes
// everything it changed. A read gets no transaction of its own; an fn that needs several reads to
// agree uses Store::Snapshot.
LONG WithStore(int root, bool write, const std::function<LONG(Store&)>& fn)
{
    if (root < 0 || root >= kRootCount) return ERROR_INVALID_HANDLE;
    StoreAccess& access = StoreAccess::Get();
    std::call_once(g_forkHandlers, [] { pthread_atfork(BeforeFork, AfterFork, AfterFork); });
    std::lock_guard guard(access.lock);
    StoreAccess::Root& r = access.roots[root];
    const std::string path = StorePath(root);
    if (r.store.m_db && r.store.m_path != path) StoreAccess::Close(r.store); // another registry folder
    // A file replaced or removed behind this process needs a new connection. Writes look every
    // time; reads through an open connection do not (a path lookup would cost as much as the
    // read), so they keep reading a removed file until this process next writes that root.
    struct stat st {};
    bool present = true;
    if (write || !r.store.m_db) {
        // A link to nothing or a loop of links stands there too: it is refused, not read as empty.
        struct stat link {};
        present = ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &link) == 0;
        // For a dangling link only lstat succeeds and st stays zeroed, so the comparison fails and
        // the old connection is closed.
        if (r.store.m_db && (!present || st.st_dev != r.dev || st.st_ino != r.ino)) StoreAccess::Close(r.store);
    }
    if (write) {
        if (!PathWritable(path)) return ERROR_ACCESS_DENIED;
        if (!present) {
            std::string folder = RegistryFolder();
            if (!MakeFolders(folder)) return ERROR_ACCESS_DENIED;
        }
        if (r.store.m_db && r.readOnly) StoreAccess::Close(r.store);
    }
    Store* store = &r.store;
    if (!r.store.m_db) {
        bool fresh = false;
        LONG status = ERROR_SUCCESS;
        // A root kept as text by an earlier version is brought into a database at its first use.
        struct stat legacy {};
        // The order of the conditions matters: the folders are made only once a text hive has been
        // found and the path proves writable.
        bool migrate = !present && !write &&
                       (::stat(LegacyPath(path).c_str(), &legacy) == 0 || ::lstat(LegacyPath(path).c_str(), &legacy) == 0) &&
                       PathWritable(path) &&
                       MakeFolders(RegistryFolder());
        if (present || write || migrate) {
            // A read also opens for writing where it can, so that Open may make the tables and a
            // later write can keep the connection.
            bool readWrite = write || PathWritable(path);
            status = access.Open(r.store, path, readWrite, fresh);
            if (status == ERROR_SUCCESS && !fresh) {
                r.readOnly = !readWrite;
                if (::stat(path.c_str(), &st) == 0) {
                    r.dev = st.st_dev;
                    r.ino = st.st_ino;
                }
            }
        } else {
            fresh = true;
        }
        if (status != ERROR_SUCCESS) return status;
        // r.store stays closed in this case, so the next call looks at the file again and notices
        // content that has appeared.
        if (fresh) {
            if ((status = access.EnsureEmpty()) != ERROR_SUCCESS) return status;
            store = &access.empty;
        }
    }

    access.writing = write;
    LONG status;
    if (write) {
        // Taking the write lock before fn runs means the wait for another writer happens here, not
        // halfway through the changes.
        sqlite3_stmt* begin = store->Prepare(Store::kBegin);
        int rc = begin ? sqlite3_step(begin) : SQLITE_ERROR;
        if (begin) sqlite3_reset(begin);
        if (rc != SQLITE_DONE) {
            status = store->Fail(rc);
        } else {
            status = fn(*store);
            sqlite3_stmt* end = store->Prepare(status == ERROR_SUCCESS ? Store::kCommit : Store::kRollback);
            rc = end ? sqlite3_step(end) : SQLITE_ERROR;
            if (end) sqlite3_reset(end);
            if (rc != SQLITE_DONE) {
                LONG failed = store->Fail(rc);
                // A failed COMMIT can leave the transaction open. Without this rollback the next
                // BEGIN on the connection would fail.
                if (sqlite3_get_autocommit(store->m_db) == 0) Exec(store->m_db, "ROLLBACK");
                // An error from fn takes precedence over one from ending the transaction.
                if (status == ERROR_SUCCESS) status = failed;
            }
        }
    } else {
        status = fn(*store);
    }
    // Closing waits until here because Fail can run inside fn, while statements of this connection
    // are still in use.
    if (r.broken) {
        StoreAccess::Close(r.store);
        r.broken = false;
    }
    return status;
}

// ---- Store ----

// Writes key's values and subkeys below id; the walk keeps its own stack, as a text may nest
// keys as deep as the store allows.
LONG StoreTree(Store& store, KeyId id, int depth, const Key& key)
{
    struct Step {
        KeyId id;
        int depth;
        const Key* key;
    };
    std::vector<Step> pending{{id, depth, &key}};
    while (!pending.empty()) {
        // Copied out before the pop, as the push_back below may also move the vector's storage.
        Step step = pending.back();
        pending.pop_back();
        for (const auto& v : step.key->values)
            if (LONG s = store.SetValue(step.id, v.name, v.type, v.data); s != ERROR_SUCCESS) return s;
        for (const auto& [name, sub] : step.key->subkeys) {
            KeyId child = 0;
            LONG s = store.FindKey(step.id, sub->name, child);
            if (s == ERROR_FILE_NOT_FOUND) s = store.AddKey(step.id, sub->name, step.depth + 1, child);
            if (s != ERROR_SUCCESS) return s;
            pending.push_back({child, step.depth + 1, sub.get()});
        }
    }
    return ERROR_SUCCESS;
}


// Compiles a statement at its first use and keeps it until the connection closes. Returns null on
// failure, with the cause in sqlite3_errcode(m_db). Callers must leave the statement reset, since
// SQLite refuses to bind to one that is still running.
sqlite3_stmt* Store::Prepare(Statement which)
{
    static_assert(std::size(kSql) == kStatementCount && kStatementCount <= sizeof m_statements / sizeof m_statements[0]);
    sqlite3_stmt*& s = m_statements[which];
    if (!s && sqlite3_prepare_v3(m_db, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    return s;
}

// Turns an SQLite result into a registry error. Damage is also reported and the root marked
// broken, which makes WithStore close the connection so that the next call opens the file anew.
LONG Store::Fail(int rc)
{
    StoreAccess& access = StoreAccess::Get();
    LONG status = MapError(rc, access.writing);
    if (status == ERROR_BADDB && this != &access.empty) {
        access.Report(m_path, sqlite3_errstr(rc));
        for (auto& r : access.roots)
            if (&r.store == this) r.broken = true;
    }
    return status;
}

// Runs a bound statement that returns no rows, then resets it and clears its bindings. A null
// statement is accepted and reported as the failure to prepare it, so s must come from the latest
// Prepare.
LONG Store::RunChange(sqlite3_stmt* s)
{
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

// data_version moves only when another connection commits, and total_changes only with this
// connection's own changes, so it takes both to notice every change. The connection number covers
// a reopened database, where both counters start over.
ChangeStamp Store::Stamp()
{
    ChangeStamp stamp;
    stamp.connection = m_connection;
    stamp.ownChanges = sqlite3_total_changes64(m_db);
    if (sqlite3_stmt* s = Prepare(kDataVersion)) {
        Reset reset{s};
        if (sqlite3_step(s) == SQLITE_ROW) stamp.dataVersion = sqlite3_column_int64(s, 0);
    }
    return stamp;
}

// Looks for a direct child by name, ignoring ASCII case. id is written only when the key is found,
// and storedName receives the spelling kept in the database.
LONG Store::FindKey(KeyId parent, std::string_view name, KeyId& id, std::string* storedName)
{
    sqlite3_stmt* s = Prepare(kFindKey);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, parent);
    BindText(s, 2, name);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(s, 0);
        if (storedName) storedName->assign(ColumnText(s, 1));
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

// Runs fn inside one read transaction, so all its reads see the same state even if another process
// commits in between. Within a write call a transaction is already open, and SQLite does not nest
// them, so fn runs directly.
LONG Store::Snapshot(const std::function<LONG()>& fn)
{
    if (sqlite3_get_autocommit(m_db) == 0) return fn(); // already inside the call's transaction
    sqlite3_stmt* begin = Prepare(kBeginRead);
    if (!begin) return Fail(sqlite3_errcode(m_db));
    if (LONG status = RunChange(begin); status != ERROR_SUCCESS) return status;
    LONG status = fn();
    sqlite3_stmt* commit = Prepare(kCommit);
    LONG ended = commit ? RunChange(commit) : Fail(sqlite3_errcode(m_db));
    // If the commit failed, the read transaction would stay open and hold its old state for later
    // calls.
    if (sqlite3_get_autocommit(m_db) == 0) Exec(m_db, "ROLLBACK");
    return status != ERROR_SUCCESS ? status : ended;
}

LONG Store::KeyDepth(KeyId key, int& depth)
{
    sqlite3_stmt* s = Prepare(kKeyDepth);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        depth = sqlite3_column_int(s, 0);
        return ERROR_SUCCESS;
    }
    // The caller has this id from an earlier lookup, so no row means the key has been deleted
    // since.
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
}

// The caller looks for the name first, as StoreTree does: a duplicate breaks the unique index and
// comes back as ERROR_CANTWRITE. The depth is stored as given, so it must be the parent's plus
// one.
LONG Store::AddKey(KeyId parent, std::string_view name, int depth, KeyId& id)
{
    sqlite3_stmt* s = Prepare(kAddKey);
    if (!s) return Fail(sqlite3_errcode(m_db));
    sqlite3_bind_int64(s, 1, parent);
    BindText(s, 2, name);
    sqlite3_bind_int(s, 3, depth);
    LONG status = RunChange(s);
    if (status == ERROR_SUCCESS) id = sqlite3_last_insert_rowid(m_db);
    return status;
}

LONG Store::HasSubkeys(KeyId key, bool& any)
{
    sqlite3_stmt* s = Prepare(kHasSubkeys);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc);
    any = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

// Removes one key and its values. Subkeys are not looked at and would keep a parent id that no
// longer exists, so the key must have none; HasSubkeys tells.
LONG Store::DeleteKey(KeyId key)
{
    for (Statement which : {kDeleteKeyValues, kDeleteKeyRow}) {
        sqlite3_stmt* s = Prepare(which);
        if (!s) return Fail(sqlite3_errcode(m_db));
        sqlite3_bind_int64(s, 1, key);
        if (LONG status = RunChange(s); status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

// Values go first, because finding them walks the key rows that the second statement deletes. With
// keepKey the key's own row stays, but its values are deleted all the same.
LONG Store::DeleteTree(KeyId key, bool keepKey)
{
    for (Statement which : {kDeleteTreeValues, kDeleteTreeKeys, kDeleteKeyRow}) {
        if (which == kDeleteKeyRow && keepKey) break;
        sqlite3_stmt* s = Prepare(which);
        if (!s) return Fail(sqlite3_errcode(m_db));
        sqlite3_bind_int64(s, 1, key);
        if (LONG status = RunChange(s); status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

LONG Store::GetValue(KeyId key, std::string_view name, const ValueFn& fn)
{
    sqlite3_stmt* s = Prepare(kGetValue);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, name);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        // The views passed to fn end with the reset on return, so fn must copy what it keeps.
        fn(ColumnText(s, 0), static_cast<DWORD>(sqlite3_column_int64(s, 1)), ColumnBlob(s, 2));
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

LONG Store::SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data)
{
    sqlite3_stmt* s = Prepare(kSetValue);
    if (!s) return Fail(sqlite3_errcode(m_db));
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, name);
    sqlite3_bind_int64(s, 3, type);
    BindBlob(s, 4, data);
    return RunChange(s);
}

LONG Store::DeleteValue(KeyId key, std::string_view name)
{
    sqlite3_stmt* s = Prepare(kDeleteValue);
    if (!s) return Fail(sqlite3_errcode(m_db));
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, name);
    LONG status = RunChange(s);
    // Deleting no row is a success to SQLite; the change count reveals that there was no such
    // value.
    if (status == ERROR_SUCCESS && sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
    return status;
}

// Lists values by index. When index follows the one in position and nothing has changed, the
// search goes on from the last id instead of skipping rows: after index 4, index 5 asks for the
// first id above valueId, not OFFSET 5. Nothing checks that position came from the same key or
// from this method, so callers keep one for each listing.
LONG Store::ValueAt(KeyId key, DWORD index, Position& position, const ValueFn& fn)
{
    // Taken before the row is read: if another process commits in between, the recorded stamp is
    // already out of date and the next call goes back to the offset.
    ChangeStamp stamp = Stamp();
    // 0xFFFFFFFF marks a position not used yet. Without that test, adding 1 would wrap to 0 and
    // make index 0 look like a continuation.
    bool next = position.index != 0xFFFFFFFFu && index == position.index + 1 && position.stamp == stamp;
    sqlite3_stmt* s = Prepare(next ? kValueAfter : kValueAtOffset);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, next ? position.valueId : static_cast<int64_t>(index));
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return Fail(rc);
    position.index = index;
    position.valueId = sqlite3_column_int64(s, 0);
    position.stamp = stamp;
    fn(ColumnText(s, 1), static_cast<DWORD>(sqlite3_column_int64(s, 2)), ColumnBlob(s, 3));
    return ERROR_SUCCESS;
}

// Works as ValueAt does, but subkeys are listed by name, so it goes on from the last name instead
// of an id.
LONG Store::SubkeyAt(KeyId key, DWORD index, Position& position, std::string& name)
{
    ChangeStamp stamp = Stamp();
    bool next = position.index != 0xFFFFFFFFu && index == position.index + 1 && position.stamp == stamp;
    sqlite3_stmt* s = Prepare(next ? kSubkeyAfter : kSubkeyAtOffset);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    // The second parameter is a name in one statement and a row count in the other.
    if (next)
        BindText(s, 2, position.keyName);
    else
        sqlite3_bind_int64(s, 2, index);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return Fail(rc);
    name.assign(ColumnText(s, 0));
    position.index = index;
    position.keyName = name;
    position.stamp = stamp;
    return ERROR_SUCCESS;
}

LONG Store::KeyInfo(KeyId key, Info& info)
{
    for (Statement which : {kValueInfo, kSubkeyInfo}) {
        sqlite3_stmt* s = Prepare(which);
        if (!s) return Fail(sqlite3_errcode(m_db));
        Reset reset{s};
        sqlite3_bind_int64(s, 1, key);
        int rc = sqlite3_step(s);
        // A count without GROUP BY gives exactly one row even for a key with no values or subkeys,
        // with the maxima set to 0 by coalesce, so no row at all is a failure.
        if (rc != SQLITE_ROW) return Fail(rc);
        if (which == kValueInfo) {
            info.values = static_cast<DWORD>(sqlite3_column_int64(s, 0));
            info.maxValueName = static_cast<DWORD>(sqlite3_column_int64(s, 1));
            info.maxValueData = static_cast<DWORD>(sqlite3_column_int64(s, 2));
        } else {
            info.subkeys = static_cast<DWORD>(sqlite3_column_int64(s, 0));
            info.maxSubkeyName = static_cast<DWORD>(sqlite3_column_int64(s, 1));
        }
    }
    return ERROR_SUCCESS;
}

// fn runs while the cached statement is being stepped, so it must not call EachValue on the same
// store: that would reset this listing.
LONG Store::EachValue(KeyId key, const ValueFn& fn)
{
    sqlite3_stmt* s = Prepare(kEachValue);
    if (!s) return Fail(sqlite3_errcode(m_db));
    Reset reset{s};
    sqlite3_bind_int64(s, 1, key);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        fn(ColumnText(s, 0), static_cast<DWORD>(sqlite3_column_int64(s, 1)), ColumnBlob(s, 2));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

LONG Store::EachSubkey(KeyId key, const std::function<LONG(KeyId id, std::string_view name)>& fn)
{
    // Read the names first: fn may run statements of its own (a walk down the tree).
    std::vector<std::pair<KeyId, std::string>> subkeys;
    {
        // The inner block ends the scope of Reset before fn is called. A walk down the tree comes
        // back here for the child and uses the same cached statement, which must be free by then.
        sqlite3_stmt* s = Prepare(kEachSubkey);
        if (!s) return Fail(sqlite3_errcode(m_db));
        Reset reset{s};
        sqlite3_bind_int64(s, 1, key);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            subkeys.emplace_back(sqlite3_column_int64(s, 0), std::string(ColumnText(s, 1)));
        if (rc != SQLITE_DONE) return Fail(rc);
    }
    for (const auto& [id, name] : subkeys)
        if (LONG status = fn(id, name); status != ERROR_SUCCESS) return status;
    return ERROR_SUCCESS;
}

// Copies the write-ahead log into the database file, waiting for other users up to the busy
// timeout. SQLite refuses this while the connection has a transaction open, so it belongs in a
// read call and outside Snapshot.
LONG Store::Checkpoint()
{
    if (this == &StoreAccess::Get().empty) return ERROR_SUCCESS;
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc);
}

} // namespace platform::registry::detail
