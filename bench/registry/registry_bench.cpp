// One write and one read of a value in a key that holds N values (N = 1,000, 10,000, 100,000),
// through the registry functions and, as the peer, through plain prepared SQLite statements on
// a table of the same rows set up the same way (WAL, synchronous=NORMAL, the same page cache,
// case-insensitive unique names, one transaction per write, as each registry write is). Both sides read back
// exactly what was written, checked on every read. At the end it prints the time per operation
// and the ratio registry / peer for each N.
#include "platform/registry/registry.h"

#include "../common/Checks.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace platform::registry;

namespace {

// A fresh folder for one side's store, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string ValueName(int64_t i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "Recent File %07lld", static_cast<long long>(i));
    return buf;
}

// A text value with its terminating zero, as settings hold: a path of about 40 bytes.
std::string ValueData(int64_t i)
{
    std::string text = "C:\\Estimates\\Contractor jobs\\Job " + std::to_string(i * 7919 % 100003) + ".est";
    text.push_back('\0');
    return text;
}

// The order reads visit the values in: every value once, shuffled.
std::vector<int64_t> ReadOrder(int64_t n)
{
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

// ---- the registry ----

struct RegistrySide {
    TempFolder folder;
    HKEY key = nullptr;
    RegistrySide()
    {
        ::setenv("TOLVANE_REGISTRY", folder.Path().c_str(), 1);
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\CostDesk\\Recent File List", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr);
    }
    ~RegistrySide() { RegCloseKey(key); }
    bool Write(int64_t i)
    {
        std::string name = ValueName(i), data = ValueData(i);
        return RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }
    bool Read(int64_t i)
    {
        std::string name = ValueName(i);
        char buf[128];
        DWORD type = 0, size = sizeof buf;
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
            return false;
        return type == REG_SZ && std::string(buf, size) == ValueData(i);
    }
    int64_t Count()
    {
        DWORD values = 0;
        RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                        nullptr);
        return values;
    }
};

// ---- the peer: the same rows with plain prepared statements ----

struct SqliteSide {
    TempFolder folder;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* select = nullptr;
    SqliteSide()
    {
        sqlite3_open_v2((folder.Path() + "/settings.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;"
                     "CREATE TABLE vals(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                     " type INTEGER NOT NULL, data BLOB NOT NULL)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v3(db,
                           "INSERT INTO vals(name, type, data) VALUES(?1, ?2, ?3)"
                           " ON CONFLICT(name) DO UPDATE SET type = excluded.type, data = excluded.data",
                           -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
        sqlite3_prepare_v3(db, "SELECT type, data FROM vals WHERE name = ?1", -1, SQLITE_PREPARE_PERSISTENT, &select,
                           nullptr);
    }
    ~SqliteSide()
    {
        sqlite3_finalize(upsert);
        sqlite3_finalize(select);
        sqlite3_close_v2(db);
    }
    bool Write(int64_t i)
    {
        std::string name = ValueName(i), data = ValueData(i);
        sqlite3_bind_text(upsert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(upsert, 2, REG_SZ);
        sqlite3_bind_blob(upsert, 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        bool ok = sqlite3_step(upsert) == SQLITE_DONE;
        sqlite3_reset(upsert);
        return ok;
    }
    bool Read(int64_t i)
    {
        std::string name = ValueName(i);
        sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        bool ok = false;
        if (sqlite3_step(select) == SQLITE_ROW) {
            char buf[128];
            auto size = static_cast<size_t>(sqlite3_column_bytes(select, 1));
            if (size <= sizeof buf) {
                std::memcpy(buf, sqlite3_column_blob(select, 1), size);
                ok = sqlite3_column_int(select, 0) == REG_SZ && std::string(buf, size) == ValueData(i);
            }
        }
        sqlite3_reset(select);
        return ok;
    }
    int64_t Count()
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &s, nullptr);
        int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    }
};

// Writes N values into an empty key; the time is per write.
template <class Side>
void BM_Write(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto side = std::make_unique<Side>();
            state.ResumeTiming();
            for (int64_t i = 0; i < n; ++i)
                if (!side->Write(i)) state.SkipWithError("a write failed");
            state.PauseTiming();
            if (side->Count() != n) state.SkipWithError("the key does not hold every value");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Reads every value of a key of N values once, in shuffled order; the time is per read.
template <class Side>
void BM_Read(benchmark::State& state)
{
    const int64_t n = state.range(0);
    Side side;
    for (int64_t i = 0; i < n; ++i)
        if (!side.Write(i)) state.SkipWithError("a write failed");
    const std::vector<int64_t> order = ReadOrder(n);
    for (auto _ : state)
        for (int64_t i : order)
            if (!side.Read(i)) state.SkipWithError("a read gave something else than was written");
    state.SetItemsProcessed(state.iterations() * n);
}

// Wall-clock time: what a caller waits, the disk included.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Apply([](auto* b) { bench::Sizes(b, {1000, 10000, 100000}); })->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_Write, RegistrySide)->Name("Registry/Write")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Write, SqliteSide)->Name("Sqlite/Write")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Read, RegistrySide)->Name("Registry/Read")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Read, SqliteSide)->Name("Sqlite/Read")->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        // Wall-clock microseconds per operation (the disk counts).
        auto us = [&](const std::string& key) {
            auto it = reporter.best.find(key);
            if (it == reporter.best.end()) return 0.0;
            auto items = it->second.counters.find("items_per_second");
            return items == it->second.counters.end() || items->second <= 0 ? 0.0 : 1e6 / items->second;
        };
        std::printf("\n%-10s %-6s %14s %14s %8s\n", "N", "op", "registry (us)", "SQLite (us)", "ratio");
        for (const char* op : {"Write", "Read"}) {
            for (const char* n : {"1000", "10000", "100000"}) {
                const std::string oursKey = std::string("Registry/") + op + "/" + n,
                                  peerKey = std::string("Sqlite/") + op + "/" + n;
                const double ours = us(oursKey), peer = us(peerKey);
                if (ours <= 0 || peer <= 0) continue;
                std::printf("%-10s %-6s %14.2f %14.2f %8.2f\n", n, op, ours, peer, ours / peer);
                checks.AtMost(std::string("registry ") + op + " / SQLite's at " + n, ours / peer, 3.0,
                              bench::FilterOf(oursKey) + "|" + bench::FilterOf(peerKey));
            }
            const std::string firstKey = std::string("Registry/") + op + "/1000",
                              lastKey = std::string("Registry/") + op + "/100000";
            const double first = us(firstKey), last = us(lastKey);
            if (first > 0 && last > 0) std::printf("registry %s at 100000 / at 1000: %.2f\n", op, last / first);
            checks.AtMost(std::string("registry ") + op + ": time per operation at 100000 / at 1000",
                          first > 0 ? last / first : 0, 2.0, bench::FilterOf(firstKey) + "|" + bench::FilterOf(lastKey));
        }
    });
    benchmark::Shutdown();
    return code;
}
