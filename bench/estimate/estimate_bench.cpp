// The estimate document's recalculation and its file, beside the plain ways to keep the same data.
//
// Recalculate runs at 2,500, 10,000 and 40,000 cost lines (1x, 4x, 16x); the table at the end gives
// the time per line and its growth, which must stay within 1.5x of the smallest size.
//
// Save and open of estimates of 1,000, 4,000, 16,000 and 56,000 cost lines (esttool's generator,
// fixed seed; the file keeps a 16-bit paragraph count, and 56,000 cost lines with their text and
// subtotal lines are about 63,000 paragraphs), each side writing whole files that reach the disk
// (fsync):
//   - ours: the document's save (archive, the two job-cost texts, the compound file written beside
//     the target and renamed over it, the replaced file kept as the backup) and open (the compound file read, the archive loaded, the
//     estimate recalculated); the save is also split into its three parts, and the open's archive
//     load (paragraphs built from the contents stream's bytes) is timed alone. Each save follows an
//     edit, as a user saves: one cost line's quantity changed through the document (which
//     recalculates), another line at each save; the edit is left out of the timing, and the file
//     written is checked against the same estimate made anew, given the same edits and saved once;
//   - libgsf: the same five streams' bytes written as a compound file by gsf_outfile_msole over
//     gsf_output_stdio (which writes a temporary and renames it), then read back whole; the
//     streams are those of saves after one edit and after two, written in turn;
//   - SQLite (16,000 lines): the same paragraphs as rows (type, text and the fourteen cost fields) replaced in one
//     transaction (WAL, synchronous FULL, one prepared statement), then read back with one query.
// Every peer's result is checked against ours before timing. The checks at the end: save within 3x
// and open within 5x of libgsf's at every size (CPU time of the thread, the fsync waits left out on
// both sides, and wall time printed beside it), the time per line of save and open at 56,000 lines
// within 1.5x of that at 16,000 lines (the smaller sizes carry the fixed cost of a file: create,
// rename, backup, fsync, so their time per line is no base for growth), and the recalculation's
// time per line within 1.5x.
#include "../common/Checks.h"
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kSeed = 29;
constexpr int kFileSizes[] = {1000, 4000, 16000, 56000};
constexpr int kPartLines = 16000; // the save's parts and the SQLite peer
constexpr int kGrowthBase = 16000; // the size whose time per line growth is measured against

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
BENCHMARK(BM_Recalculate)->Apply([](auto* b) { bench::Sizes(b, {2500, 10000, 40000}); })->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

// ---- the estimate file ----

const char* const kStreams[] = {"CONTENTS", "MATRIXINFO", "AUTHORINFO", "QLT-PLAIN", "QLT-ADJUST"};

// A stream's bytes. Sized without a zero fill, as a reader that fills every byte at once is written:
// the fill would cost libgsf's read a fifth of its time.
template <class T>
struct NoFillAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoFillAllocator<U>;
    };
    NoFillAllocator() = default;
    template <class U>
    NoFillAllocator(const NoFillAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<uint8_t, NoFillAllocator<uint8_t>>;
using Streams = std::vector<std::pair<std::string, Bytes>>;

// The five streams of an estimate file.
Streams ReadStreams(const std::string& path)
{
    Streams out;
    platform::storage::Ref<IStorage> root;
    Check(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_NONE, root.Put()) == S_OK, "reading the estimate");
    for (const char* name : kStreams) {
        platform::storage::Ref<IStream> stream;
        Check(root->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put()) == S_OK, name);
        STATSTG stat;
        stream->Stat(&stat, STATFLAG_NONAME);
        Bytes bytes(stat.cbSize);
        ULONG n = 0;
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        out.emplace_back(name, std::move(bytes));
    }
    return out;
}

// The estimate of a size the file benchmarks write, made once.
CEstimateDoc& FileEstimate(int lines)
{
    static std::map<int, std::unique_ptr<CEstimateDoc>> docs;
    auto& doc = docs[lines];
    if (!doc) doc = GenerateEstimate(lines, kSeed);
    return *doc;
}

// The five streams of the saved estimate of a size, as our file holds them.
const Streams& SavedStreams(int lines)
{
    static std::map<int, Streams> cache;
    auto& streams = cache[lines];
    if (streams.empty()) {
        // Each size's document keeps its own files open, as an open estimate does.
        const std::string path = Folder() + "/streams-" + std::to_string(lines) + ".est";
        Check(FileEstimate(lines).DoSave(path), "saving the estimate");
        streams = ReadStreams(path);
    }
    return streams;
}

void FileSizes(benchmark::internal::Benchmark* b)
{
    for (int lines : kFileSizes) {
        b->Arg(lines);
        if (bench::Small()) break;
    }
    b->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
}

// The edits the save benchmarks make, as a user makes them through the document: cost line i's
// quantity raised by one, or back (SetQuantity tells the estimate, which recalculates and is
// modified). Edit k toggles the line kEditStride * k modulo the cost lines, so that each save
// writes other bytes than the one before.
constexpr int kEditStride = 7919;

std::vector<CParagraph*> CostLineList(CEstimateDoc& doc)
{
    std::vector<CParagraph*> lines;
    for (POSITION pos = doc.GetHeadPosition(); pos;)
        if (CParagraph* p = doc.GetNext(pos); p->GetType() == 26) lines.push_back(p);
    return lines;
}

// The cost lines' quantities as generated, and which of them an edit has raised.
struct Edits {
    explicit Edits(const std::vector<CParagraph*>& lines) : lines(lines), raised(lines.size())
    {
        for (const CParagraph* p : lines) quantities.push_back(p->GetCostRecord()->Qty.GetValue());
    }
    // Edit k.
    void Apply(int k)
    {
        const size_t i = static_cast<size_t>(k) * kEditStride % lines.size();
        raised[i] = !raised[i];
        lines[i]->SetQuantity(quantities[i] + (raised[i] ? 1 : 0));
    }
    std::vector<CParagraph*> lines;
    std::vector<bool> raised;
    std::vector<double> quantities;
};

// The streams of the estimate of a size after edits 0..count-1, saved by a document made anew.
Streams EditedStreams(int lines, int count)
{
    std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(lines, kSeed);
    Edits edits(CostLineList(*doc));
    for (int k = 0; k < count; ++k) edits.Apply(k);
    const std::string path = Folder() + "/edited-" + std::to_string(lines) + "-" + std::to_string(count) + ".est";
    Check(doc->DoSave(path), "saving the edited estimate");
    Streams streams = ReadStreams(path);
    doc->OnCloseDocument();
    return streams;
}

// The save that follows an edit, as the user saves: each timed save writes the estimate as one
// more cost line's quantity was changed (the edit and the recalculation it brings outside the
// timing; the save's own work, the archive, the texts and the file, inside).
void BM_Save_Ours(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    SavedStreams(lines);
    CEstimateDoc& doc = FileEstimate(lines);
    // As the Save command does: the file replaced keeps a backup.
    doc.m_suppressBackup = false;
    const std::string path = Folder() + "/ours-" + std::to_string(lines) + ".est";
    Edits edits(CostLineList(doc));
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edits.Apply(count++);
        Check(doc.IsModified(), "an edit modifies the estimate");
        state.ResumeTiming();
        Check(doc.DoSave(path), "save");
    }
    // The file holds the estimate as edited: the streams of the same estimate made anew, given the
    // same edits and saved once.
    Check(ReadStreams(path) == EditedStreams(lines, count), "a save after edits writes the estimate as edited");
    // Back as the other benchmarks take it.
    while (count > 0) edits.Apply(--count);
    Check(doc.DoSave(path) && ReadStreams(path) == SavedStreams(lines), "the estimate is back as it was");
}
BENCHMARK(BM_Save_Ours)->Apply(FileSizes);

void BM_Save_PartArchive(benchmark::State& state)
{
    CEstimateDoc& doc = FileEstimate(kPartLines);
    for (auto _ : state) {
        CMemFile file(4096);
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        doc.Serialize(ar);
        ar.Close();
        benchmark::DoNotOptimize(file.GetLength());
    }
}
BENCHMARK(BM_Save_PartArchive)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

void BM_Save_PartExportTexts(benchmark::State& state)
{
    CEstimateDoc& doc = FileEstimate(kPartLines);
    // As the save renders them after an edit: the adjusted text holds no copy of what it shares with
    // the plain one, and the lines that read as at the last render come from its text.
    Edits edits(CostLineList(doc));
    std::string adjusted;
    size_t tail = 0;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edits.Apply(count++);
        state.ResumeTiming();
        const auto plain = doc.WriteJobCostExportsForSave(adjusted, tail);
        benchmark::DoNotOptimize(plain->size() + adjusted.size() + tail);
    }
    while (count > 0) edits.Apply(--count);
}
BENCHMARK(BM_Save_PartExportTexts)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

// The compound file of the ready streams through our storage layer, as the save writes it.
void BM_Save_PartStorageWrite(benchmark::State& state)
{
    const auto& streams = SavedStreams(kPartLines);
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
BENCHMARK(BM_Save_PartStorageWrite)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

void GsfWrite(const std::string& path, const Streams& streams)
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

Streams GsfRead(const std::string& path)
{
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    Check(input != nullptr, "gsf input");
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    Check(ole != nullptr, "gsf infile");
    Streams out;
    for (const char* name : kStreams) {
        GsfInput* child = gsf_infile_child_by_name(ole, name);
        Check(child != nullptr, name);
        Bytes bytes(static_cast<size_t>(gsf_input_size(child)));
        if (!bytes.empty()) Check(gsf_input_read(child, bytes.size(), bytes.data()) != nullptr, "gsf read");
        out.emplace_back(name, std::move(bytes));
        g_object_unref(child);
    }
    g_object_unref(ole);
    return out;
}

// libgsf writes the streams of saves after an edit: those after one edit and after two, in turn.
void BM_Save_Libgsf(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const Streams edited[2] = {EditedStreams(lines, 1), EditedStreams(lines, 2)};
    Check(edited[0] != edited[1] && edited[0] != SavedStreams(lines), "each edit changes the streams");
    const std::string path = Folder() + "/gsf.est";
    for (const Streams& streams : edited) {
        GsfWrite(path, streams);
        Check(GsfRead(path) == streams, "libgsf gives back the streams");
    }
    int saves = 0;
    for (auto _ : state) GsfWrite(path, edited[++saves % 2]);
}
BENCHMARK(BM_Save_Libgsf)->Apply(FileSizes);

void BM_Open_Ours(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string path = Folder() + "/open.est";
    ParaParseStruct expected;
    {
        std::unique_ptr<CEstimateDoc> saved = GenerateEstimate(lines, kSeed);
        Check(saved->DoSave(path), "save for open");
        expected = saved->GetTotals(0);
    }
    for (auto _ : state) {
        CEstimateDoc doc;
        Check(doc.OnOpenDocument(path), "open");
        state.PauseTiming();
        Check(CostLines(doc) == lines && doc.GetTotals(0).TotalTotalOnly == expected.TotalTotalOnly,
              "the opened estimate is the saved one");
        doc.OnCloseDocument();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open_Ours)->Apply(FileSizes);

// The open's archive load alone: the paragraphs and the document's records built from the
// CONTENTS bytes (in memory), without the compound file and without the recalculation.
void BM_Open_PartArchive(benchmark::State& state)
{
    const Bytes& contents = SavedStreams(kPartLines)[0].second;
    CEstimateDoc& saved = FileEstimate(kPartLines);
    CEstimateDoc doc;
    for (auto _ : state) {
        state.PauseTiming();
        doc.DeleteContents();
        CMemFile file(contents.data(), static_cast<UINT>(contents.size()));
        state.ResumeTiming();
        CArchive ar(&file, CArchive::load | CArchive::bNoFlushOnDelete, 4096);
        ar.m_pDocument = &doc;
        doc.Serialize(ar);
        ar.Close();
    }
    Check(doc.GetParagraphList()->GetCount() == saved.GetParagraphList()->GetCount() && CostLines(doc) == kPartLines,
          "the archive load gives the saved paragraphs");
    // Stored again, the loaded document gives the stream it was loaded from.
    CMemFile again(4096);
    {
        CArchive ar(&again, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        ar.m_pDocument = &doc;
        doc.Serialize(ar);
        ar.Close();
    }
    Check(std::ranges::equal(again.Detach(), contents), "the loaded document stores the bytes it was loaded from");
    doc.DeleteContents();
}
BENCHMARK(BM_Open_PartArchive)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

void BM_Open_Libgsf(benchmark::State& state)
{
    const auto& streams = SavedStreams(static_cast<int>(state.range(0)));
    const std::string path = Folder() + "/gsf.est";
    GsfWrite(path, streams);
    for (auto _ : state) {
        auto read = GsfRead(path);
        benchmark::DoNotOptimize(read.size());
    }
}
BENCHMARK(BM_Open_Libgsf)->Apply(FileSizes);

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
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(kPartLines, kSeed);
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
BENCHMARK(BM_Save_Sqlite)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_Open_Sqlite)->Repetitions(bench::Reps(5))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%-26s %10s %12s %8s\n", "Recalculate", "CPU ms", "ns per line", "vs 1x");
        const double base = reporter.Cpu("BM_Recalculate/2500") * 1e9 / 2500;
        double worst = 0;
        for (int lines : {2500, 10000, 40000}) {
            const double seconds = reporter.Cpu("BM_Recalculate/" + std::to_string(lines));
            const double perLine = seconds * 1e9 / lines;
            std::printf("%-26d %10.2f %12.1f %8.2f\n", lines, seconds * 1e3, perLine, base > 0 ? perLine / base : 0);
            if (base > 0) worst = std::max(worst, perLine / base);
        }
        checks.AtMost("recalculation: time per line, worst size / 2,500 lines", worst, 1.5, "^BM_Recalculate/");

        std::printf("\n%8s %-5s %12s %12s %12s %12s %8s %10s\n", "lines", "", "ours CPU ms", "libgsf CPU", "ours wall ms",
                    "libgsf wall", "CPU ratio", "us/line");
        for (const char* op : {"Save", "Open"}) {
            const double bound = std::string(op) == "Save" ? 3.0 : 5.0;
            for (int lines : kFileSizes) {
                const std::string ours = std::string("BM_") + op + "_Ours/" + std::to_string(lines),
                                  peer = std::string("BM_") + op + "_Libgsf/" + std::to_string(lines);
                const double a = reporter.Cpu(ours), b = reporter.Cpu(peer);
                if (a <= 0 || b <= 0) continue;
                std::printf("%8d %-5s %12.2f %12.2f %12.2f %12.2f %8.2f %10.2f\n", lines, op, a * 1e3, b * 1e3,
                            reporter.Real(ours) * 1e3, reporter.Real(peer) * 1e3, a / b, a / lines * 1e6);
                checks.AtMost(std::string(op) + " / libgsf's, CPU, " + std::to_string(lines) + " lines", a / b, bound,
                              bench::FilterOf(ours) + "|" + bench::FilterOf(peer));
            }
            const double anchor = reporter.Cpu(std::string("BM_") + op + "_Ours/" + std::to_string(kGrowthBase)),
                         largest = reporter.Cpu(std::string("BM_") + op + "_Ours/" + std::to_string(kFileSizes[3]));
            if (anchor > 0 && largest > 0)
                checks.AtMost(std::string(op) + ": CPU per line, 56,000 / 16,000 lines",
                              (largest / kFileSizes[3]) / (anchor / kGrowthBase), 1.5, std::string("^BM_") + op + "_Ours/");
        }
        const std::string part = "/" + std::to_string(kPartLines);
        std::printf("\n%d lines: save split (CPU): archive %.1f ms, export texts %.1f ms, storage write %.1f ms; "
                    "open's archive load %.1f ms; SQLite rows save %.1f ms, open %.1f ms\n",
                    kPartLines, reporter.Cpu("BM_Save_PartArchive") * 1e3, reporter.Cpu("BM_Save_PartExportTexts") * 1e3,
                    reporter.Cpu("BM_Save_PartStorageWrite") * 1e3, reporter.Cpu("BM_Open_PartArchive") * 1e3,
                    reporter.Cpu("BM_Save_Sqlite") * 1e3, reporter.Cpu("BM_Open_Sqlite") * 1e3);
    });
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return code;
}
