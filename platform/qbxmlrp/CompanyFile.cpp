/*
 * Keeps a company's lists, transactions, settings, grants and request journal in one SQLite
 * database. Create makes and fills a new file and Open accepts only one that carries the
 * application id; the other methods then take a cached statement through Use, bind it, step it and
 * leave it reset at the end of the scope. A long transaction body or journal text is split: its
 * head stays in the main row and the rest goes to numbered pieces in a side table, which FindTxns
 * and JournalRows join again. Ids and transaction numbers come from the counters table, and SQLite
 * failures met in stepping, preparing or running SQL surface as StoreError.
 */
#include "platform/qbxmlrp/CompanyFile.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <sys/stat.h>
#include <utility>

namespace platform::qbxmlrp {

// A statement of the file's cache, bound afresh for one use and reset when the use ends. Texts are
// bound without a copy: each must outlive the use (a temporary cannot be bound).
class Statement {
public:
    // Borrows the statement: CompanyFile's cache owns it and finalizes it, so a Statement must not
    // outlive its CompanyFile.
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement()
    {
        // The reset ends a read that was left before its last row, and clearing the bindings drops
        // pointers to texts that may be gone before the cached statement is used again.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Ready for another use with every parameter bound anew.
    void Again()
    {
        // Old bindings are kept here, so a parameter that is not bound again would still point at
        // the text of the previous round.
        sqlite3_reset(m_stmt);
        m_index = 0;
    }
    Statement& Bind(const std::string& text)
    {
        // SQLite counts parameters from 1, hence the increment first. Bind calls must therefore
        // follow the order of the parameters in the SQL.
        sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    // Deleted because a temporary string would be destroyed before Step reads it through the
    // uncopied pointer.
    Statement& Bind(std::string&&) = delete;
    Statement& Bind(std::string_view text)
    {
        // A view with a null pointer would bind NULL, which the NOT NULL columns refuse. A view
        // cut from a std::string has a pointer even when it is empty, so it binds an empty text.
        sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& Bind(const char* text)
    {
        sqlite3_bind_text(m_stmt, ++m_index, text, -1, SQLITE_STATIC);
        return *this;
    }
    Statement& Bind(int64_t value)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, value);
        return *this;
    }
    // True while a row is there.
    bool Step()
    {
        // Inserts and updates take effect here and not in Bind. A broken constraint, a lock that
        // outlasts the busy timeout or a full disk gives neither ROW nor DONE and so throws.
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    std::string Text(int column) const
    {
        // The text is fetched before its byte count, as SQLite may convert the value on the first
        // call and the count must describe the converted text. NULL becomes an empty string.
        const unsigned char* text = sqlite3_column_text(m_stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }
    int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    // The text of a column, valid until the next step.
    std::string_view View(int column) const
    {
        const unsigned char* text = sqlite3_column_text(m_stmt, column);
        return text ? std::string_view(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string_view();
    }

private:
    [[noreturn]] void Fail() { throw StoreError(std::string("company file: ") + sqlite3_errmsg(m_db)); }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    int m_index = 0;
};


namespace {

// "TQRP": the application id that marks our company files.
constexpr int32_t kApplicationId = 0x54515250;

// Every commit is on disk before the answer leaves: with the write-ahead log that is one flush of
// the log a commit (checkpoints flush the file now and then).
constexpr const char* kDurability = "PRAGMA synchronous = FULL";

// Makes the missing folders above path, each 0700.
void MakePrivateFolders(const std::string& path)
{
    // Only the text before each slash is made, so the file name itself is left out: "/a/b/file"
    // gives "/a" and "/a/b". The search starts at 1 to pass over the root slash.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        struct stat st{};
        // A folder that is already there keeps its mode; only those made here become private.
        if (::stat(folder.c_str(), &st) == 0) continue;
        // EEXIST means that the folder appeared after the stat, which is as good as having made
        // it.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError("company file: cannot make " + folder + ": " + std::strerror(errno));
        ::chmod(folder.c_str(), 0700);
    }
}

// Within a space a full name is unique without regard to ASCII case, so a lookup by name finds one
// row at most, while list_id is unique across all spaces. Both counters start at 1, and Bump
// relies on their rows being there. txn_lines holds line numbers only, and readers count them.
const char* const kSchema = R"sql(
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE lists(id INTEGER PRIMARY KEY, space TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL,
                   full_name TEXT NOT NULL, list_id TEXT NOT NULL UNIQUE, sublevel INTEGER NOT NULL,
                   body TEXT NOT NULL, UNIQUE(space, full_name COLLATE NOCASE));
CREATE TABLE txns(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, txn_id TEXT NOT NULL UNIQUE,
                  ref_number TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE txn_lines(txn INTEGER NOT NULL REFERENCES txns(id), line INTEGER NOT NULL, PRIMARY KEY(txn, line));
CREATE TABLE grants(app_id TEXT PRIMARY KEY, app_name TEXT NOT NULL);
CREATE TABLE journal(id INTEGER PRIMARY KEY, at TEXT NOT NULL, ticket TEXT NOT NULL, request TEXT NOT NULL,
                     response TEXT NOT NULL, status INTEGER NOT NULL);
INSERT INTO settings VALUES('salestax', 'on'), ('estimates', 'on');
INSERT INTO counters VALUES('id', 1), ('txn', 1);
)sql";

// The pieces of transaction bodies past what a txns row keeps (parts counted from 1). Files made
// before it have none until a body needs it.
const char* const kTxnPartsSchema = R"sql(
CREATE TABLE IF NOT EXISTS txn_parts(txn INTEGER NOT NULL REFERENCES txns(id), part INTEGER NOT NULL,
                                     body TEXT NOT NULL, PRIMARY KEY(txn, part));
)sql";

// The pieces of journalled texts past what a journal row keeps (field 0: the request, 1: the
// answer; parts counted from 1). Files made before it have none until a text needs it.
const char* const kJournalPartsSchema = R"sql(
CREATE TABLE IF NOT EXISTS journal_parts(journal INTEGER NOT NULL REFERENCES journal(id), field INTEGER NOT NULL,
                                         part INTEGER NOT NULL, text TEXT NOT NULL,
                                         PRIMARY KEY(journal, field, part));
)sql";

// The column numbers follow the SELECT in LIST_COLUMNS, so the two must change together. Texts are
// copied, so the record stays valid after the statement is reset.
ListRecord ReadList(const Statement& s)
{
    ListRecord r;
    r.id = s.Int(0);
    std::string space = s.Text(1);
    for (Space candidate : {Space::Account, Space::Item, Space::Customer, Space::Terms, Space::SalesTaxCode})
        if (space == SpaceName(candidate)) r.space = candidate;
    r.kind = s.Text(2);
    r.name = s.Text(3);
    r.fullName = s.Text(4);
    r.listId = s.Text(5);
    r.sublevel = static_cast<int>(s.Int(6));
    r.body = s.Text(7);
    return r;
}

// One shared column list for the three queries keeps them all in the order ReadList expects.
#define LIST_COLUMNS "SELECT id, space, kind, name, full_name, list_id, sublevel, body FROM lists "
// NOCASE matches the collation of the table's UNIQUE constraint. It folds ASCII letters only.
constexpr const char* kFindListSql = LIST_COLUMNS "WHERE space = ? AND full_name = ? COLLATE NOCASE";
constexpr const char* kFindListByIdSql = LIST_COLUMNS "WHERE space = ? AND list_id = ?";
constexpr const char* kListsSql = LIST_COLUMNS "WHERE space = ? ORDER BY id";
#undef LIST_COLUMNS

} // namespace

// These texts are stored in lists.space and compared in queries, so changing one would hide the
// rows of existing files.
const char* SpaceName(Space space)
{
    switch (space) {
    case Space::Account: return "account";
    case Space::Item: return "item";
    case Space::Customer: return "customer";
    case Space::Terms: return "terms";
    case Space::SalesTaxCode: return "salestaxcode";
    }
    return "";
}

void CompanyFile::Create(const std::string& path)
{
    struct stat st{};
    // lstat does not follow links, so even a link that points nowhere counts as an existing file.
    if (::lstat(path.c_str(), &st) == 0) throw StoreError("company file: " + path + " already exists");
    // The file and any folder made for it are its owner's alone, whatever the umask: the
    // journal files the store makes beside it take the file's mode.
    MakePrivateFolders(path);
    // O_EXCL makes the open fail if the path was taken after the lstat, so an existing file is
    // never taken over.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError("company file: cannot create " + path + ": " + std::strerror(errno));
    // The umask may have removed bits from the mode given to open; fchmod sets it exactly.
    bool privateMode = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    sqlite3* db = nullptr;
    if (!privateMode ||
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        std::string message = !privateMode ? std::strerror(errno) : db ? sqlite3_errmsg(db) : "out of memory";
        // SQLite can hand out a connection even when opening fails, so it is closed here too,
        // after its message has been copied. Closing null does nothing.
        sqlite3_close(db);
        ::unlink(path.c_str());
        throw StoreError("company file: cannot create " + path + ": " + message);
    }
    // The object owns the connection from here on, so an exception below still closes it.
    std::unique_ptr<CompanyFile> file(new CompanyFile(db, path));
    // The journal mode cannot change to WAL inside a transaction, so it is set first. It stays
    // with the file, while the synchronous setting belongs to the connection and is set again in
    // Open.
    file->Exec("PRAGMA journal_mode = WAL");
    file->Exec(kDurability);
    file->Transaction([&] {
        file->Exec(kSchema);
        file->Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        // The lists every company file has from the start.
        for (const char* terms : {"On receipt", "Net 15", "Net 30"}) {
            // NewId draws on the counters table, so the schema has to be in place before the first
            // list is built.
            ListRecord r{0, Space::Terms, "StandardTerms", terms, terms, file->NewId(), 0, {}};
            file->AddList(r);
        }
        // The receivables account every company has, which invoices post to.
        const std::string receivables = "Accounts Receivable", id = file->NewId();
        char now[32];
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%S", &tm);
        // The id is taken once and used both for the row and inside the body, so the two agree.
        ListRecord ar{0, Space::Account, "Account", receivables, receivables, id, 0,
                      "<ListID>" + id + "</ListID><TimeCreated>" + now + "</TimeCreated><TimeModified>" + now +
                          "</TimeModified><EditSequence>" + std::to_string(t) + "</EditSequence><Name>" +
                          receivables + "</Name><FullName>" + receivables +
                          "</FullName><IsActive>true</IsActive><Sublevel>0</Sublevel>"
                          "<AccountType>AccountsReceivable</AccountType><Balance>0.00</Balance>"
                          "<TotalBalance>0.00</TotalBalance>"};
        file->AddList(ar);
        for (const char* code : {"Tax", "Non"}) {
            ListRecord r{0, Space::SalesTaxCode, "SalesTaxCode", code, code, file->NewId(), 0, {}};
            file->AddList(r);
        }
    });
}

std::unique_ptr<CompanyFile> CompanyFile::Open(const std::string& path)
{
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a name that is no company file must not become one.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // The reason as the system gives it where it has one (no such file, a folder, no right).
        struct stat st{};
        // stat follows links but the open above does not, so a link to an ordinary file falls
        // through to SQLite's own message.
        std::string reason = ::stat(path.c_str(), &st) != 0 ? std::strerror(errno)
                             : S_ISDIR(st.st_mode)         ? std::string("it is a folder")
                             : db                          ? std::string(sqlite3_errmsg(db))
                                                           : std::string("out of memory");
        // Closed only after the reason has been copied, as the message text belongs to the
        // connection.
        sqlite3_close(db);
        throw StoreError("company file: cannot open " + path + ": " + reason);
    }
    std::unique_ptr<CompanyFile> file(new CompanyFile(db, path));
    // Set before the first read, so that a lock held by another connection is waited for up to
    // five seconds instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    int64_t id = 0;
    sqlite3_stmt* stmt = nullptr;
    // SQLite reads the file only when first asked for something, so a damaged or foreign file
    // shows up here and not at the open. Without a row the id stays 0 and is refused below.
    int read = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
    if (read == SQLITE_OK) read = sqlite3_step(stmt);
    if (read == SQLITE_ROW) id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    // A file that could not be read because its disk is full is no foreign file: say which.
    if (read != SQLITE_ROW) {
        // The disk is looked up through the folder: "/a/b" asks about "/a/" and a bare name asks
        // about the current folder.
        const size_t slash = path.rfind('/');
        struct statvfs disk {};
        // The low byte is the primary error code, so the extended variants of a full disk match as
        // well.
        const bool full = (sqlite3_errcode(db) & 0xFF) == SQLITE_FULL ||
                          (::statvfs(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), &disk) == 0 &&
                           disk.f_bavail == 0);
        if (full) throw DiskFullError("company file: " + path + " cannot be read: the disk that holds it is full");
    }
    if (id != kApplicationId) throw StoreError("company file: " + path + " is not a company file");
    file->Exec(kDurability);
    return file;
}

CompanyFile::~CompanyFile()
{
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // some and would leave it open.
    for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

// The same SQL text gives the same underlying statement, so two live Statements on one text would
// reset and rebind each other. Uses of different texts can overlap.
Statement CompanyFile::Use(const char* sql) { return Statement(m_db, Prepared(sql)); }

// Preparing fails when a table is missing, so code that writes pieces creates their table before
// calling Use. Only a successfully prepared statement enters the cache, so a failed one can be
// tried again later.
sqlite3_stmt* CompanyFile::Prepared(const char* sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw StoreError(std::string("company file: ") + sqlite3_errmsg(m_db));
    m_statements.emplace(sql, stmt);
    return stmt;
}

// Runs SQL that has no results to read and may hold several statements, such as the schema.
void CompanyFile::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, since SQLite allocated the message. It can be null, for example
        // when memory ran out.
        std::string text = message ? message : "failed";
        sqlite3_free(message);
        throw StoreError("company file: " + text);
    }
}

bool CompanyFile::SettingOn(const std::string& name)
{
    Statement s = Use("SELECT value FROM settings WHERE name = ?");
    s.Bind(name);
    // A setting with no row counts as off.
    return s.Step() && s.Text(0) == "on";
}

void CompanyFile::SetSetting(const std::string& name, bool on)
{
    // The name is the primary key, so setting it again replaces the row.
    Statement s = Use("INSERT OR REPLACE INTO settings(name, value) VALUES(?, ?)");
    s.Bind(name).Bind(on ? "on" : "off");
    s.Step();
}

void CompanyFile::Grant(const std::string& appId, const std::string& appName)
{
    // Granting an id again replaces the stored application name.
    Statement s = Use("INSERT OR REPLACE INTO grants(app_id, app_name) VALUES(?, ?)");
    s.Bind(appId).Bind(appName);
    s.Step();
}

bool CompanyFile::Granted(const std::string& appId)
{
    Statement s = Use("SELECT 1 FROM grants WHERE app_id = ?");
    s.Bind(appId);
    return s.Step();
}

std::optional<ListRecord> CompanyFile::FindList(Space space, const std::string& fullName)
{
    Statement s = Use(kFindListSql);
    s.Bind(SpaceName(space)).Bind(fullName);
    if (!s.Step()) return std::nullopt;
    // The record is built before the Statement's destructor resets the row it is read from.
    return ReadList(s);
}

std::optional<ListRecord> CompanyFile::FindListById(Space space, const std::string& listId)
{
    Statement s = Use(kFindListByIdSql);
    s.Bind(SpaceName(space)).Bind(listId);
    if (!s.Step()) return std::nullopt;
    return ReadList(s);
}

// Fetches only the id and the name, which spares copying the body when a caller has no use for it.
std::optional<CompanyFile::ListNames> CompanyFile::FindListNames(Space space, const std::string& fullName)
{
    Statement s = Use("SELECT list_id, full_name FROM lists WHERE space = ? AND full_name = ? COLLATE NOCASE");
    s.Bind(SpaceName(space)).Bind(fullName);
    if (!s.Step()) return std::nullopt;
    // The name is given as stored, which may differ in case from the one asked for.
    return ListNames{s.Text(0), s.Text(1)};
}

std::optional<CompanyFile::ListNames> CompanyFile::FindListNamesById(Space space, const std::string& listId)
{
    Statement s = Use("SELECT list_id, full_name FROM lists WHERE space = ? AND list_id = ?");
    s.Bind(SpaceName(space)).Bind(listId);
    if (!s.Step()) return std::nullopt;
    return ListNames{s.Text(0), s.Text(1)};
}

int64_t CompanyFile::CountLists(Space space, int64_t limit)
{
    // The inner LIMIT stops the scan early: with 10000 rows and a limit of 501 the answer is 501
    // after 501 rows. A negative limit counts everything, by SQLite's rule.
    Statement s = Use("SELECT count(*) FROM (SELECT 1 FROM lists WHERE space = ? LIMIT ?)");
    s.Bind(SpaceName(space)).Bind(limit);
    return s.Step() ? s.Int(0) : 0;
}

// The views passed to the callback last only for that call, so it must copy what it keeps. The
// callback must not call this method again on the same file, as both would step the same cached
// statement. The query asks for no order.
void CompanyFile::ForEachListName(Space space,
                                  const std::function<void(std::string_view listId, std::string_view fullName)>& each)
{
    Statement s = Use("SELECT list_id, full_name FROM lists WHERE space = ?");
    s.Bind(SpaceName(space));
    while (s.Step()) each(s.View(0), s.View(1));
}

// Names that NOCASE holds equal get equal keys, so names can be compared in memory as the database
// compares them. Only ASCII letters are folded. NOCASE stops comparing characters at a zero byte
// but still compares lengths, so the rest is blanked and the length kept: "Ab\0X" and "aB\0y" both
// give "ab\0\0".
std::string CompanyFile::NameKey(std::string_view fullName)
{
    std::string key(fullName);
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == '\0') {
            std::fill(key.begin() + static_cast<std::ptrdiff_t>(i), key.end(), '\0');
            break;
        }
    }
    return key;
}

// Writes the new row id back into r. A full name already used in the space, in any ASCII case, or
// a repeated list id breaks a UNIQUE constraint and throws.
void CompanyFile::AddList(ListRecord& r)
{
    Statement s = Use("INSERT INTO lists(space, kind, name, full_name, list_id, sublevel, body) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.Bind(SpaceName(r.space)).Bind(r.kind).Bind(r.name).Bind(r.fullName).Bind(r.listId);
    s.Bind(static_cast<int64_t>(r.sublevel)).Bind(r.body);
    s.Step();
    // The connection remembers only its latest insert, so this is read before any other insert.
    r.id = sqlite3_last_insert_rowid(m_db);
}

std::vector<ListRecord> CompanyFile::Lists(Space space)
{
    Statement s = Use(kListsSql);
    s.Bind(SpaceName(space));
    std::vector<ListRecord> out;
    while (s.Step()) out.push_back(ReadList(s));
    return out;
}

// Side tables exist only once a long text needed them, and preparing a query on a missing table
// would throw, so readers ask first.
bool CompanyFile::HasTable(const char* name)
{
    Statement s = Use("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.Bind(name);
    return s.Step();
}

std::vector<TxnRecord> CompanyFile::FindTxns(const std::string& kind, const std::string& refNumber)
{
    // The line count is not stored but counted from txn_lines. It is column 5 yet comes before the
    // body, column 4, in the record built below. Several transactions may share a reference
    // number, and they come in the order of their ids.
    Statement s = Use("SELECT id, kind, txn_id, ref_number, body, (SELECT count(*) FROM txn_lines WHERE txn = "
                      "txns.id) FROM txns WHERE kind = ? AND ref_number = ? ORDER BY id");
    s.Bind(kind).Bind(refNumber);
    std::vector<TxnRecord> out;
    while (s.Step())
        out.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), static_cast<int>(s.Int(5)), s.Text(4)});
    // The rest of a body longer than a row keeps.
    if (out.empty() || !HasTable("txn_parts")) return out;
    Statement parts = Use("SELECT body FROM txn_parts WHERE txn = ? ORDER BY part");
    for (TxnRecord& r : out) {
        // Each transaction reuses the statement, and its pieces come in part order, so appending
        // them restores the body. A short body has none and stays as read.
        parts.Again();
        parts.Bind(r.id);
        while (parts.Step()) r.body.append(parts.View(0));
    }
    return out;
}

// Opens no unit of its own, so the row, its pieces and its lines are kept together only if the
// caller has one open.
void CompanyFile::AddTxn(TxnRecord& r)
{
    // The row keeps the first kPieceBytes of the body, txn_parts the rest in pieces of that size.
    const std::string_view body(r.body);
    {
        Statement s = Use("INSERT INTO txns(kind, txn_id, ref_number, body) VALUES(?, ?, ?, ?)");
        s.Bind(r.kind).Bind(r.txnId).Bind(r.refNumber).Bind(body.substr(0, kPieceBytes));
        s.Step();
    }
    // Read before the pieces are inserted, because those inserts would replace the remembered row
    // id.
    r.id = sqlite3_last_insert_rowid(m_db);
    if (body.size() > kPieceBytes) {
        Exec(kTxnPartsSchema);
        Statement part = Use("INSERT INTO txn_parts(txn, part, body) VALUES(?, ?, ?)");
        int64_t number = 1;
        // A body of two and a half pieces leaves one in the row, then gives part 1 a whole piece
        // and part 2 the remaining half, as substr stops at the end of the text.
        for (size_t from = kPieceBytes; from < body.size(); from += kPieceBytes, ++number) {
            part.Again();
            part.Bind(r.id).Bind(number).Bind(body.substr(from, kPieceBytes));
            part.Step();
        }
    }
    AddTxnLines(r);
}

void CompanyFile::AddTxnLines(const TxnRecord& r)
{
    Statement s = Use("INSERT INTO txn_lines(txn, line) VALUES(?, ?)");
    // Lines are numbered from 1 up to the count; a count of zero writes none.
    for (int line = 1; line <= r.lineCount; ++line) {
        s.Again();
        s.Bind(r.id).Bind(static_cast<int64_t>(line));
        s.Step();
    }
}

// Takes count values of a counter; returns the first.
int64_t CompanyFile::Bump(const char* counter, int64_t count)
{
    // count is used twice but bound once, hence the numbered parameters. RETURNING sees the value
    // after the update, so subtracting gives the first number taken: from 1 with a count of 3, the
    // table holds 4 and the caller owns 1, 2 and 3.
    Statement s = Use("UPDATE counters SET value = value + ?2 WHERE name = ?1 RETURNING value - ?2");
    s.Bind(counter).Bind(count);
    if (!s.Step()) throw StoreError(std::string("company file: no counter ") + counter);
    return s.Int(0);
}

std::string CompanyFile::NewId() { return IdText(Bump("id")); }

// Reserves count consecutive ids with one update and gives the first; IdText or AppendId turns
// each into text.
int64_t CompanyFile::TakeIds(int64_t count) { return Bump("id", count); }

std::string CompanyFile::IdText(int64_t id)
{
    std::string text;
    AppendId(text, id);
    return text;
}

void CompanyFile::AppendId(std::string& out, int64_t id)
{
    // The id in upper-case hexadecimal above 0x80000000, a dash, the time in seconds.
    char text[48];
    // Id 1 becomes 80000001. At most 16 digits, a dash and 20 characters of time are written,
    // which fits the buffer.
    char* end = std::to_chars(text, text + 24, static_cast<unsigned long long>(0x80000000LL + id), 16).ptr;
    for (char* c = text; c != end; ++c)
        if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
    *end++ = '-';
    // The time makes the text depend on when it is built, so the text for an id must be built once
    // and kept, not made again for a comparison.
    end = std::to_chars(end, text + sizeof text, static_cast<long long>(std::time(nullptr))).ptr;
    out.append(text, end);
}

int64_t CompanyFile::NextTxnNumber() { return Bump("txn"); }

namespace {

// The local time a journal row is written at.
std::string JournalTime()
{
    char at[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%S", &tm);
    return at;
}

} // namespace

void CompanyFile::Journal(const std::string& ticket, const std::string& request, const std::string& response,
                          int32_t status)
{
    const std::string at = JournalTime();
    // The row keeps the first kPieceBytes of the request and of the answer; the rest of a
    // longer one goes to journal_parts in pieces of that size (the table is made when first needed).
    const auto head = [](const std::string& text) {
        return std::string_view(text).substr(0, std::min(text.size(), kPieceBytes));
    };
    // The row and its pieces are kept together or not at all.
    Unit([&] {
        Statement s = Use("INSERT INTO journal(at, ticket, request, response, status) VALUES(?, ?, ?, ?, ?)");
        // Bound texts are not copied: they live until the step.
        s.Bind(at).Bind(ticket).Bind(head(request)).Bind(head(response));
        s.Bind(static_cast<int64_t>(status));
        s.Step();
        // Returns from the lambda only. Short texts need no piece, so their table is not made.
        if (request.size() <= kPieceBytes && response.size() <= kPieceBytes) return;
        // Taken before the first piece is inserted, as that insert would change it.
        const int64_t row = sqlite3_last_insert_rowid(m_db);
        // The table must exist before the next line prepares an insert into it.
        Exec(kJournalPartsSchema);
        Statement part = Use("INSERT INTO journal_parts(journal, field, part, text) VALUES(?, ?, ?, ?)");
        const std::string* texts[2] = {&request, &response};
        for (int64_t field = 0; field < 2; ++field) {
            const std::string& text = *texts[field];
            int64_t number = 1;
            // Starts after the head kept in the row, so a text that fits there gives no round and
            // no piece. Part numbers start at 1 again for the answer.
            for (size_t from = kPieceBytes; from < text.size(); from += kPieceBytes, ++number) {
                part.Again();
                part.Bind(row).Bind(field).Bind(number);
                part.Bind(std::string_view(text).substr(from, kPieceBytes));
                part.Step();
            }
        }
    });
}

namespace {

// The view points into text, which must stay alive until the statement using it has been stepped.
std::string_view PieceHead(const std::string& text)
{
    return std::string_view(text).substr(0, std::min(text.size(), CompanyFile::kPieceBytes));
}

} // namespace

// Writes the request with an empty answer and status 0, and returns the row id for JournalAnswer
// to fill in. A request that is never answered therefore still shows in the journal.
int64_t CompanyFile::JournalRequest(const std::string& ticket, const std::string& request)
{
    const std::string at = JournalTime();
    int64_t row = 0;
    Unit([&] {
        Statement s = Use("INSERT INTO journal(at, ticket, request, response, status) VALUES(?, ?, ?, '', 0)");
        s.Bind(at).Bind(ticket).Bind(PieceHead(request));
        s.Step();
        row = sqlite3_last_insert_rowid(m_db);
        JournalPieces(row, 0, request);
    });
    return row;
}

namespace {

// Reads from next into data until size bytes are read or the text ends; gives the bytes read.
size_t ReadUpTo(const CompanyFile::TextPieces& next, char* data, size_t size)
{
    // A reader may give fewer bytes than asked for without being at its end; only 0 means the end.
    // It must keep giving 0 after that, because the piece loops ask once more after a short last
    // piece.
    size_t at = 0;
    while (at < size) {
        const size_t n = next(data + at, size - at);
        if (n == 0) break;
        at += n;
    }
    return at;
}

// The next piece of a text read in pieces: up to CompanyFile::kPieceBytes, fewer only at its end.
// Most texts are short: they are read into a small buffer first, and the piece is made the size of
// a whole one (and cleared) only for a text that goes on past it.
bool NextPiece(const CompanyFile::TextPieces& next, std::string& piece)
{
    char first[16 * 1024];
    // The resize below relies on this: a whole piece must be larger than the bytes already read,
    // or they would be cut.
    static_assert(sizeof first < CompanyFile::kPieceBytes);
    size_t at = ReadUpTo(next, first, sizeof first);
    piece.assign(first, at);
    // A full buffer means that the text may go on. If it ended exactly there, the second read adds
    // nothing and the resize brings the piece back to its true length.
    if (at == sizeof first) {
        piece.resize(CompanyFile::kPieceBytes);
        at += ReadUpTo(next, piece.data() + at, piece.size() - at);
        piece.resize(at);
    }
    return at > 0;
}

} // namespace

int64_t CompanyFile::JournalRequest(const std::string& ticket, const TextPieces& request)
{
    const std::string at = JournalTime();
    int64_t row = 0;
    std::string piece;
    Unit([&] {
        // The first piece becomes the head in the row, and an empty request leaves it empty.
        NextPiece(request, piece);
        Statement s = Use("INSERT INTO journal(at, ticket, request, response, status) VALUES(?, ?, ?, '', 0)");
        s.Bind(at).Bind(ticket).Bind(std::string_view(piece));
        s.Step();
        row = sqlite3_last_insert_rowid(m_db);
        // The piece still holds the head, whose length tells JournalPieces whether more may
        // follow. It is then reused as the buffer, which is possible because the insert has
        // already been stepped.
        JournalPieces(row, 0, request, piece);
    });
    return row;
}

void CompanyFile::JournalPieces(int64_t row, int64_t field, const TextPieces& next, std::string& piece)
{
    // A piece shorter than the full size means that the text has ended. A head of exactly that
    // size goes on to the loop, which may find nothing and then leaves the table unmade.
    if (piece.size() < kPieceBytes) return;
    int64_t number = 1;
    bool made = false;
    while (NextPiece(next, piece)) {
        if (!made) Exec(kJournalPartsSchema);
        made = true;
        // Made anew in each round, so its bindings are cleared before NextPiece overwrites the
        // buffer they point to.
        Statement part = Use("INSERT INTO journal_parts(journal, field, part, text) VALUES(?, ?, ?, ?)");
        part.Bind(row).Bind(field).Bind(number++).Bind(std::string_view(piece));
        part.Step();
    }
}

// An unknown row with a short answer changes nothing and raises no error. Pieces are inserted and
// not replaced, so a second long answer to the same row breaks the primary key and throws.
void CompanyFile::JournalAnswer(int64_t row, const TextPieces& response, int32_t status)
{
    std::string piece;
    Unit([&] {
        NextPiece(response, piece);
        Statement s = Use("UPDATE journal SET response = ?, status = ? WHERE id = ?");
        s.Bind(std::string_view(piece)).Bind(static_cast<int64_t>(status)).Bind(row);
        s.Step();
        JournalPieces(row, 1, response, piece);
    });
}

// The body in r goes into the row uncut, whatever its length, and rest must continue exactly where
// it stops, since FindTxns simply appends the parts. Like the other form, it relies on the caller
// to keep the rows together.
void CompanyFile::AddTxn(TxnRecord& r, const TextPieces& rest)
{
    // The row keeps the head given whole, txn_parts the rest in pieces as they come.
    {
        Statement s = Use("INSERT INTO txns(kind, txn_id, ref_number, body) VALUES(?, ?, ?, ?)");
        s.Bind(r.kind).Bind(r.txnId).Bind(r.refNumber).Bind(std::string_view(r.body));
        s.Step();
    }
    r.id = sqlite3_last_insert_rowid(m_db);
    std::string piece;
    int64_t number = 1;
    bool made = false;
    while (NextPiece(rest, piece)) {
        if (!made) Exec(kTxnPartsSchema);
        // Set after the first piece, so the table is asked for once at most and not at all when
        // rest is empty.
        made = true;
        Statement part = Use("INSERT INTO txn_parts(txn, part, body) VALUES(?, ?, ?)");
        part.Bind(r.id).Bind(number++).Bind(std::string_view(piece));
        part.Step();
    }
    AddTxnLines(r);
}

// JournalRequest runs first, as its row id is the argument JournalAnswer needs. Both open a Unit
// inside this one, so Unit has to work when nested.
void CompanyFile::Journal(const std::string& ticket, const TextPieces& request, const std::string& response,
                          int32_t status)
{
    // The row and its pieces are kept together or not at all.
    Unit([&] { JournalAnswer(JournalRequest(ticket, request), response, status); });
}

void CompanyFile::JournalAnswer(int64_t row, const std::string& response, int32_t status)
{
    Unit([&] {
        Statement s = Use("UPDATE journal SET response = ?, status = ? WHERE id = ?");
        // Only the head goes into the row; JournalPieces below stores what is left, under field 1
        // for the answer.
        s.Bind(PieceHead(response)).Bind(static_cast<int64_t>(status)).Bind(row);
        s.Step();
        JournalPieces(row, 1, response);
    });
}

// Stores the same layout as the form that reads from a source, so JournalRows joins both alike. A
// text of exactly kPieceBytes fits the row and makes no piece.
void CompanyFile::JournalPieces(int64_t row, int64_t field, const std::string& text)
{
    if (text.size() <= kPieceBytes) return;
    Exec(kJournalPartsSchema);
    Statement part = Use("INSERT INTO journal_parts(journal, field, part, text) VALUES(?, ?, ?, ?)");
    int64_t number = 1;
    for (size_t from = kPieceBytes; from < text.size(); from += kPieceBytes, ++number) {
        part.Again();
        part.Bind(row).Bind(field).Bind(number);
        part.Bind(std::string_view(text).substr(from, kPieceBytes));
        part.Step();
    }
}

std::vector<JournalRow> CompanyFile::JournalRows()
{
    Statement s = Use("SELECT id, ticket, request, response, status FROM journal ORDER BY id");
    std::vector<JournalRow> out;
    // Runs parallel to out: ids[i] is the row id of out[i], which JournalRow is not given but the
    // piece lookup needs.
    std::vector<int64_t> ids;
    while (s.Step()) {
        ids.push_back(s.Int(0));
        out.push_back({s.Text(1), s.Text(2), s.Text(3), static_cast<int32_t>(s.Int(4))});
    }
    // The rest of the texts longer than a row keeps, in a file that has their table.
    if (!HasTable("journal_parts")) return out;
    // Ordered by field and then part, so the pieces of the request come before those of the answer
    // and each text grows in its original order.
    Statement parts = Use("SELECT field, text FROM journal_parts WHERE journal = ? ORDER BY field, part");
    for (size_t i = 0; i < ids.size(); ++i) {
        parts.Again();
        parts.Bind(ids[i]);
        while (parts.Step()) (parts.Int(0) == 0 ? out[i].request : out[i].response).append(parts.View(1));
    }
    return out;
}

// Gives a plain text listing: kind and full name for accounts, items and customers, then kind,
// reference number and line count for transactions, separated by tabs. Terms and sales tax codes
// are left out.
std::vector<std::string> CompanyFile::Dump()
{
    std::vector<std::string> out;
    for (Space space : {Space::Account, Space::Item, Space::Customer})
        for (const ListRecord& r : Lists(space)) out.push_back(r.kind + "\t" + r.fullName);
    Statement s = Use("SELECT kind, ref_number, (SELECT count(*) FROM txn_lines WHERE txn = txns.id) FROM txns "
                      "ORDER BY id");
    while (s.Step()) out.push_back(s.Text(0) + "\t" + s.Text(1) + "\t" + std::to_string(s.Int(2)));
    return out;
}

} // namespace platform::qbxmlrp
