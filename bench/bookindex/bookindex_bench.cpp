// Keyword search over a generated costbook-like index, timed beside SQLite FTS5 answering
// the same queries over the same corpus.
#include "libs/bookindex/IndexCreation.h"
#include "libs/bookindex/IndexViewer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Record {
    uint32_t id;
    uint32_t page;
    std::vector<std::string> keywords;
};

struct Corpus {
    std::vector<Record> records;
    std::vector<std::pair<std::string, uint32_t>> skus; // text, number (page in records)
    size_t keywordCount = 0;
    size_t references = 0;
};

// Words of a trade vocabulary, then made-up words to reach a costbook's size.
std::vector<std::string> Vocabulary(std::mt19937& rng)
{
    std::vector<std::string> words = {
        "pipe",   "steel",  "black",   "copper", "valve",  "fitting", "elbow",    "concrete", "block", "wall",
        "board",  "gypsum", "stud",    "frame",  "door",   "window",  "roof",     "shingle",  "tile",  "floor",
        "joist",  "beam",   "column",  "footing", "rebar", "mesh",    "insulation", "duct",   "wire",  "conduit",
        "panel",  "switch", "outlet",  "fixture", "sink",  "toilet",  "paint",    "primer",   "stain", "sealant",
        "gravel", "sand",   "asphalt", "curb",   "gutter", "flashing", "lumber",  "plywood",  "nail",  "screw",
    };
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "po", "si", "ve", "do",
                                      "ga", "fe", "bi", "zu", "ho", "ra", "te", "ni", "mo", "ly"};
    std::set<std::string> seen(words.begin(), words.end());
    std::uniform_int_distribution<int> syl(0, 19), len(2, 4);
    while (words.size() < 4000) {
        std::string w;
        for (int n = len(rng); n > 0; --n) w += syllables[syl(rng)];
        if (seen.insert(w).second) words.push_back(w);
    }
    return words;
}

Corpus MakeCorpus()
{
    std::mt19937 rng(1234567);
    const std::vector<std::string> words = Vocabulary(rng);
    // Zipf-like word choice: the trade words are common, the made-up ones rare.
    std::vector<double> weights(words.size());
    for (size_t i = 0; i < words.size(); ++i) weights[i] = 1.0 / (1.0 + static_cast<double>(i));
    std::discrete_distribution<size_t> pickWord(weights.begin(), weights.end());
    std::uniform_int_distribution<int> wordsPerKeyword(1, 4), keywordsPerRecord(1, 4), reuse(0, 9);

    Corpus c;
    std::vector<std::string> pool;
    std::set<std::string> distinct;
    uint32_t page = 1;
    for (uint32_t id = 1; id <= 130000; ++id) {
        if (id % 12 == 0) ++page;
        Record r{id, page, {}};
        for (int k = keywordsPerRecord(rng); k > 0; --k) {
            std::string kw;
            if (!pool.empty() && reuse(rng) < 4) {
                kw = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
            } else {
                if (id % 40 == 0) kw = "black steel ";
                for (int n = wordsPerKeyword(rng); n > 0; --n) kw += (kw.empty() || kw.back() == ' ' ? "" : " ") + words[pickWord(rng)];
                pool.push_back(kw);
            }
            distinct.insert(kw);
            r.keywords.push_back(kw);
        }
        c.references += r.keywords.size();
        c.records.push_back(std::move(r));
    }
    for (uint32_t s = 0; s < 20000; ++s) c.skus.emplace_back(std::to_string(100000 + s * 7), 100000 + s * 7);
    c.references += c.skus.size();
    c.keywordCount = distinct.size() + c.skus.size();
    return c;
}

std::string WriteIndex(const Corpus& c, const std::string& path)
{
    const DWORD h = CreateIndexer();
    CreateNewIndexFileA(h, path, true);
    for (const Record& r : c.records)
        for (const std::string& kw : r.keywords) AddBookmarkID(h, kw, r.id, r.page);
    for (const auto& [text, number] : c.skus) AddSku(h, text, number, number % 5000);
    const HRESULT hr = FinalizeIndex(h);
    DestroyIndexer(h);
    if (hr != S_OK) {
        std::fprintf(stderr, "index not written: %08x\n", static_cast<unsigned>(hr));
        std::exit(1);
    }
    return path;
}

sqlite3* BuildFts(const Corpus& c)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE book USING fts5(keywords, page UNINDEXED, prefix='2 3')", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO book(rowid, keywords, page) VALUES(?, ?, ?)", -1, &insert, nullptr);
    auto add = [&](int64_t rowid, const std::string& text, int page) {
        sqlite3_bind_int64(insert, 1, rowid);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, page);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    for (const Record& r : c.records) {
        std::string text;
        for (const std::string& kw : r.keywords) text += (text.empty() ? "" : " ; ") + kw;
        add(r.id, text, static_cast<int>(r.page));
    }
    for (const auto& [text, number] : c.skus) add(number, text, static_cast<int>(number % 5000));
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

struct Query {
    const char* name;
    const char* ours;
    const char* fts;
};

const Query kQueries[] = {
    {"single_word", "valve", "valve*"},
    {"prefix", "con", "con*"},
    {"two_required", "+steel +pipe", "steel* AND pipe*"},
    {"phrase", "\"black steel\"", "\"black steel\""},
    {"excluded", "pipe -copper", "pipe* NOT copper*"},
};

// Collects the mean time of every run for the closing comparison.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Corpus corpus = MakeCorpus();
    const auto dir = std::filesystem::temp_directory_path() / "bookindex-bench";
    std::filesystem::create_directories(dir);
    const std::string path = WriteIndex(corpus, (dir / "bench.idx").string());

    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex(path) != S_OK) {
        std::fprintf(stderr, "index not readable\n");
        return 1;
    }
    sqlite3* db = BuildFts(corpus);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, page FROM book WHERE book MATCH ? ORDER BY rank LIMIT 500", -1, &select,
                       nullptr);
    std::printf("corpus: %zu keywords, %zu page references, %zu records, index %ju bytes\n", corpus.keywordCount,
                corpus.references, corpus.records.size() + corpus.skus.size(),
                static_cast<uintmax_t>(std::filesystem::file_size(path)));

    for (const Query& q : kQueries) {
        viewer.Search(q.ours, nullptr, 0, 0);
        int ftsRows = 0;
        sqlite3_bind_text(select, 1, q.fts, -1, SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW) ++ftsRows;
        sqlite3_reset(select);
        std::printf("%-13s ours: %d kept of %d   fts5: %d rows\n", q.name, viewer.GetFinalResultSize(),
                    viewer.GetResultCount(), ftsRows);

        benchmark::RegisterBenchmark((std::string("BookIndex/") + q.name).c_str(), [&viewer, q](benchmark::State& s) {
            for (auto _ : s) {
                viewer.Search(q.ours, nullptr, 0, 0);
                // Walk the kept results as the index window does.
                for (int i = 0; i < viewer.GetFinalResultSize(); ++i) {
                    viewer.MoveToIndexEntry(i);
                    benchmark::DoNotOptimize(viewer.GetCurrentIndexEntry().GetIdValue());
                }
            }
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("FTS5/") + q.name).c_str(), [select, q](benchmark::State& s) {
            for (auto _ : s) {
                sqlite3_bind_text(select, 1, q.fts, -1, SQLITE_STATIC);
                while (sqlite3_step(select) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
                sqlite3_reset(select);
            }
        })->Unit(benchmark::kMicrosecond);
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-13s %12s %12s %8s\n", "query", "BookIndex us", "FTS5 us", "ratio");
    for (const Query& q : kQueries) {
        const double ours = reporter.times[std::string("BookIndex/") + q.name];
        const double fts = reporter.times[std::string("FTS5/") + q.name];
        if (ours > 0 && fts > 0) std::printf("%-13s %12.1f %12.1f %8.2f\n", q.name, ours, fts, fts / ours);
    }
    std::printf("(ratio = FTS5 time / BookIndex time; above 1 means BookIndex is faster)\n");

    sqlite3_finalize(select);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
