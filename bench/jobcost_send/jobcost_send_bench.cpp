// The estimate send of 250, 1,000, 4,000 and 16,000 lines, with the company file on disk.
//
// Ours: the EstimateAdd document the estimate reader builds for the estimate (its items, customer
// and job already in the company file, added by the same reader's documents before timing), handed
// to the request-processor service as a connection hands it (Peer::Call, ProcessRequest): read,
// checked, references resolved, lines priced, the transaction stored and journalled, one commit.
//
// The peer: the same rows written by plain SQLite, as an expert would: statements prepared once,
// one transaction, the same durability (write-ahead log, synchronous FULL), the same file on the
// same disk: the counter updates, the transaction row with the body the service stored, a row a
// line, the journal row with the same request and answer. Before timing, both sides' files are
// checked to hold the same rows.
//
// Time per line is reported as a counter (per_line); the company files live in $TMPDIR (or /tmp),
// which must be a disk, not tmpfs, and are removed at the end. Checks: at every size the service
// within 2x of the peer's wall time, and the service's time per line flat: the time each further
// line costs from 4,000 to 16,000 lines within 1.5x of what it costs from 1,000 to 4,000. Taken
// between sizes, the fixed cost of a request (about a third of a 250-line send's time per line, a
// tenth of a 1,000-line one's) drops out.
#include "../common/Checks.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Wire.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/vfs.h>

using namespace estreader;
using namespace qbxmlkit;
using namespace platform::qbxmlrp;

namespace {

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-send-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made) std::abort();
        ::setenv("TOLVANE_REGISTRY", made, 1);
        return std::string(made);
    }();
    return folder;
}

bool OnDisk(const std::string& path)
{
    struct statfs fs{};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

// An estimate of lines cost lines, each after its own text (so each has its own items), a subtotal
// every 50 lines; fixed seed.
std::string JobCostText(int lines)
{
    std::mt19937 random(71);
    std::uniform_int_distribution<int> cents(1, 500000), quantity(1, 2000);
    auto money = [&] {
        int c = cents(random);
        return std::to_string(c / 100) + "." + std::to_string(c % 100 / 10) + std::to_string(c % 10);
    };
    std::string text = "KEYLINE|NOT ADJUSTED|\r\nADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|\r\n"
                       "MARKUPS|OVERHEAD|0|PROFIT|0|\r\nTAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|\r\n";
    for (int i = 1; i <= lines; ++i) {
        text += "TXT|" + std::to_string(10000 + i) + " supply and install, per drawing|\r\n";
        std::string mat = money();
        text += "ECST|0|EA|CA|0|EA|" + mat + "|0|0|" + mat + "|" + std::to_string(quantity(random) / 10.0).substr(0, 5) +
                "|CA|0|EA|0|0|0|0|line|\r\n";
        if (i % 50 == 0) text += "SMKR" + std::string(18, '|') + "Group " + std::to_string(i / 50) + "|\r\n";
    }
    return text + "ELST|\r\n";
}

struct Prepared {
    std::string estimateDocument;
    std::string company;      // the set-up company file: lists in, no estimate
    int lines = 0;            // estimate lines the document holds
};

std::string Ticket(Peer& peer, const std::string& file)
{
    peer.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
    Reply r = peer.Call(wire::kBeginSession, {file, "2"});
    if (r.hr != 0) std::abort();
    return r.value;
}

void MustSucceed(const Reply& r)
{
    if (r.hr != 0 || r.value.find("statusCode=\"0\"") == std::string::npos) {
        std::fprintf(stderr, "bench: a request failed: %s %s\n", r.value.substr(0, 400).c_str(), r.description.c_str());
        std::abort();
    }
}

// The reader's documents for an estimate of lines cost lines; its lists sent into a new company file.
const Prepared& Prepare(int lines)
{
    static std::map<int, Prepared> cache;
    auto found = cache.find(lines);
    if (found != cache.end()) return found->second;
    Prepared& p = cache[lines];
    auto converter = NewQLTConverter();
    converter->QltPath(Folder());
    converter->LoadJobCostText(JobCostText(lines));
    QLTConverter& c = *converter.Get();
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
    converter->FirstName("Ann"), converter->LastName("Cole"), converter->JobName("Tower " + std::to_string(lines));
    converter->EstimateNumber(lines);
    converter->IsEstimate(true);
    converter->SendingQbXml = true;
    converter->IifFileContents();
    converter->SendingQbXml = false;

    p.company = Folder() + "/Setup" + std::to_string(lines) + ".qbw";
    CompanyFile::Create(p.company);
    CompanyFile::Open(p.company)->Grant("4991-85-", "Quillet");
    Package package;
    Peer peer(package);
    const std::string ticket = Ticket(peer, p.company);
    auto send = [&](auto build) {
        ComPtr<IQltXmlProcessor> processor = NewQltXmlProcessor();
        build(*processor->XML().Get());
        return peer.Call(wire::kProcessRequest, {ticket, processor->XML()->XML()});
    };
    auto accounts = converter->QbXmlAccounts();
    for (int32_t i = 1; i <= accounts->Count(); ++i)
        MustSucceed(send([&](IQltXmlBuilder& b) { b.BuildAddAccount(accounts->Item(i).Get()); }));
    auto items = converter->QbXmlItems();
    for (int32_t i = 1; i <= items->Count(); ++i) {
        ComPtr<IQltItem> item = items->Item(i);
        MustSucceed(send([&](IQltXmlBuilder& b) { b.BuildAddItem(item->ItemType(), item.Get()); }));
    }
    MustSucceed(send([&](IQltXmlBuilder& b) { b.BuildAddCustomer(converter->QbXmlCustomer().Get()); }));
    MustSucceed(send([&](IQltXmlBuilder& b) { b.BuildAddJob(converter->QbXmlJob().Get()); }));
    ComPtr<IQltXmlProcessor> processor = NewQltXmlProcessor();
    processor->qbXMLItemsCol(items.Get());
    processor->XML()->BuildAddEstimate(converter->QbXmlEstimate().Get(), false);
    p.estimateDocument = processor->XML()->XML();
    p.lines = converter->QbXmlEstimate()->EstimateLines()->Count();
    return p;
}

std::string Copy(const std::string& from, const std::string& name)
{
    const std::string to = Folder() + "/" + name;
    std::filesystem::remove(to);
    std::filesystem::remove(to + "-wal");
    std::filesystem::remove(to + "-shm");
    std::filesystem::copy_file(from, to);
    if (std::filesystem::exists(from + "-wal")) std::filesystem::copy_file(from + "-wal", to + "-wal");
    return to;
}

// --- The peer: the same rows, plain SQLite ----------------------------------------------------------

class PlainWriter {
public:
    explicit PlainWriter(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA synchronous = FULL");
        m_bump = Prepare("UPDATE counters SET value = value + ?2 WHERE name = ?1 RETURNING value - ?2");
        m_txn = Prepare("INSERT INTO txns(kind, txn_id, ref_number, body) VALUES(?, ?, ?, ?)");
        m_line = Prepare("INSERT INTO txn_lines(txn, line) VALUES(?, ?)");
        m_journal = Prepare("INSERT INTO journal(at, ticket, request, response, status) VALUES(?, ?, ?, ?, ?)");
    }
    ~PlainWriter()
    {
        for (sqlite3_stmt* s : {m_bump, m_txn, m_line, m_journal}) sqlite3_finalize(s);
        sqlite3_close(m_db);
    }

    // The rows of one estimate add: ids for the transaction and its lines (taken as one block),
    // the transaction number, the transaction, its lines, the journal row.
    void Write(int lines, const std::string& body, const std::string& request, const std::string& response)
    {
        Exec("BEGIN IMMEDIATE");
        const int64_t id = Bump("id", lines + 1);
        Bump("txn", 1);
        char txnId[48];
        std::snprintf(txnId, sizeof txnId, "%llX-%lld", static_cast<unsigned long long>(0x80000000LL + id),
                      static_cast<long long>(std::time(nullptr)));
        static const std::string kKind = "Estimate", kRef = "1";
        const std::string txnIdText = txnId;
        Text(m_txn, 1, kKind), Text(m_txn, 2, txnIdText), Text(m_txn, 3, kRef), Text(m_txn, 4, body);
        Step(m_txn);
        const sqlite3_int64 txn = sqlite3_last_insert_rowid(m_db);
        for (int line = 1; line <= lines; ++line) {
            sqlite3_bind_int64(m_line, 1, txn);
            sqlite3_bind_int64(m_line, 2, line);
            Step(m_line);
        }
        static const std::string kAt = "2024-03-05T12:00:00", kTicket = "{ticket}";
        Text(m_journal, 1, kAt), Text(m_journal, 2, kTicket), Text(m_journal, 3, request);
        Text(m_journal, 4, response);
        sqlite3_bind_int64(m_journal, 5, 0);
        Step(m_journal);
        Exec("COMMIT");
    }

private:
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) std::abort();
        return s;
    }
    void Exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    void Text(sqlite3_stmt* s, int k, const std::string& v)
    {
        sqlite3_bind_text(s, k, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void Step(sqlite3_stmt* s)
    {
        int rc = sqlite3_step(s);
        while (rc == SQLITE_ROW) rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    }
    // Takes count values of a counter; returns the first.
    int64_t Bump(const char* name, int64_t count)
    {
        sqlite3_bind_text(m_bump, 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(m_bump, 2, count);
        int64_t value = 0;
        int rc = sqlite3_step(m_bump);
        if (rc == SQLITE_ROW) value = sqlite3_column_int64(m_bump, 0), rc = sqlite3_step(m_bump);
        if (rc != SQLITE_DONE) std::abort();
        sqlite3_reset(m_bump);
        return value;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt *m_bump = nullptr, *m_txn = nullptr, *m_line = nullptr, *m_journal = nullptr;
};

// Row counts of what an estimate add leaves: transactions, their lines, journal rows, the id counter.
std::string Counts(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    for (const char* sql : {"SELECT count(*) FROM txns", "SELECT count(*) FROM txn_lines", "SELECT count(*) FROM journal",
                            "SELECT value FROM counters WHERE name = 'id'", "SELECT value FROM counters WHERE name = 'txn'",
                            "SELECT sum(length(body)) FROM txns"}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) out += std::to_string(sqlite3_column_int64(s, 0)) + " ";
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// The body of the last transaction of a company file.
std::string LastBody(const std::string& path)
{
    std::string body;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT body FROM txns ORDER BY id DESC LIMIT 1", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) body = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return body;
}

void CheckSameRows(const Prepared& p)
{
    const std::string ours = Copy(p.company, "check-ours.qbw"), theirs = Copy(p.company, "check-peer.qbw");
    Package package;
    Peer peer(package);
    const std::string ticket = Ticket(peer, ours);
    Reply r = peer.Call(wire::kProcessRequest, {ticket, p.estimateDocument});
    MustSucceed(r);
    PlainWriter(theirs).Write(p.lines, LastBody(ours), p.estimateDocument, r.value);
    if (Counts(ours) != Counts(theirs)) {
        std::fprintf(stderr, "bench: the two sides differ: %s / %s\n", Counts(ours).c_str(), Counts(theirs).c_str());
        std::abort();
    }
}

void PerLine(benchmark::State& state, int lines)
{
    state.counters["lines"] = lines;
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ServiceEstimateSend(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    if (!OnDisk(Folder())) {
        state.SkipWithError("the company file must be on a disk: set TMPDIR to a folder on one");
        return;
    }
    const Prepared& p = Prepare(lines);
    CheckSameRows(p);
    const std::string file = Copy(p.company, "ours.qbw");
    Package package;
    Peer peer(package);
    const std::string ticket = Ticket(peer, file);
    for (auto _ : state) {
        Reply r = peer.Call(wire::kProcessRequest, {ticket, p.estimateDocument});
        benchmark::DoNotOptimize(r.value.data());
        if (r.hr != 0) state.SkipWithError("refused");
    }
    PerLine(state, p.lines);
}

void BM_PlainSqliteSameRows(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    if (!OnDisk(Folder())) {
        state.SkipWithError("the company file must be on a disk: set TMPDIR to a folder on one");
        return;
    }
    const Prepared& p = Prepare(lines);
    // The body and the answer the service gives for this document, written again and again.
    const std::string probe = Copy(p.company, "probe.qbw");
    Package package;
    Peer peer(package);
    Reply r = peer.Call(wire::kProcessRequest, {Ticket(peer, probe), p.estimateDocument});
    MustSucceed(r);
    const std::string body = LastBody(probe);
    PlainWriter writer(Copy(p.company, "peer.qbw"));
    for (auto _ : state) writer.Write(p.lines, body, p.estimateDocument, r.value);
    PerLine(state, p.lines);
}

constexpr int kSizes[] = {250, 1000, 4000, 16000};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int lines : kSizes) {
        b->Arg(lines);
        if (bench::Small()) break;
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ServiceEstimateSend)->Apply(Sizes);
BENCHMARK(BM_PlainSqliteSameRows)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%6s %8s %12s %10s %14s %14s %7s\n", "lines", "rows", "service ms", "peer ms",
                    "service us/row", "peer us/row", "ratio");
        double base = 0, worst = 0, previousRows = 0, previousSeconds = 0;
        int previous = 0;
        for (int lines : kSizes) {
            const std::string size = "/" + std::to_string(lines);
            const std::string ours = "BM_ServiceEstimateSend" + size, peer = "BM_PlainSqliteSameRows" + size;
            const double service = reporter.Real(ours), plain = reporter.Real(peer);
            if (service <= 0 || plain <= 0) {
                previous = 0, previousRows = 0;
                continue;
            }
            auto it = reporter.best.find(ours);
            const double rows = it->second.counters.count("lines") ? it->second.counters.at("lines") : lines;
            std::printf("%6d %8.0f %12.2f %10.2f %14.2f %14.2f %7.2f\n", lines, rows, service * 1e3, plain * 1e3,
                        service / rows * 1e6, plain / rows * 1e6, service / plain);
            checks.AtMost("estimate send of " + std::to_string(lines) + " lines: service / plain SQLite", service / plain,
                          2.0, bench::FilterOf(ours) + "|" + bench::FilterOf(peer));
            // The service's time per further row between this size and the one before.
            if (previousRows > 0 && rows > previousRows) {
                const double further = (service - previousSeconds) / (rows - previousRows);
                if (lines == kSizes[2]) base = further;
                if (lines > kSizes[2] && base > 0) worst = std::max(worst, further / base);
                std::printf("%6s %8s service us per further row from %d lines: %.2f\n", "", "", previous, further * 1e6);
            }
            previous = lines, previousRows = rows, previousSeconds = service;
        }
        if (worst > 0)
            checks.AtMost("estimate send: service time per further line, 4-16k / 1-4k lines", worst, 1.5,
                          "^BM_ServiceEstimateSend/");
    });
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return code;
}
