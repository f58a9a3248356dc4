// A company file of the request-processor service: one SQLite database marked with our
// application id, holding the accounts, the items of every kind (one name space), customers and
// jobs, transactions with their lines, the applications granted access, the package settings and
// a journal of every exchange.
//
// Only a file created by Create opens; nothing here creates a file on the way. Every value from a
// request reaches SQL as a bound parameter. A new file is its owner's alone (0600, in folders made
// 0700), kept with a write-ahead log and full durability: a committed transaction is one flush.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::qbxmlrp {

class Statement;

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The disk that holds the company file has no room (its log and index files cannot be made).
class DiskFullError : public StoreError {
public:
    using StoreError::StoreError;
};

// The name spaces of list records.
enum class Space { Account, Item, Customer, Terms, SalesTaxCode };

struct ListRecord {
    int64_t id = 0;
    Space space = Space::Account;
    std::string kind;     // "Account", "ItemService", "Customer", "Job", ...
    std::string name;
    std::string fullName;
    std::string listId;
    int sublevel = 0;
    std::string body;     // the elements of the record's Ret block
};

struct TxnRecord {
    int64_t id = 0;
    std::string kind;     // "Estimate", "Invoice"
    std::string txnId;
    std::string refNumber;
    int lineCount = 0;
    std::string body;
};

struct JournalRow {
    std::string ticket, request, response;
    int32_t status = 0;
};

class CompanyFile {
public:
    // Makes a new company file; an existing path is refused.
    static void Create(const std::string& path);
    // Opens an existing company file of ours; anything else throws StoreError.
    static std::unique_ptr<CompanyFile> Open(const std::string& path);
    ~CompanyFile();
    CompanyFile(const CompanyFile&) = delete;
    CompanyFile& operator=(const CompanyFile&) = delete;

    const std::string& Path() const { return m_path; }

    // Package settings: "salestax", "estimates" ("on"/"off").
    bool SettingOn(const std::string& name);
    void SetSetting(const std::string& name, bool on);

    void Grant(const std::string& appId, const std::string& appName);
    bool Granted(const std::string& appId);

    std::optional<ListRecord> FindList(Space space, const std::string& fullName);
    std::optional<ListRecord> FindListById(Space space, const std::string& listId);
    // The ListID and full name of a record, found by full name (without regard to case) or by ListID.
    struct ListNames {
        std::string listId, fullName;
    };
    std::optional<ListNames> FindListNames(Space space, const std::string& fullName);
    std::optional<ListNames> FindListNamesById(Space space, const std::string& listId);
    // How many records a space holds, counted up to limit at most; the ListID and full name of
    // each (the views last the call).
    int64_t CountLists(Space space, int64_t limit);
    void ForEachListName(Space space, const std::function<void(std::string_view listId, std::string_view fullName)>& each);
    // The key two full names share exactly when the file takes them for the same name (the name
    // index's NOCASE rule): ASCII letters without regard to case, every other byte as it is; a NUL
    // ends what is compared, the length still counts.
    static std::string NameKey(std::string_view fullName);
    // Stores a new list record; the caller has checked that the full name is free.
    void AddList(ListRecord& record);
    std::vector<ListRecord> Lists(Space space);

    std::vector<TxnRecord> FindTxns(const std::string& kind, const std::string& refNumber);
    void AddTxn(TxnRecord& record);
    // The same, the body being record.body followed by the text rest gives in pieces (never held whole).
    void AddTxn(TxnRecord& record, const std::function<size_t(char* data, size_t size)>& rest);

    // A new ListID or TxnID, unique in the file.
    std::string NewId();
    // count new ids at once (one counter update): the first of them, the rest following it; IdText
    // gives the ListID or TxnID of each.
    int64_t TakeIds(int64_t count);
    static std::string IdText(int64_t id);
    static void AppendId(std::string& out, int64_t id);
    // The next transaction number.
    int64_t NextTxnNumber();

    // The most of a value a row keeps: a transaction's body, a journalled request or answer.
    // The rest of a longer one is kept in pieces of this size beside its row, so that no value
    // nears the store's billion bytes and writing one takes little room: the store copies a
    // row's values whole as it writes the row. FindTxns and JournalRows give every text whole,
    // whatever the size of the pieces it was stored in.
    static constexpr size_t kPieceBytes = size_t{1} << 20;
    void Journal(const std::string& ticket, const std::string& request, const std::string& response, int32_t status);
    // The same in two steps, inside one Transaction: the request's row (its answer still empty),
    // then its answer and status. The request's text is not needed between them.
    int64_t JournalRequest(const std::string& ticket, const std::string& request);
    void JournalAnswer(int64_t row, const std::string& response, int32_t status);
    // The same, a request's text read in pieces from its start and never held whole:
    // next(data, size) puts up to size of its bytes in data and says how many, 0 at its end.
    using TextPieces = std::function<size_t(char* data, size_t size)>;
    int64_t JournalRequest(const std::string& ticket, const TextPieces& request);
    void Journal(const std::string& ticket, const TextPieces& request, const std::string& response, int32_t status);
    void JournalAnswer(int64_t row, const TextPieces& response, int32_t status);
    std::vector<JournalRow> JournalRows();

    // A line per record: kind, TAB, full name or reference number; transactions add TAB and
    // their line count.
    std::vector<std::string> Dump();

    // Runs work as one transaction (rolled back when it throws).
    template <class F>
    void Transaction(F&& work)
    {
        Exec("BEGIN IMMEDIATE");
        try {
            work();
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
        Exec("COMMIT");
    }

    // Runs work inside the transaction that Transaction opened, as a unit that is undone alone when
    // it throws; the rest of the transaction stays.
    template <class F>
    void Unit(F&& work)
    {
        Exec("SAVEPOINT unit");
        try {
            work();
        } catch (...) {
            Exec("ROLLBACK TO unit");
            Exec("RELEASE unit");
            throw;
        }
        Exec("RELEASE unit");
    }

private:
    explicit CompanyFile(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    void Exec(const char* sql);
    // The file's prepared statement of sql (a literal), prepared on first use.
    sqlite3_stmt* Prepared(const char* sql);
    Statement Use(const char* sql);
    int64_t Bump(const char* counter, int64_t count = 1);
    bool HasTable(const char* name);
    // The pieces of a journalled text past what its row keeps (field 0: the request, 1: the answer).
    void JournalPieces(int64_t row, int64_t field, const std::string& text);
    // The pieces of a text after its first, which is in the row already (see NextPiece).
    void JournalPieces(int64_t row, int64_t field, const TextPieces& next, std::string& piece);
    void AddTxnLines(const TxnRecord& record);

    sqlite3* m_db;
    std::string m_path;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

const char* SpaceName(Space space);

} // namespace platform::qbxmlrp
