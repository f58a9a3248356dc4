// The estimate document's recalculation and its file, beside the plain ways to keep the same data.
//
// Recalculate runs at 2,500, 10,000 and 40,000 cost lines (1x, 4x, 16x); the table at the end gives
// the time per line and its growth, which must stay within 1.5x of the smallest size.
//
// Save and open of a 10,000-line estimate (esttool's generator, fixed seed), each side writing
// whole files that reach the disk (fsync):
//   - ours: the document's save (archive, the two job-cost texts, the compound file written beside
//     the target and renamed over it) and open (the compound file read, the archive loaded, the
//     estimate recalculated); the save is also split into its three parts;
//   - libgsf: the same five streams' bytes written as a compound file by gsf_outfile_msole over
//     gsf_output_stdio (which writes a temporary and renames it), then read back whole;
//   - SQLite: the same paragraphs as rows (type, text and the fourteen cost fields) replaced in one
//     transaction (WAL, synchronous FULL, one prepared statement), then read back with one query.
// Every peer's result is checked against ours before timing.
#include "tools/esttool/EstimateGenerator.h"

#include "costdesk/model/CostParagraph.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSeed = 29;
constexpr int kFileLines = 10000;

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-estimate-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        return pattern;
    }();
    return folder;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_estimate: %s\n", what);
        std::exit(1);
    }
}

void FsyncPath(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0 && ::fsync(fd) == 0, "fsync");
    ::close(fd);
}

// Quiet prompts: a generated estimate has no costbook.
struct QuietPrompt : platform::ui::PromptService {
    int Ask(const platform::ui::Prompt& prompt) override { return platform::ui::DefaultAnswer(prompt.type); }
} g_prompt;
platform::ui::ScopedPromptService g_promptScope(g_prompt);

CEstimateDoc& Estimate(int lines)
{
    static std::map<int, std::unique_ptr<CEstimateDoc>> cache;
    auto& doc = cache[lines];
    if (!doc) doc = GenerateEstimate(lines, kSeed);
    return *doc;
}

int CostLines(CEstimateDoc& doc)
{
    int n = 0;
    for (POSITION pos = doc.GetHeadPosition(); pos;) n += doc.GetNext(pos)->GetType() == 26;
    return n;
}

// ---- recalculation ----

void BM_Recalculate(benchmark::State& state)
{
    CEstimateDoc& doc = Estimate(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(doc.Recalculate(0));
    state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Recalculate)->Arg(2500)->Arg(10000)->Arg(40000)->Repetitions(5)->Unit(benchmark::kMillisecond);

// ---- the estimate file ----

const char* const kStreams[] = {"CONTENTS", "MATRIXINFO", "AUTHORINFO", "QLT-PLAIN", "QLT-ADJUST"};

// The five streams of the saved 10,000-line estimate, as our file holds them.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& SavedStreams()
{
    static const auto streams = [] {
        const std::string path = Folder() + "/streams.est";
        Check(GenerateEstimate(kFileLines, kSeed)->DoSave(path), "saving the estimate");
        std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
        platform::storage::Ref<IStorage> root;
        Check(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_NONE, root.Put()) == S_OK, "reading the estimate");
        for (const char* name : kStreams) {
            platform::storage::Ref<IStream> stream;
            Check(root->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put()) == S_OK, name);
            STATSTG stat;
            stream->Stat(&stat, STATFLAG_NONAME);
            std::vector<uint8_t> bytes(stat.cbSize);
            ULONG n = 0;
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
            out.emplace_back(name, std::move(bytes));
        }
        return out;
    }();
    return streams;
}

// The 10,000-line estimate the save benchmarks write.
CEstimateDoc& FileEstimate()
{
    static std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(kFileLines, kSeed);
    return *doc;
}

void BM_Save_Ours(benchmark::State& state)
{
    SavedStreams();
    CEstimateDoc& doc = FileEstimate();
    doc.m_suppressBackup = true;
    const std::string path = Folder() + "/ours.est";
    for (auto _ : state) Check(doc.DoSave(path), "save");
}
BENCHMARK(BM_Save_Ours)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Save_PartArchive(benchmark::State& state)
{
    CEstimateDoc& doc = FileEstimate();
    for (auto _ : state) {
        CMemFile file(4096);
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        doc.Serialize(ar);
        ar.Close();
        benchmark::DoNotOptimize(file.GetLength());
    }
}
BENCHMARK(BM_Save_PartArchive)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Save_PartExportTexts(benchmark::State& state)
{
    CEstimateDoc& doc = FileEstimate();
    std::string plain, adjusted;
    for (auto _ : state) {
        doc.WriteJobCostExport(plain, FALSE);
        doc.WriteJobCostExport(adjusted, TRUE);
        benchmark::DoNotOptimize(plain.size() + adjusted.size());
    }
}
BENCHMARK(BM_Save_PartExportTexts)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The compound file of the ready streams through our storage layer, as the save writes it.
void BM_Save_PartStorageWrite(benchmark::State& state)
{
    const auto& streams = SavedStreams();
    const std::string path = Folder() + "/storage.est";
    for (auto _ : state) {
        platform::storage::Ref<IStorage> root;
        Check(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                               root.Put()) == S_OK,
              "create");
        for (const auto& [name, bytes] : streams) {
            platform::storage::Ref<IStream> stream;
            root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put());
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        }
        Check(root->Commit(STGC_DEFAULT) == S_OK, "commit");
    }
}
BENCHMARK(BM_Save_PartStorageWrite)->Repetitions(5)->Unit(benchmark::kMillisecond);

void GsfWrite(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& streams)
{
    GError* error = nullptr;
    GsfOutput* file = gsf_output_stdio_new(path.c_str(), &error);
    Check(file != nullptr, "gsf output");
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    g_object_unref(file);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        if (!bytes.empty()) gsf_output_write(child, bytes.size(), bytes.data());
        gsf_output_close(child);
        g_object_unref(child);
    }
    Check(gsf_output_close(GSF_OUTPUT(ole)), "gsf close");
    g_object_unref(ole);
    FsyncPath(path);
    FsyncPath(Folder());
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> GsfRead(const std::string& path)
{
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    Check(input != nullptr, "gsf input");
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    Check(ole != nullptr, "gsf infile");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const char* name : kStreams) {
        GsfInput* child = gsf_infile_child_by_name(ole, name);
        Check(child != nullptr, name);
        std::vector<uint8_t> bytes(static_cast<size_t>(gsf_input_size(child)));
        if (!bytes.empty()) Check(gsf_input_read(child, bytes.size(), bytes.data()) != nullptr, "gsf read");
        out.emplace_back(name, std::move(bytes));
        g_object_unref(child);
    }
    g_object_unref(ole);
    return out;
}

void BM_Save_Libgsf(benchmark::State& state)
{
    const auto& streams = SavedStreams();
    const std::string path = Folder() + "/gsf.est";
    GsfWrite(path, streams);
    Check(GsfRead(path) == streams, "libgsf gives back the streams");
    for (auto _ : state) GsfWrite(path, streams);
}
BENCHMARK(BM_Save_Libgsf)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Open_Ours(benchmark::State& state)
{
    const std::string path = Folder() + "/open.est";
    ParaParseStruct expected;
    {
        std::unique_ptr<CEstimateDoc> saved = GenerateEstimate(kFileLines, kSeed);
        Check(saved->DoSave(path), "save for open");
        expected = saved->GetTotals(0);
    }
    for (auto _ : state) {
        CEstimateDoc doc;
        Check(doc.OnOpenDocument(path), "open");
        state.PauseTiming();
        Check(CostLines(doc) == kFileLines && doc.GetTotals(0).TotalTotalOnly == expected.TotalTotalOnly,
              "the opened estimate is the saved one");
        doc.OnCloseDocument();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open_Ours)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Open_Libgsf(benchmark::State& state)
{
    const auto& streams = SavedStreams();
    const std::string path = Folder() + "/gsf.est";
    GsfWrite(path, streams);
    for (auto _ : state) {
        auto read = GsfRead(path);
        benchmark::DoNotOptimize(read.size());
    }
}
BENCHMARK(BM_Open_Libgsf)->Repetitions(5)->Unit(benchmark::kMillisecond);

// ---- SQLite: the paragraphs as rows ----

struct Row {
    int type = 0;
    std::string text;
    double values[14] = {};
    bool operator==(const Row& o) const
    {
        if (type != o.type || text != o.text) return false;
        for (int i = 0; i < 14; ++i)
            if (values[i] != o.values[i]) return false;
        return true;
    }
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = [] {
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(kFileLines, kSeed);
        std::vector<Row> out;
        for (POSITION pos = doc->GetHeadPosition(); pos;) {
            const CParagraph* p = doc->GetNext(pos);
            Row row;
            row.type = p->GetType();
            row.text = p->GetText();
            if (const ParaParseStruct* r = p->GetCostRecord()) {
                const double v[14] = {r->Qty, r->LaborRate, r->UnitHours, r->UnitMaterial, r->UnitLabor,
                                      r->UnitEquipment, r->UnitTotalOnly, r->TotalMaterial, r->TotalLabor,
                                      r->TotalEquipment, r->TotalTotalOnly, r->TotalHours, 0, 0};
                std::copy(std::begin(v), std::end(v), row.values);
                row.text += "\x1F" + r->CraftCode + "\x1F" + r->Unit;
            }
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

sqlite3* OpenDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE IF NOT EXISTS paragraph(seq INTEGER PRIMARY KEY, type INTEGER, text TEXT,"
                       " v0 REAL, v1 REAL, v2 REAL, v3 REAL, v4 REAL, v5 REAL, v6 REAL, v7 REAL, v8 REAL, v9 REAL,"
                       " v10 REAL, v11 REAL, v12 REAL, v13 REAL)",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "sqlite schema");
    return db;
}

void SqliteSave(sqlite3* db, sqlite3_stmt* insert, const std::vector<Row>& rows)
{
    sqlite3_exec(db, "BEGIN; DELETE FROM paragraph;", nullptr, nullptr, nullptr);
    int seq = 0;
    for (const Row& row : rows) {
        sqlite3_bind_int(insert, 1, seq++);
        sqlite3_bind_int(insert, 2, row.type);
        sqlite3_bind_text(insert, 3, row.text.data(), static_cast<int>(row.text.size()), SQLITE_STATIC);
        for (int i = 0; i < 14; ++i) sqlite3_bind_double(insert, 4 + i, row.values[i]);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
}

std::vector<Row> SqliteRead(sqlite3* db)
{
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, text, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13"
                           " FROM paragraph ORDER BY seq", -1, &select, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        Row row;
        row.type = sqlite3_column_int(select, 0);
        row.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                        static_cast<size_t>(sqlite3_column_bytes(select, 1)));
        for (int i = 0; i < 14; ++i) row.values[i] = sqlite3_column_double(select, 2 + i);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    return rows;
}

sqlite3_stmt* PrepareInsert(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO paragraph VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    return insert;
}

void BM_Save_Sqlite(benchmark::State& state)
{
    const auto& rows = Rows();
    sqlite3* db = OpenDatabase(Folder() + "/rows.db");
    sqlite3_stmt* insert = PrepareInsert(db);
    SqliteSave(db, insert, rows);
    Check(SqliteRead(db) == rows, "SQLite gives back the paragraphs");
    for (auto _ : state) SqliteSave(db, insert, rows);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_Save_Sqlite)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Open_Sqlite(benchmark::State& state)
{
    const auto& rows = Rows();
    const std::string path = Folder() + "/rows.db";
    {
        sqlite3* db = OpenDatabase(path);
        sqlite3_stmt* insert = PrepareInsert(db);
        SqliteSave(db, insert, rows);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        auto read = SqliteRead(db);
        benchmark::DoNotOptimize(read.size());
        sqlite3_close(db);
    }
}
BENCHMARK(BM_Open_Sqlite)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Keeps the fastest repetition of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, added] = best.emplace(run.benchmark_name(), seconds);
            if (!added) it->second = std::min(it->second, seconds);
        }
    }
    double Ms(const std::string& prefix) const
    {
        for (const auto& [name, seconds] : best)
            if (name.rfind(prefix, 0) == 0) return seconds * 1e3;
        return 0;
    }
    std::map<std::string, double> best;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool linear = true;
    std::printf("\n%-26s %10s %12s %8s\n", "Recalculate", "time ms", "ns per line", "vs 1x");
    const double base = reporter.Ms("BM_Recalculate/2500") * 1e6 / 2500;
    for (int lines : {2500, 10000, 40000}) {
        const double ms = reporter.Ms("BM_Recalculate/" + std::to_string(lines));
        const double perLine = ms * 1e6 / lines;
        std::printf("%-26d %10.2f %12.1f %8.2f\n", lines, ms, perLine, base > 0 ? perLine / base : 0);
        if (perLine > 1.5 * base) linear = false;
    }
    std::printf("time per line %s within 1.5x of 2,500 lines at every size\n", linear ? "stays" : "does NOT stay");

    const double saveOurs = reporter.Ms("BM_Save_Ours"), openOurs = reporter.Ms("BM_Open_Ours");
    std::printf("\n%-28s %10s %14s %14s\n", "10,000 lines", "ours ms", "libgsf (ratio)", "SQLite (ratio)");
    std::printf("%-28s %10.1f %7.1f (%4.1fx) %7.1f (%4.1fx)\n", "save", saveOurs, reporter.Ms("BM_Save_Libgsf"),
                saveOurs / reporter.Ms("BM_Save_Libgsf"), reporter.Ms("BM_Save_Sqlite"),
                saveOurs / reporter.Ms("BM_Save_Sqlite"));
    std::printf("%-28s %10.1f %7.1f (%4.1fx) %7.1f (%4.1fx)\n", "open", openOurs, reporter.Ms("BM_Open_Libgsf"),
                openOurs / reporter.Ms("BM_Open_Libgsf"), reporter.Ms("BM_Open_Sqlite"),
                openOurs / reporter.Ms("BM_Open_Sqlite"));
    std::printf("save split: archive %.1f ms, export texts %.1f ms, storage write %.1f ms\n",
                reporter.Ms("BM_Save_PartArchive"), reporter.Ms("BM_Save_PartExportTexts"),
                reporter.Ms("BM_Save_PartStorageWrite"));
    std::filesystem::remove_all(Folder());
    return linear ? 0 : 1;
}
