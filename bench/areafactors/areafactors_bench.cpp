// Material factor of a random ZIP code from an area table of 5,000 or 40,000 lines, the way the estimating
// program asks it (put ZoneID, then FindMaterialData on the area-factor object), beside the peer:
// the same rows in an SQLite table keyed by the ZIP code as INTEGER PRIMARY KEY, read with one
// prepared statement (WAL, a page cache that holds the whole table, memory-mapped reads, one read
// transaction held over the lookups), warm.
// Both sides look up the same ZIP codes in the same order and every answer is checked against
// the row written. At the end it prints the time per lookup of each (CPU time, best of the
// repetitions) and the ratio, and checks that ours takes at most half of SQLite's.
#include "../common/Checks.h"
#include "plugins/areafactors/AreaFactorsModule.h"
#include "plugins/areafactors/AreaModsMatrix.h"
#include "plugins/areafactors/testsupport/AreaFactorContainers.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace platform::com;
using namespace areafactors;

namespace {


class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "areafactors-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Row i: ZIP 2i+1, so half the ZIP codes up to 79999 have a row.
int ZipOf(int row) { return 2 * row + 1; }
std::string Material(int zip) { return std::to_string((zip * 7) % 91 - 30) + "." + std::to_string(zip % 10); }

std::string AreaTable(int rows)
{
    std::string text = "ZIP\tMaterial\tLabor\tEquipment\r\n";
    char line[64];
    for (int row = 0; row < rows; ++row) {
        int zip = ZipOf(row);
        std::snprintf(line, sizeof line, "%05d\t%s\t%d.5\t-%d.0\r\n", zip, Material(zip).c_str(), zip % 9, zip % 4);
        text += line;
    }
    return text;
}

// The ZIP codes every side looks up, in one shuffled order.
std::vector<int> Lookups(int rows)
{
    std::vector<int> out;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> row(0, rows - 1);
    for (int i = 0; i < 100000; ++i) out.push_back(ZipOf(row(random)));
    return out;
}

struct PluginSide {
    TempFolder folder;
    ComPtr<IMatrixSettings> settings;
    ComPtr<IMatrixLookup> lookup;
    bool ready = false;
    explicit PluginSide(int rows)
    {
        ::setenv("TOLVANE_REGISTRY", (folder / "registry").c_str(), 1);
        using areafactors::testsupport::WritePlainContainer;
        if (!WritePlainContainer(folder / "areafactors.cfg", {{"ZipList", "Zip,City,State\r\n00001,Anywhere,ST\r\n"},
                                                               {"StateList", "StateCode|StateName\r\nST|State\r\n"}}) ||
            !WritePlainContainer(folder / "AREAFACTORS.CBP", {{"AreaMods", AreaTable(rows)}}))
            return;
        StartModule(folder / "libAreaFactors.so");
        ComPtr<IClassFactory> factory;
        FactoryOf<CAreaModsMatrix2007>(IClassFactory::kIID, factory.OutPtr());
        if (FAILED(factory->CreateInstance(nullptr, IMatrixSettings::kIID, settings.OutPtr()))) return;
        settings.As(lookup);
        ready = lookup->LoadFromFile(folder / "AREAFACTORS.CBP") == S_OK;
    }
    bool Material(int zip, std::string& out)
    {
        settings->put_ZoneID(zip);
        return lookup->FindMaterialData("", &out) == S_OK;
    }
};

struct SqliteSide {
    TempFolder folder;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    bool ready = false;
    explicit SqliteSide(int rows)
    {
        sqlite3_open_v2((folder / "area.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;"
                     "PRAGMA mmap_size=268435456;"
                     "CREATE TABLE area(zip INTEGER PRIMARY KEY, material TEXT NOT NULL, labor TEXT NOT NULL,"
                     " equipment TEXT NOT NULL)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO area VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        for (int row = 0; row < rows; ++row) {
            int zip = ZipOf(row);
            std::string material = ::Material(zip), labor = std::to_string(zip % 9) + ".5",
                        equipment = "-" + std::to_string(zip % 4) + ".0";
            sqlite3_bind_int(insert, 1, zip);
            sqlite3_bind_text(insert, 2, material.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, labor.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, equipment.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ready = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v3(db, "SELECT material FROM area WHERE zip = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                                   &select, nullptr) == SQLITE_OK;
        // The table is only read from here on: one read transaction held open spares every lookup
        // the start and end of its own.
        ready = ready && sqlite3_exec(db, "BEGIN; SELECT count(*) FROM area;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SqliteSide()
    {
        sqlite3_finalize(select);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    bool Material(int zip, std::string& out)
    {
        sqlite3_bind_int(select, 1, zip);
        bool ok = sqlite3_step(select) == SQLITE_ROW;
        if (ok) out.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                           static_cast<size_t>(sqlite3_column_bytes(select, 0)));
        sqlite3_reset(select);
        return ok;
    }
};

template <class Side>
void BM_Material(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Side side(rows);
    if (!side.ready) {
        state.SkipWithError("the side could not be set up");
        return;
    }
    const std::vector<int> zips = Lookups(rows);
    // Every answer is the row that was written, on both sides.
    std::string value;
    for (int zip : zips)
        if (!side.Material(zip, value) || value != Material(zip)) {
            state.SkipWithError("a lookup gave something else than the row written");
            return;
        }
    size_t next = 0;
    for (auto _ : state) {
        side.Material(zips[next], value);
        benchmark::DoNotOptimize(value);
        if (++next == zips.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) { b->Apply([](auto* b) { bench::Sizes(b, {5000, 40000}); })->Repetitions(bench::Reps(3)); }

BENCHMARK_TEMPLATE(BM_Material, PluginSide)->Name("AreaFactors/FindMaterialData")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Material, SqliteSide)->Name("Sqlite/PrimaryKey")->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%8s %22s %22s %8s\n", "rows", "FindMaterialData ns", "SQLite primary key ns", "ratio");
        for (const char* rows : {"5000", "40000"}) {
            const std::string ours = std::string("AreaFactors/FindMaterialData/") + rows,
                              peer = std::string("Sqlite/PrimaryKey/") + rows;
            const double a = reporter.Cpu(ours) * 1e9, b = reporter.Cpu(peer) * 1e9;
            if (a <= 0 || b <= 0) continue;
            std::printf("%8s %22.0f %22.0f %8.2f\n", rows, a, b, a / b);
            checks.AtMost(std::string("area-factor lookup / SQLite's, ") + rows + " rows", a / b, 0.5,
                          bench::FilterOf(ours) + "|" + bench::FilterOf(peer));
        }
    });
    benchmark::Shutdown();
    return code;
}
