// Keyword index creation and search over generated costbook-like corpora of three sizes,
// timed beside SQLite FTS5 set up for the same output.
//
// The FTS5 peers are configured as an SQLite user would for this job: one row per record or
// SKU with a unique rowid (record ids and SKU numbers do not overlap; every insert is
// checked), the record's keywords in separate columns so that a phrase cannot run from one
// keyword into the next, prefix indexes 'prefix=2 3 4 5 6', 'optimize' after the bulk load,
// journal and syncing off while loading. Results come in rowid order with LIMIT 500 and the
// full count from count(*), which is what the keyword search gives when every result has
// the same hit count. The second peer is the same table with detail=column.
//
// Both sides must give the same kept ids, pages and count; the bench checks it before
// timing. The keyword search stops a term that has passed 2500 results at the end of the
// index line that crossed the mark, so the queries use words whose results come from lines
// that are not cut at any corpus size: words that occur only after the first word of a
// keyword (reached through one word line each), and a prefix whose first word is rare.
//
// The reading connection maps the file and has a page cache that holds it (mmap_size,
// cache_size). Later queries run interleaved in one process (ours, FTS5, FTS5 detail=column,
// next query, ...) and the median of the repetitions is reported. A user's first search is
// timed as it happens: a new process (this program run again) opens the index and makes one
// query, reading every kept row, on both sides (FTS5 through a new connection set up as for the
// later queries); seven rounds interleaved over the query kinds, the median of each, and both
// sides' answers compared in every round. Its figure is the child's CPU time, the kernel's
// share (page faults, mappings) included, from just before the open to the last row read.
//
// Creation is timed on two corpora: the query corpus, which takes 40 % of its keywords again,
// and a varied one shaped like a real costbook (at most 5 % of keyword entries repeat a text),
// each beside FTS5 with and without prefix indexes (the latter still answers prefix queries).
// The varied index is checked to give the same answers as both FTS5 tables. Creation is also
// timed beside writing the finished index's bytes to a new file in 64 KiB writes.
//
// A third corpus, independent of the two, holds construction-item records (a material, an
// item, a size and unit, spec words, words drawn with Zipf frequencies from a plain word list),
// at 1x and 4x, beside FTS5 with prefix indexes '2 3' and without (columnsize=0: nothing is
// ranked); its queries are picked from its own word counts.
//
// Checks that fail the program, on every corpus at every size: every later query ahead of
// FTS5; a new process's open plus first query of every kind within 1.5x of FTS5's; creation
// ahead of FTS5 with and without prefix indexes. These comparisons have no noise margin: a
// miss measures its sizes twice more and the median of three decides. With a 10 % margin:
// creation time per keyword at the largest size within 1.5x of the smallest's, and the phrase
// query's growth from the smallest to the largest size no steeper than FTS5's. Times are CPU
// time.
//
// Usage: bench_bookindex [--quick] [--reps N] [--scale N] [--creation] [--write-index PATH
// [--varied | --items]]; the sizes are 1x, 4x and 10x (--quick leaves out 10x, whose FTS5
// builds take minutes; the construction-item corpus runs at 1x and 4x); --scale runs one size
// only (every corpus at it, the construction-item corpus only at 1x or 4x); --creation times
// index creation alone on every corpus (with --items: on the construction-item one only);
// --write-index writes the query corpus's index (--varied: the varied one's; --items: the
// construction-item one's, with its FTS5 table beside it as PATH.fts, printing its queries)
// at --scale (default 1x) for profiling. Small mode (TOLVANE_BENCH_SMALL) runs the smallest size
// once, on a quarter of each 1x corpus, builds each index and opens it once, makes one round of
// first queries in new processes, and checks only that both sides give the same answers.
#include "../common/Checks.h"
#include "libs/bookindex/HugeVector.h"
#include "libs/bookindex/IndexCreation.h"
#include "libs/bookindex/IndexViewer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// CPU time of the calling thread: every side runs on this thread, and on a shared machine the
// wall clock mostly measures the other programs.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The run's scratch folder (corpora, indexes, FTS5 tables), removed when the run fails too.
std::filesystem::path g_scratch;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_bookindex: %s\n", what.c_str());
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    std::exit(1);
}

struct Record {
    uint32_t id;
    uint32_t page;
    std::vector<std::string> keywords;
};

struct Corpus {
    std::vector<Record> records;
    std::vector<std::pair<std::string, uint32_t>> skus; // text, SKU number
    size_t keywordCount = 0;
    size_t entries = 0, distinctTexts = 0; // keyword entries of records, their distinct texts
    double RepeatedShare() const { return entries ? 1.0 - static_cast<double>(distinctTexts) / static_cast<double>(entries) : 0; }
};

constexpr uint32_t kFirstSkuNumber = 10000000; // above every record id

std::vector<std::string> MadeUpWords(std::mt19937& rng, size_t count, std::set<std::string>& seen)
{
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "po", "si", "ve", "do",
                                      "ga", "fe", "bi", "zu", "ho", "ra", "te", "ni", "mo", "ly"};
    std::uniform_int_distribution<int> syl(0, 19), len(2, 4);
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string w;
        for (int n = len(rng); n > 0; --n) w += syllables[syl(rng)];
        if (seen.insert(w).second) words.push_back(w);
    }
    return words;
}

// Keywords of one to four words. First words come from one list, later words from another
// that holds the query words; both lists are Zipf-weighted, the made-up words rare. The
// repeated corpus takes 40 % of its keywords again from those made before; the varied one,
// shaped like a real costbook, takes 5 % again and makes every other keyword a new text.
// A count of the 1x corpus at a scale; small mode (CI's check that both sides still give the same
// answers) builds a quarter of the 1x corpus.
uint32_t Scaled(uint32_t atOneX, int scale)
{
    return atOneX * static_cast<uint32_t>(scale) / (bench::Small() ? 4u : 1u);
}

Corpus MakeCorpus(int scale, bool varied = false)
{
    std::mt19937 rng(1234567);
    std::set<std::string> seen;
    std::vector<std::string> first = {"gate",   "concrete", "block", "wall",   "gypsum", "stud",   "door",
                                      "window", "roof",     "floor", "joist",  "beam",   "column", "footing",
                                      "rebar",  "duct",     "wire",  "conduit", "panel", "switch", "outlet",
                                      "fixture", "sink",    "toilet", "paint", "primer", "gravel", "sand",
                                      "asphalt", "curb",    "gutter", "lumber", "plywood", "nail", "screw"};
    std::vector<std::string> later = {"pipe",  "steel",   "copper", "valve",      "board",  "frame",  "tile",
                                      "mesh",  "black",   "sealant", "insulation", "flashing", "fitting", "elbow",
                                      "shingle", "stain"};
    seen.insert(first.begin(), first.end());
    seen.insert(later.begin(), later.end());
    seen.insert("valance");
    const size_t madeUp = Scaled(2000, scale);
    for (const auto& w : MadeUpWords(rng, madeUp, seen)) first.push_back(w);
    for (const auto& w : MadeUpWords(rng, madeUp, seen)) later.push_back(w);
    auto zipf = [](size_t n) {
        std::vector<double> weights(n);
        for (size_t i = 0; i < n; ++i) weights[i] = 1.0 / (1.0 + static_cast<double>(i));
        return std::discrete_distribution<size_t>(weights.begin(), weights.end());
    };
    auto pickFirst = zipf(first.size());
    auto pickLater = zipf(later.size());
    std::uniform_int_distribution<int> wordsPerKeyword(1, 4), keywordsPerRecord(1, 4), reuse(0, 9);
    std::uniform_int_distribution<int> perMille(0, 999), percent(0, 99);

    Corpus c;
    std::vector<std::string> pool;
    std::set<std::string> distinct;
    const uint32_t records = Scaled(130000u, scale);
    uint32_t page = 1;
    for (uint32_t id = 1; id <= records; ++id) {
        if (id % 12 == 0) ++page;
        Record r{id, page, {}};
        const int keywords = keywordsPerRecord(rng);
        for (int k = 0; k < keywords; ++k) {
            std::string kw;
            if (!pool.empty() && (varied ? percent(rng) < 4 : reuse(rng) < 4)) {
                kw = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
            } else {
                for (int attempt = 0;; ++attempt) {
                    kw = first[pickFirst(rng)];
                    if (id % 40 == 0 && k == 0) kw += " black steel";
                    for (int n = wordsPerKeyword(rng) - 1; n > 0; --n) kw += " " + later[pickLater(rng)];
                    // A rare word sharing its first letters with a common one (the prefix query).
                    if (perMille(rng) == 0 && id % 7 == 0) kw += " valance";
                    if (!varied || attempt == 50 || !distinct.count(kw)) break;
                }
                pool.push_back(kw);
            }
            // A record holds each keyword once (one column per keyword on the FTS5 side).
            if (std::find(r.keywords.begin(), r.keywords.end(), kw) != r.keywords.end()) continue;
            distinct.insert(kw);
            r.keywords.push_back(kw);
            ++c.entries;
        }
        c.records.push_back(std::move(r));
    }
    for (uint32_t s = 0; s < Scaled(20000u, scale); ++s) {
        const uint32_t number = kFirstSkuNumber + s * 7;
        c.skus.emplace_back(std::to_string(number), number);
    }
    c.keywordCount = distinct.size() + c.skus.size();
    c.distinctTexts = distinct.size();
    if (varied && c.RepeatedShare() > 0.05) Fail("the varied corpus repeats more than 5 % of its keyword texts");
    return c;
}

uint32_t SkuPage(uint32_t number) { return number % 5000 + 1; }

// Every timed build starts with the memory a process that builds one index has: nothing that an
// earlier build in this process freed is kept for it, neither the index's own kept mappings nor
// the heap's free pages. (The costbook compiler builds one index per run.)
void ForgetFreedMemory()
{
    hugepages::ReleaseKept();
    ::malloc_trim(0);
}

double WriteIndex(const Corpus& c, const std::string& path)
{
    ForgetFreedMemory();
    const auto t0 = Clock::now();
    const DWORD h = CreateIndexer();
    if (CreateNewIndexFileA(h, path, true) != S_OK) Fail("cannot create " + path);
    for (const Record& r : c.records)
        for (const std::string& kw : r.keywords)
            if (AddBookmarkID(h, kw, r.id, r.page) != S_OK) Fail("entry refused: " + kw);
    for (const auto& [text, number] : c.skus)
        if (AddSku(h, text, number, SkuPage(number)) != S_OK) Fail("SKU refused: " + text);
    const HRESULT hr = FinalizeIndex(h);
    DestroyIndexer(h);
    if (hr != S_OK) Fail("index not written");
    return Ms(t0, Clock::now());
}

// Writes the bytes to a new file as one sequential pass of 64 KiB writes.
double RawWrite(const std::string& bytes, const std::string& path)
{
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create " + path);
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min<size_t>(65536, bytes.size() - done);
        if (::write(fd, bytes.data() + done, n) != static_cast<ssize_t>(n)) Fail("write failed");
        done += n;
    }
    ::close(fd);
    return Ms(t0, Clock::now());
}

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        Fail(std::string(sql) + ": " + text);
    }
}

// FTS5 with prefix indexes 2 to 6 as the query peer; without them it still answers prefix
// queries (by walking the terms that begin with the prefix) and builds faster. prefix: the
// prefix lengths indexed ("" for none); columns: keyword columns; columnSize false: no
// column sizes kept (no query ranks).
sqlite3* BuildFts(const Corpus& c, const std::string& path, bool detailColumn, double& ms,
                  const std::string& prefix = "2 3 4 5 6", int columns = 4, bool columnSize = true)
{
    const bool prefixIndexes = !prefix.empty();
    std::filesystem::remove(path);
    ForgetFreedMemory();
    const auto t0 = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
    Exec(db, "PRAGMA journal_mode=OFF");
    Exec(db, "PRAGMA synchronous=OFF");
    const std::string options = (prefixIndexes ? ", prefix='" + prefix + "'" : std::string()) +
                                (detailColumn ? ", detail=column" : "") + (columnSize ? "" : ", columnsize=0");
    std::string names, marks;
    for (int k = 1; k <= columns; ++k) names += "k" + std::to_string(k) + ", ", marks += "?, ";
    Exec(db, ("CREATE VIRTUAL TABLE book USING fts5(" + names + "page UNINDEXED" + options + ")").c_str());
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, ("INSERT INTO book(rowid, " + names + "page) VALUES(?, " + marks + "?)").c_str(), -1,
                           &insert, nullptr) != SQLITE_OK)
        Fail("prepare insert");
    auto add = [&](int64_t rowid, const std::vector<std::string>& keywords, uint32_t page) {
        if (keywords.size() > static_cast<size_t>(columns)) Fail("a record has more keywords than the table columns");
        sqlite3_bind_int64(insert, 1, rowid);
        for (int k = 0; k < columns; ++k) {
            if (k < static_cast<int>(keywords.size()))
                sqlite3_bind_text(insert, 2 + k, keywords[k].c_str(), static_cast<int>(keywords[k].size()), SQLITE_STATIC);
            else sqlite3_bind_null(insert, 2 + k);
        }
        sqlite3_bind_int(insert, 2 + columns, static_cast<int>(page));
        if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert of row " + std::to_string(rowid) + ": " + sqlite3_errmsg(db));
        sqlite3_reset(insert);
    };
    for (const Record& r : c.records) add(r.id, r.keywords, r.page);
    for (const auto& [text, number] : c.skus) add(number, {text}, SkuPage(number));
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "INSERT INTO book(book) VALUES('optimize')");
    ms = Ms(t0, Clock::now());
    return db;
}

struct Query {
    const char* name;
    const char* ours;
    const char* fts;
};

const Query kQueries[] = {
    {"single_word", "valve", "valve"},
    {"prefix", "val", "val*"},
    {"two_required", "+steel +pipe", "steel AND pipe"},
    {"phrase", "\"black steel\"", "\"black steel\""},
    {"excluded", "pipe -copper", "pipe NOT copper"},
};
constexpr size_t kQueryCount = std::size(kQueries);
// A user's first search in a new process: within this factor of FTS5's open plus query.
constexpr double kFirstQueryBound = 1.5;

struct Answer {
    int count = 0;
    std::vector<std::pair<uint64_t, std::string>> kept; // id, page text
};

// The keyword search as the index window uses it: search, then each kept row's id and pages.
Answer Ours(BookIndex::CIndexViewer& viewer, const char* query)
{
    Answer a;
    if (viewer.Search(query, nullptr, 0, 0) != S_OK) Fail(std::string("search failed: ") + query);
    a.count = viewer.GetResultCount();
    const int kept = viewer.GetFinalResultSize();
    a.kept.reserve(static_cast<size_t>(kept));
    std::string pages;
    for (int i = 0; i < kept; ++i) {
        viewer.MoveToIndexEntry(i);
        BookIndex::CIndexEntry entry = viewer.GetCurrentIndexEntry();
        entry.GetPageSetString(pages);
        a.kept.emplace_back(entry.GetIdValue(), pages);
    }
    return a;
}

struct FtsPeer {
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* rows = nullptr;
    // The reading connection as an expert sets it up: the file mapped and a page cache that holds it.
    void Prepare()
    {
        Exec(db, "PRAGMA mmap_size=1073741824");
        Exec(db, "PRAGMA cache_size=-262144");
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM book WHERE book MATCH ?1", -1, &count, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "SELECT rowid, page FROM book WHERE book MATCH ?1 ORDER BY rowid LIMIT 500", -1,
                               &rows, nullptr) != SQLITE_OK)
            Fail("prepare select");
    }
    // False when this table cannot answer the query (phrases with detail=column).
    bool Run(const char* query, Answer& a)
    {
        a = Answer();
        sqlite3_bind_text(count, 1, query, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(count);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(count);
            return false;
        }
        a.count = sqlite3_column_int(count, 0);
        sqlite3_reset(count);
        sqlite3_bind_text(rows, 1, query, -1, SQLITE_STATIC);
        int step = 0;
        while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
            const auto* page = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
            a.kept.emplace_back(static_cast<uint64_t>(sqlite3_column_int64(rows, 0)), page ? page : "");
        }
        sqlite3_reset(rows);
        return step == SQLITE_DONE;
    }
    void Close()
    {
        sqlite3_finalize(count);
        sqlite3_finalize(rows);
        sqlite3_close(db);
    }
};

// An answer as one line of text: count, kept rows and a digest of their ids and page texts (FTS5's
// page read as a number, as the checks before timing compare them).
std::string Digest(const Answer& a, bool ftsPages)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    for (const auto& [id, page] : a.kept) {
        const std::string text = ftsPages ? std::to_string(std::stoul(page)) : page;
        mix(&id, sizeof id);
        mix(text.data(), text.size());
        mix("|", 1);
    }
    return std::to_string(a.count) + " " + std::to_string(a.kept.size()) + " " + std::to_string(h);
}

// CPU time of the process: the child's whole work, the kernel's share (page faults, mappings)
// included.
double ProcessCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The child of a first-query measurement: a new process that opens the index (or the FTS5
// table) and makes one query, reading every kept row, as a user's first search in a new
// CostDesk does. Prints the CPU milliseconds from just before the open to the last row read,
// then the answer's digest.
int FirstQueryChild(const std::string& side, const std::string& path, const std::string& query)
{
    Answer answer;
    const double t0 = ProcessCpuMs();
    double t1 = 0;
    if (side == "ours") {
        auto* viewer = new BookIndex::CIndexViewer; // left open: the process ends with the measurement
        if (viewer->OpenIndex(path) != S_OK) Fail("index not readable");
        answer = Ours(*viewer, query.c_str());
        t1 = ProcessCpuMs();
    } else {
        FtsPeer fresh;
        if (sqlite3_open_v2(path.c_str(), &fresh.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            Fail("cannot open " + path);
        fresh.Prepare();
        if (!fresh.Run(query.c_str(), answer)) Fail("FTS5 cannot answer " + query);
        t1 = ProcessCpuMs();
    }
    std::printf("%.4f %s\n", t1 - t0, Digest(answer, side != "ours").c_str());
    std::fflush(stdout);
    ::_exit(0);
}

// Runs this program as a first-query child; its figure (ms) and the answer's digest.
std::pair<double, std::string> RunFirstQueryChild(const char* side, const std::string& path, const char* query)
{
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        ::dup2(out[1], 1);
        const char* args[] = {self.c_str(), "--first-query", side, path.c_str(), query, nullptr};
        ::execv(self.c_str(), const_cast<char* const*>(args));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(std::string("the first-query child failed: ") + side + " " + query);
    const size_t space = text.find(' ');
    if (space == std::string::npos) Fail("no figure from the first-query child");
    std::string digest = text.substr(space + 1);
    while (!digest.empty() && digest.back() == '\n') digest.pop_back();
    return {std::stod(text.substr(0, space)), digest};
}

constexpr int kFirstQueryRounds = 7;

// What a user waits for on a book's first search: a new process opens the index and makes one
// query, on both sides (the FTS5 table opened by a new connection set up as for the later
// queries), for every query kind; seven rounds interleaved (ours, FTS5, next kind, ...), the
// median of each. Both sides' answers are checked equal in every round.
void MeasureFirstQueries(const std::string& index, const std::string& ftsPath, const Query* queries,
                         double (&ours)[kQueryCount], double (&fts)[kQueryCount])
{
    std::vector<double> oursTimes[kQueryCount], ftsTimes[kQueryCount];
    for (int r = 0; r < bench::Reps(kFirstQueryRounds); ++r) {
        for (size_t q = 0; q < kQueryCount; ++q) {
            const auto [oursMs, oursDigest] = RunFirstQueryChild("ours", index, queries[q].ours);
            const auto [ftsMs, ftsDigest] = RunFirstQueryChild("fts", ftsPath, queries[q].fts);
            if (oursDigest != ftsDigest)
                Fail(std::string("different first-query results for ") + queries[q].name + ": ours " + oursDigest +
                     ", FTS5 " + ftsDigest);
            oursTimes[q].push_back(oursMs);
            ftsTimes[q].push_back(ftsMs);
        }
    }
    for (size_t q = 0; q < kQueryCount; ++q) {
        ours[q] = Median(oursTimes[q]);
        fts[q] = Median(ftsTimes[q]);
    }
}

void PrintFirstQueries(const Query* queries, const double (&ours)[kQueryCount], const double (&fts)[kQueryCount])
{
    std::printf("%-13s %22s %10s %7s   [CPU ms of a new process each, median of %d]\n", "query",
                "open + first: ours ms", "FTS5 ms", "ratio", bench::Reps(kFirstQueryRounds));
    for (size_t q = 0; q < kQueryCount; ++q)
        std::printf("%-13s %22.2f %10.2f %7.2f\n", queries[q].name, ours[q], fts[q], ours[q] / fts[q]);
    std::printf("(ratio = our time / FTS5's; at most %.1f is the goal)\n", kFirstQueryBound);
}

struct SizeFigures {
    int scale = 0;
    size_t keywords = 0;
    uintmax_t indexBytes = 0;
    double create = 0, fts = 0, ftsColumn = 0, ftsPlain = 0, raw = 0, open = 0;
    double openAndFirst[kQueryCount] = {}, ftsOpenAndFirst[kQueryCount] = {}; // a fresh open plus one query
    double ours[kQueryCount] = {}, full[kQueryCount] = {}, column[kQueryCount] = {};
    bool columnAnswers[kQueryCount] = {};
    int counts[kQueryCount] = {};
    std::vector<std::tuple<size_t, double, double>> phraseWords; // words, ours ms, FTS5 ms
};

SizeFigures RunSize(int scale, int reps, const std::filesystem::path& dir)
{
    SizeFigures f;
    f.scale = scale;
    std::printf("\n== %dx corpus: generating ...\n", scale);
    std::fflush(stdout);
    const Corpus corpus = MakeCorpus(scale);
    f.keywords = corpus.keywordCount;
    const std::string index = (dir / "book.idx").string();
    const std::string fullPath = (dir / "fts.db").string(), columnPath = (dir / "fts-column.db").string();

    // Creation, interleaved: ours, raw write of its bytes, FTS5, FTS5 detail=column. Ours is
    // built three times at every size, so that its growth compares like with like; the FTS5
    // builds of the largest corpus run once, as they take minutes.
    const int buildReps = bench::Reps(3), ftsReps = scale >= 10 ? 1 : buildReps;
    std::vector<double> create, raw, fts, column, plain;
    FtsPeer full, byColumn;
    for (int r = 0; r < buildReps; ++r) {
        create.push_back(WriteIndex(corpus, index));
        std::string bytes;
        {
            FILE* in = std::fopen(index.c_str(), "rb");
            if (!in) Fail("cannot read the index");
            bytes.resize(std::filesystem::file_size(index));
            if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) Fail("short read");
            std::fclose(in);
        }
        raw.push_back(RawWrite(bytes, (dir / "raw.bin").string()));
        if (r >= ftsReps) continue;
        if (full.db) full.Close();
        if (byColumn.db) byColumn.Close();
        double ms = 0;
        full.db = BuildFts(corpus, fullPath, false, ms);
        fts.push_back(ms);
        byColumn.db = BuildFts(corpus, columnPath, true, ms);
        column.push_back(ms);
        sqlite3_close(BuildFts(corpus, (dir / "fts-plain.db").string(), false, ms, ""));
        plain.push_back(ms);
    }
    f.create = Median(create);
    f.raw = Median(raw);
    f.fts = Median(fts);
    f.ftsColumn = Median(column);
    f.ftsPlain = Median(plain);
    f.indexBytes = std::filesystem::file_size(index);
    full.Prepare();
    byColumn.Prepare();

    // Opening checks every line and builds the search tables; FTS5 reads its pages on demand.
    std::vector<double> opens;
    for (int r = 0; r < bench::Reps(3); ++r) {
        BookIndex::CIndexViewer opened;
        const auto t0 = Clock::now();
        if (opened.OpenIndex(index) != S_OK) Fail("index not readable");
        opens.push_back(Ms(t0, Clock::now()));
    }
    f.open = Median(opens);
    MeasureFirstQueries(index, fullPath, kQueries, f.openAndFirst, f.ftsOpenAndFirst);
    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex(index) != S_OK) Fail("index not readable");

    // Same output on every side before anything is timed.
    for (size_t q = 0; q < kQueryCount; ++q) {
        const Answer ours = Ours(viewer, kQueries[q].ours);
        Answer peer;
        if (!full.Run(kQueries[q].fts, peer)) Fail(std::string("FTS5 cannot answer ") + kQueries[q].fts);
        for (auto& [id, page] : peer.kept) page = std::to_string(std::stoul(page));
        if (ours.count != peer.count || ours.kept != peer.kept)
            Fail(std::string("different results for ") + kQueries[q].name + ": ours " + std::to_string(ours.count) +
                 " (" + std::to_string(ours.kept.size()) + " kept), FTS5 " + std::to_string(peer.count) + " (" +
                 std::to_string(peer.kept.size()) + " kept)");
        f.counts[q] = ours.count;
        f.columnAnswers[q] = byColumn.Run(kQueries[q].fts, peer);
        if (f.columnAnswers[q] && (peer.count != ours.count || peer.kept.size() != ours.kept.size()))
            Fail(std::string("different results from detail=column for ") + kQueries[q].name);
    }

    std::vector<double> ours[kQueryCount], fullTimes[kQueryCount], columnTimes[kQueryCount];
    Answer scratch;
    for (int r = 0; r < reps; ++r) {
        for (size_t q = 0; q < kQueryCount; ++q) {
            auto t0 = Clock::now();
            scratch = Ours(viewer, kQueries[q].ours);
            ours[q].push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            full.Run(kQueries[q].fts, scratch);
            fullTimes[q].push_back(Ms(t0, Clock::now()));
            if (f.columnAnswers[q]) {
                t0 = Clock::now();
                byColumn.Run(kQueries[q].fts, scratch);
                columnTimes[q].push_back(Ms(t0, Clock::now()));
            }
        }
    }
    for (size_t q = 0; q < kQueryCount; ++q) {
        f.ours[q] = Median(ours[q]);
        f.full[q] = Median(fullTimes[q]);
        f.column[q] = Median(columnTimes[q]);
    }
    // Phrase length: a phrase costs its first and last word's lines plus a text check, so
    // its time should grow with its words no faster than linearly.
    static const char* kPhraseWords[] = {"black", "steel", "pipe", "valve"};
    for (size_t words : {size_t(10), size_t(100), size_t(1000)}) {
        std::string phrase = "\"";
        for (size_t w = 0; w < words; ++w) phrase += std::string(w ? " " : "") + kPhraseWords[w % 4];
        phrase += "\"";
        const Answer ours = Ours(viewer, phrase.c_str());
        Answer peer;
        if (!full.Run(phrase.c_str(), peer) || peer.count != ours.count) Fail("different results for a long phrase");
        std::vector<double> oursTimes, ftsTimes;
        for (int r = 0; r < reps; ++r) {
            auto t0 = Clock::now();
            scratch = Ours(viewer, phrase.c_str());
            oursTimes.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            full.Run(phrase.c_str(), scratch);
            ftsTimes.push_back(Ms(t0, Clock::now()));
        }
        f.phraseWords.push_back({words, Median(oursTimes), Median(ftsTimes)});
    }
    full.Close();
    byColumn.Close();

    std::printf("%zu keywords, %zu records, %zu SKUs, index %.1f MB\n", f.keywords, corpus.records.size(),
                corpus.skus.size(), static_cast<double>(f.indexBytes) / 1e6);
    std::printf("creation (%.0f %% repeated keyword texts): ours %.0f ms, FTS5 build %.0f ms (ratio %.2f), without prefix "
                "indexes %.0f ms (ratio %.2f), FTS5 detail=column build %.0f ms (ratio %.2f), raw write of the index bytes "
                "%.1f ms   [ours: median of %d, FTS5: of %d]\n",
                corpus.RepeatedShare() * 100, f.create, f.fts, f.fts / f.create, f.ftsPlain, f.ftsPlain / f.create,
                f.ftsColumn, f.ftsColumn / f.create, f.raw, buildReps, ftsReps);
    std::printf("opening the index: %.1f ms   [median of %d]\n", f.open, bench::Reps(3));
    PrintFirstQueries(kQueries, f.openAndFirst, f.ftsOpenAndFirst);
    std::printf("%-13s %9s %10s %10s %7s %10s %7s\n", "query", "results", "ours ms", "FTS5 ms", "ratio", "col ms",
                "ratio");
    for (size_t q = 0; q < kQueryCount; ++q) {
        if (f.columnAnswers[q])
            std::printf("%-13s %9d %10.3f %10.3f %7.2f %10.3f %7.2f\n", kQueries[q].name, f.counts[q], f.ours[q],
                        f.full[q], f.full[q] / f.ours[q], f.column[q], f.column[q] / f.ours[q]);
        else
            std::printf("%-13s %9d %10.3f %10.3f %7.2f %10s %7s\n", kQueries[q].name, f.counts[q], f.ours[q], f.full[q],
                        f.full[q] / f.ours[q], "n/a", "");
    }
    std::printf("(ratio = FTS5 time / our time, medians of %d interleaved runs; above 1 means ours is faster)\n", reps);
    for (const auto& [words, oursMs, ftsMs] : f.phraseWords)
        std::printf("phrase of %4zu words: ours %.3f ms, FTS5 %.3f ms\n", words, oursMs, ftsMs);
    std::fflush(stdout);
    return f;
}

} // namespace

// Creation on the varied corpus beside FTS5 with and without prefix indexes, after checking
// that the index and both tables answer the queries alike.
struct VariedFigures {
    int scale = 0;
    size_t keywords = 0;
    double repeated = 0, create = 0, fts = 0, ftsPlain = 0;
    double openAndFirst[kQueryCount] = {}, ftsOpenAndFirst[kQueryCount] = {};
    double ours[kQueryCount] = {}, full[kQueryCount] = {};
};

VariedFigures RunVaried(int scale, int reps, const std::filesystem::path& dir)
{
    VariedFigures f;
    f.scale = scale;
    std::printf("\n== %dx varied corpus: generating ...\n", scale);
    std::fflush(stdout);
    const Corpus corpus = MakeCorpus(scale, true);
    f.keywords = corpus.keywordCount;
    f.repeated = corpus.RepeatedShare();
    const std::string index = (dir / "varied.idx").string();
    const int buildReps = bench::Reps(3), ftsReps = scale >= 10 ? 1 : buildReps;
    std::vector<double> create, fts, plain;
    FtsPeer full, bare;
    for (int r = 0; r < buildReps; ++r) {
        create.push_back(WriteIndex(corpus, index));
        if (r >= ftsReps) continue;
        if (full.db) full.Close();
        if (bare.db) bare.Close();
        double ms = 0;
        full.db = BuildFts(corpus, (dir / "varied-fts.db").string(), false, ms);
        fts.push_back(ms);
        bare.db = BuildFts(corpus, (dir / "varied-plain.db").string(), false, ms, "");
        plain.push_back(ms);
    }
    f.create = Median(create);
    f.fts = Median(fts);
    f.ftsPlain = Median(plain);
    full.Prepare();
    bare.Prepare();
    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex(index) != S_OK) Fail("varied index not readable");
    for (size_t q = 0; q < kQueryCount; ++q) {
        const Answer ours = Ours(viewer, kQueries[q].ours);
        for (FtsPeer* peer : {&full, &bare}) {
            Answer theirs;
            if (!peer->Run(kQueries[q].fts, theirs)) Fail(std::string("FTS5 cannot answer ") + kQueries[q].fts);
            for (auto& [id, page] : theirs.kept) page = std::to_string(std::stoul(page));
            if (ours.count != theirs.count || ours.kept != theirs.kept)
                Fail(std::string("different results on the varied corpus for ") + kQueries[q].name + ": ours " +
                     std::to_string(ours.count) + ", FTS5 " + std::to_string(theirs.count));
        }
        std::printf("%s: %d results on both sides\n", kQueries[q].name, ours.count);
    }
    bare.Close();
    // Later queries, interleaved with the FTS5 table that has prefix indexes.
    {
        std::vector<double> oursTimes[kQueryCount], ftsTimes[kQueryCount];
        Answer scratch;
        for (int r = 0; r < reps; ++r)
            for (size_t q = 0; q < kQueryCount; ++q) {
                auto t0 = Clock::now();
                scratch = Ours(viewer, kQueries[q].ours);
                oursTimes[q].push_back(Ms(t0, Clock::now()));
                t0 = Clock::now();
                full.Run(kQueries[q].fts, scratch);
                ftsTimes[q].push_back(Ms(t0, Clock::now()));
            }
        for (size_t q = 0; q < kQueryCount; ++q) f.ours[q] = Median(oursTimes[q]), f.full[q] = Median(ftsTimes[q]);
    }
    full.Close();
    viewer.CloseIndex();
    MeasureFirstQueries(index, (dir / "varied-fts.db").string(), kQueries, f.openAndFirst, f.ftsOpenAndFirst);
    PrintFirstQueries(kQueries, f.openAndFirst, f.ftsOpenAndFirst);
    std::printf("%-13s %10s %10s %7s   [CPU ms, median of %d interleaved]\n", "later query", "ours ms", "FTS5 ms", "ratio",
                reps);
    for (size_t q = 0; q < kQueryCount; ++q)
        std::printf("%-13s %10.3f %10.3f %7.2f\n", kQueries[q].name, f.ours[q], f.full[q], f.full[q] / f.ours[q]);
    std::printf("%zu keywords (%.1f %% of keyword entries repeat a text), index %.1f MB\n", f.keywords, f.repeated * 100,
                static_cast<double>(std::filesystem::file_size(index)) / 1e6);
    std::printf("creation: ours %.0f ms, FTS5 build %.0f ms (ratio %.2f), without prefix indexes %.0f ms (ratio %.2f)   "
                "[ours: median of %d, FTS5: of %d]\n",
                f.create, f.fts, f.fts / f.create, f.ftsPlain, f.ftsPlain / f.create, buildReps, ftsReps);
    std::fflush(stdout);
    return f;
}

// ---- construction-item corpus ----
// A second corpus, independent of the two above: 100,000 records a size step, each with one to
// three keywords shaped like a construction item's: a material (70 %), an item, a size and
// its unit (50 %), a spec word (40 %), then none to two words drawn with Zipf frequencies from a
// plain English word list. The queries are picked from the corpus's own counts (every term
// below the keyword search's per-term result mark, and no query word the start of another word
// of the corpus, where the keyword search and FTS5 would answer differently).

const char* const kMaterials[] = {"copper", "steel", "pvc", "galvanized", "brass", "aluminum", "cast", "ductile",
                                  "stainless", "cpvc", "hdpe", "concrete", "gypsum", "cedar", "oak", "pine",
                                  "vinyl", "ceramic", "porcelain", "granite", "marble", "fiberglass", "asphalt",
                                  "bronze", "zinc", "acrylic", "redwood", "plywood", "masonry", "terrazzo"};
const char* const kItems[] = {
    "elbow",   "tee",      "coupling",  "union",     "valve",    "pipe",      "flange",   "nipple",   "cap",
    "plug",    "bushing",  "adapter",   "reducer",   "hanger",   "strap",     "anchor",   "bolt",     "nut",
    "washer",  "screw",    "nail",      "stud",      "track",    "joist",     "beam",     "channel",  "angle",
    "plate",   "sheet",    "panel",     "board",     "tile",     "shingle",   "gutter",   "downspout", "duct",
    "damper",  "grille",   "register",  "diffuser",  "conduit",  "box",       "cover",    "fitting",  "connector",
    "breaker", "receptacle", "switch",  "fixture",   "lamp",     "sink",      "faucet",   "toilet",   "lavatory",
    "drain",   "trap",     "vent",      "door",      "frame",    "hinge",     "lockset",  "closer",   "window",
    "sash",    "sill",     "trim",      "molding",   "baseboard", "casing",   "rail",     "post",     "footing",
    "slab",    "wall",     "block",     "brick",     "lintel",   "rebar",     "mesh",     "form",     "membrane",
    "insulation", "flashing", "sealant", "caulk",    "primer",   "paint",     "stain",    "railing",  "stair"};
const char* const kSizes[] = {"2in",  "3in",  "4in",  "6in",   "8in",   "10in",  "12in", "18in", "24in", "36in",
                              "2x4",  "2x6",  "2x8",  "2x10",  "2x12",  "4x4",   "4x8",  "16ga", "18ga", "20ga",
                              "10ft", "12ft", "16ft", "20amp", "30amp", "120v",  "240v", "1ton", "5gal", "50lb"};
const char* const kUnits[] = {"ea", "lf", "sf", "cy", "lb", "gal", "sy", "mbf", "ton", "hr"};
const char* const kSpecWords[] = {"sch40",   "sch80",     "type",     "astm",    "ansi",    "ul",       "nsf",
                                  "grade",   "class",     "rated",    "heavy",   "duty",    "standard", "commercial",
                                  "residential", "exterior", "interior", "primed", "treated", "coated",  "threaded",
                                  "welded",  "socket",    "flanged",  "insulated", "painted", "finished", "tempered"};
// A plain word list, most common first.
const char* const kPlainWords[] = {
    "the",      "of",       "and",      "to",       "in",       "for",      "with",     "on",       "at",
    "by",       "from",     "up",       "about",    "into",     "over",     "after",    "new",      "old",
    "good",     "high",     "long",     "great",    "little",   "own",      "other",    "right",    "large",
    "small",    "next",     "early",    "young",    "important", "few",     "public",   "bad",      "same",
    "able",     "work",     "house",    "place",    "home",     "water",    "room",     "area",     "money",
    "story",    "fact",     "month",    "lot",      "study",    "book",     "eye",      "job",      "word",
    "business", "issue",    "side",     "kind",     "head",     "service",  "friend",   "father",   "power",
    "hour",     "game",     "line",     "end",      "member",   "law",      "car",      "city",     "community",
    "name",     "president", "team",    "minute",   "idea",     "kid",      "body",     "information", "back",
    "parent",   "face",     "others",   "level",    "office",   "health",   "person",   "art",      "war",
    "history",  "party",    "result",   "change",   "morning",  "reason",   "research", "girl",     "guy",
    "moment",   "air",      "teacher",  "force",    "education", "foot",    "boy",      "age",      "policy",
    "music",    "market",   "sense",    "nation",   "plan",     "college",  "interest", "death",    "experience",
    "effect",   "use",      "class",    "control",  "care",     "field",    "development", "role", "effort",
    "rate",     "heart",    "drug",     "show",     "leader",   "light",    "voice",    "wife",     "police",
    "mind",     "price",    "report",   "decision", "son",      "view",     "relationship", "town", "road",
    "arm",      "difference", "value",  "building", "action",   "model",    "season",   "society",  "tax",
    "director", "position", "player",   "record",   "paper",    "space",    "ground",   "form",     "event",
    "official", "matter",   "center",   "couple",   "site",     "project",  "activity", "star",     "table",
    "need",     "court",    "oil",      "situation", "cost",    "industry", "figure",   "street",   "image",
    "phone",    "data",     "picture",  "practice", "piece",    "land",     "product",  "doctor",   "wall",
    "patient",  "worker",   "news",     "test",     "movie",    "north",    "love",     "support",  "technology",
    "step",     "baby",     "computer", "type",     "attention", "film",    "tree",     "source",   "organization",
    "hair",     "window",   "evidence", "population", "site",   "truth",    "character", "garden",  "quality",
    "bank",     "energy",   "degree",   "material", "science",  "answer",   "summer",   "region",   "ball",
    "machine",  "farm",     "wood",     "river",    "stone",    "corner",   "kitchen",  "bridge",   "harbor",
    "valley",   "island",   "forest",   "meadow",   "canyon",   "prairie",  "glacier",  "orchard",  "pasture",
    "village",  "castle",   "temple",   "market",   "factory",  "warehouse", "station", "airport",  "library",
    "museum",   "theater",  "stadium",  "hospital", "school",   "church",   "tower",    "cabin",    "barn",
    "shed",     "garage",   "porch",    "attic",    "cellar",   "hallway",  "lobby",    "balcony",  "terrace",
    "courtyard", "fountain", "statue",  "monument", "lighthouse", "windmill", "chimney", "furnace", "boiler",
    "kettle",   "lantern",  "candle",   "mirror",   "carpet",   "curtain",  "blanket",  "pillow",   "basket",
    "bucket",   "ladder",   "hammer",   "shovel",   "rake",     "wagon",    "bicycle",  "engine",   "wheel",
    "anvil",    "compass",  "telescope", "microscope", "crystal", "pebble", "boulder",  "cliff",    "dune",
    "marsh",    "swamp",    "lagoon",   "reef",     "delta",    "plateau",  "ridge",    "summit",   "crater",
    "volcano",  "geyser",   "spring",   "creek",    "brook",    "pond",     "lake",     "ocean",    "bay"};

struct ConstructionCorpus {
    Corpus corpus;
    std::vector<std::string> queryText; // ours, FTS5 for each kind in turn
    Query queries[kQueryCount] = {};
};

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string::npos ? text.size() : space;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

ConstructionCorpus MakeConstructionCorpus(int scale)
{
    std::mt19937 rng(20261216);
    // The plain words, each once, none also a material, item, size, unit or spec word.
    std::set<std::string> taken;
    for (const char* w : kMaterials) taken.insert(w);
    for (const char* w : kItems) taken.insert(w);
    for (const char* w : kSizes) taken.insert(w);
    for (const char* w : kUnits) taken.insert(w);
    for (const char* w : kSpecWords) taken.insert(w);
    std::vector<std::string> plain;
    for (const char* w : kPlainWords)
        if (taken.insert(w).second) plain.push_back(w);
    auto zipf = [](size_t n, double s = 1.0) {
        std::vector<double> weights(n);
        for (size_t i = 0; i < n; ++i) weights[i] = 1.0 / std::pow(1.0 + static_cast<double>(i), s);
        return std::discrete_distribution<size_t>(weights.begin(), weights.end());
    };
    auto material = zipf(std::size(kMaterials)), item = zipf(std::size(kItems)), unit = zipf(std::size(kUnits));
    auto spec = zipf(std::size(kSpecWords)), word = zipf(plain.size());
    std::uniform_int_distribution<size_t> size(0, std::size(kSizes) - 1);
    std::uniform_int_distribution<int> percent(0, 99), keywordsPerRecord(1, 3), plainWords(0, 2);

    ConstructionCorpus cc;
    Corpus& c = cc.corpus;
    std::set<std::string> distinct;
    const uint32_t records = Scaled(100000u, scale);
    c.records.reserve(records);
    for (uint32_t id = 1; id <= records; ++id) {
        Record r{id, id / 12 + 1, {}};
        for (int k = keywordsPerRecord(rng); k > 0; --k) {
            std::string kw;
            if (percent(rng) < 70) kw = kMaterials[material(rng)];
            kw += (kw.empty() ? "" : " ") + std::string(kItems[item(rng)]);
            if (percent(rng) < 50) kw += " " + std::string(kSizes[size(rng)]) + " " + kUnits[unit(rng)];
            if (percent(rng) < 40) kw += " " + std::string(kSpecWords[spec(rng)]);
            for (int n = plainWords(rng); n > 0; --n) kw += " " + plain[word(rng)];
            if (std::find(r.keywords.begin(), r.keywords.end(), kw) != r.keywords.end()) continue;
            distinct.insert(kw);
            r.keywords.push_back(kw);
            ++c.entries;
        }
        c.records.push_back(std::move(r));
    }
    c.keywordCount = c.distinctTexts = distinct.size();

    // Records of each word (ascending, each once) and of each adjacent pair of words.
    std::map<std::string, std::vector<uint32_t>> recordsOf;
    std::map<std::pair<std::string, std::string>, std::vector<uint32_t>> pairRecords;
    for (const Record& r : c.records)
        for (const std::string& kw : r.keywords) {
            const std::vector<std::string> words = Words(kw);
            for (size_t i = 0; i < words.size(); ++i) {
                auto& list = recordsOf[words[i]];
                if (list.empty() || list.back() != r.id) list.push_back(r.id);
                if (i + 1 < words.size()) {
                    auto& pair = pairRecords[{words[i], words[i + 1]}];
                    if (pair.empty() || pair.back() != r.id) pair.push_back(r.id);
                }
            }
        }
    // A word fits a query when it is alphabetic, no other word starts with it, and it is in
    // fewer records than the mark (with room to spare).
    constexpr size_t kMark = 2400;
    auto extended = [&](const std::string& w) {
        auto next = recordsOf.upper_bound(w);
        return next != recordsOf.end() && next->first.compare(0, w.size(), w) == 0;
    };
    auto fits = [&](const std::string& w) {
        const auto& list = recordsOf.at(w);
        return list.size() < kMark && !extended(w) &&
               std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
    };
    std::vector<std::string> candidates; // fitting words, most records first
    for (const auto& [w, list] : recordsOf)
        if (fits(w)) candidates.push_back(w);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const std::string& a, const std::string& b) { return recordsOf[a].size() > recordsOf[b].size(); });
    if (candidates.size() < 20) Fail("the construction corpus has too few query words");
    auto together = [&](const std::string& a, const std::string& b) {
        std::vector<uint32_t> both;
        std::set_intersection(recordsOf[a].begin(), recordsOf[a].end(), recordsOf[b].begin(), recordsOf[b].end(),
                              std::back_inserter(both));
        return both.size();
    };
    // single: the most common fitting word. two required: of the 30 most common, the pair in
    // the most records together. excluded: the second most common, less the word found with it
    // most often. phrase: the adjacent pair in the most records, both words fitting the mark's
    // bound on their own except for their records (a material and an item, mostly). prefix:
    // three letters that start two or more words, all of them fitting, in the most records.
    const std::string single = candidates[0];
    std::string a2, b2, excludedWord;
    size_t best = 0, bestExcluded = 0;
    const size_t top = std::min<size_t>(30, candidates.size());
    for (size_t i = 0; i < top; ++i)
        for (size_t j = i + 1; j < top; ++j) {
            const size_t n = together(candidates[i], candidates[j]);
            if (n > best) best = n, a2 = candidates[i], b2 = candidates[j];
            if (i == 1 && n > bestExcluded && n < recordsOf[candidates[1]].size())
                bestExcluded = n, excludedWord = candidates[j];
        }
    if (a2.empty() || excludedWord.empty()) Fail("no two-word queries in the construction corpus");
    std::string phraseA, phraseB;
    best = 0;
    for (const auto& [pair, list] : pairRecords) {
        const auto& [x, y] = pair;
        if (list.size() <= best || list.size() >= kMark || extended(x) || extended(y)) continue;
        best = list.size(), phraseA = x, phraseB = y;
    }
    if (phraseA.empty()) Fail("no phrase query in the construction corpus");
    std::map<std::string, std::pair<size_t, size_t>> prefixes; // words, records (at most)
    for (const auto& [w, list] : recordsOf) {
        if (w.size() < 3) continue;
        auto& [words, total] = prefixes[w.substr(0, 3)];
        ++words;
        total += list.size();
    }
    std::string prefix;
    best = 0;
    for (const auto& [p, figures] : prefixes) {
        const auto [words, total] = figures;
        if (words < 2 || total >= kMark || total <= best || recordsOf.count(p) ||
            !std::all_of(p.begin(), p.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
            continue;
        best = total, prefix = p;
    }
    if (prefix.empty()) Fail("no prefix query in the construction corpus");
    cc.queryText = {single,
                    single,
                    prefix,
                    prefix + "*",
                    "+" + a2 + " +" + b2,
                    a2 + " AND " + b2,
                    "\"" + phraseA + " " + phraseB + "\"",
                    "\"" + phraseA + " " + phraseB + "\"",
                    candidates[1] + " -" + excludedWord,
                    candidates[1] + " NOT " + excludedWord};
    for (size_t q = 0; q < kQueryCount; ++q)
        cc.queries[q] = Query{kQueries[q].name, cc.queryText[2 * q].c_str(), cc.queryText[2 * q + 1].c_str()};
    return cc;
}

// The construction corpus at one size: creation of ours and of FTS5 with prefix indexes '2 3'
// and without any (both with columnsize=0: nothing is ranked), answers checked equal, later
// queries interleaved, then first queries in new processes.
struct ConstructionFigures {
    int scale = 0;
    size_t keywords = 0, entries = 0;
    double create = 0, fts = 0, ftsPlain = 0;
    double openAndFirst[kQueryCount] = {}, ftsOpenAndFirst[kQueryCount] = {};
    double ours[kQueryCount] = {}, full[kQueryCount] = {};
    int counts[kQueryCount] = {};
};

ConstructionFigures RunConstruction(int scale, int reps, const std::filesystem::path& dir)
{
    ConstructionFigures f;
    f.scale = scale;
    std::printf("\n== %dx construction-item corpus: generating ...\n", scale);
    std::fflush(stdout);
    const ConstructionCorpus cc = MakeConstructionCorpus(scale);
    const Corpus& corpus = cc.corpus;
    const Query* queries = cc.queries;
    f.keywords = corpus.keywordCount;
    f.entries = corpus.entries;
    const std::string index = (dir / "items.idx").string(), ftsPath = (dir / "items-fts.db").string();
    std::vector<double> create, fts, plain;
    FtsPeer full;
    for (int r = 0; r < bench::Reps(3); ++r) {
        create.push_back(WriteIndex(corpus, index));
        if (full.db) full.Close();
        double ms = 0;
        full.db = BuildFts(corpus, ftsPath, false, ms, "2 3", 3, false);
        fts.push_back(ms);
        sqlite3_close(BuildFts(corpus, (dir / "items-plain.db").string(), false, ms, "", 3, false));
        plain.push_back(ms);
    }
    f.create = Median(create);
    f.fts = Median(fts);
    f.ftsPlain = Median(plain);
    full.Prepare();
    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex(index) != S_OK) Fail("construction index not readable");
    for (size_t q = 0; q < kQueryCount; ++q) {
        const Answer ours = Ours(viewer, queries[q].ours);
        Answer theirs;
        if (!full.Run(queries[q].fts, theirs)) Fail(std::string("FTS5 cannot answer ") + queries[q].fts);
        for (auto& [id, page] : theirs.kept) page = std::to_string(std::stoul(page));
        if (ours.count != theirs.count || ours.kept != theirs.kept)
            Fail(std::string("different results on the construction corpus for ") + queries[q].ours + ": ours " +
                 std::to_string(ours.count) + ", FTS5 " + std::to_string(theirs.count));
        f.counts[q] = ours.count;
    }
    {
        std::vector<double> oursTimes[kQueryCount], ftsTimes[kQueryCount];
        Answer scratch;
        for (int r = 0; r < reps; ++r)
            for (size_t q = 0; q < kQueryCount; ++q) {
                auto t0 = Clock::now();
                scratch = Ours(viewer, queries[q].ours);
                oursTimes[q].push_back(Ms(t0, Clock::now()));
                t0 = Clock::now();
                full.Run(queries[q].fts, scratch);
                ftsTimes[q].push_back(Ms(t0, Clock::now()));
            }
        for (size_t q = 0; q < kQueryCount; ++q) f.ours[q] = Median(oursTimes[q]), f.full[q] = Median(ftsTimes[q]);
    }
    full.Close();
    viewer.CloseIndex();
    MeasureFirstQueries(index, ftsPath, queries, f.openAndFirst, f.ftsOpenAndFirst);
    PrintFirstQueries(queries, f.openAndFirst, f.ftsOpenAndFirst);
    std::printf("%-13s %-34s %9s %10s %10s %7s   [CPU ms, median of %d interleaved]\n", "later query", "ours", "results",
                "ours ms", "FTS5 ms", "ratio", reps);
    for (size_t q = 0; q < kQueryCount; ++q)
        std::printf("%-13s %-34s %9d %10.3f %10.3f %7.2f\n", queries[q].name, queries[q].ours, f.counts[q], f.ours[q],
                    f.full[q], f.full[q] / f.ours[q]);
    std::printf("%zu records, %zu keyword entries, %zu distinct keywords, index %.1f MB\n", corpus.records.size(),
                f.entries, f.keywords, static_cast<double>(std::filesystem::file_size(index)) / 1e6);
    std::printf("creation: ours %.0f ms, FTS5 prefix='2 3' %.0f ms (ratio %.2f), without prefix indexes %.0f ms (ratio "
                "%.2f)   [medians of %d]\n",
                f.create, f.fts, f.fts / f.create, f.ftsPlain, f.ftsPlain / f.create, bench::Reps(3));
    std::fflush(stdout);
    return f;
}

// Index creation alone at each size, median of three, on every corpus.
void RunCreationOnly(const std::vector<int>& scales, const std::filesystem::path& dir, bool itemsOnly)
{
    for (bool varied : {false, true}) {
        if (itemsOnly) break;
        std::vector<double> medians;
        for (int scale : scales) {
            const Corpus corpus = MakeCorpus(scale, varied);
            std::vector<double> times;
            for (int r = 0; r < 3; ++r) times.push_back(WriteIndex(corpus, (dir / "book.idx").string()));
            medians.push_back(Median(times));
            double plain = 0;
            sqlite3_close(BuildFts(corpus, (dir / "plain.db").string(), false, plain, ""));
            std::printf("%s %2dx: %zu keywords, creation %.0f ms (%.2f of the first size), FTS5 without prefix indexes "
                        "%.0f ms (ratio %.2f)\n",
                        varied ? "varied" : "repeated", scale, corpus.keywordCount, medians.back(),
                        medians.back() / medians.front(), plain, plain / medians.back());
            std::fflush(stdout);
        }
    }
    // The construction-item corpus beside its FTS5 peers (prefix '2 3' and none), interleaved.
    for (int scale : scales) {
        const ConstructionCorpus cc = MakeConstructionCorpus(scale);
        std::vector<double> ours, fts, plain;
        for (int r = 0; r < 3; ++r) {
            ours.push_back(WriteIndex(cc.corpus, (dir / "items.idx").string()));
            double ms = 0;
            sqlite3_close(BuildFts(cc.corpus, (dir / "items-fts.db").string(), false, ms, "2 3", 3, false));
            fts.push_back(ms);
            sqlite3_close(BuildFts(cc.corpus, (dir / "items-plain.db").string(), false, ms, "", 3, false));
            plain.push_back(ms);
        }
        std::printf("items %2dx: %zu keyword entries, creation %.0f ms, FTS5 prefix '2 3' %.0f ms (ratio %.2f), without "
                    "prefix indexes %.0f ms (ratio %.2f)   [medians of 3]\n",
                    scale, cc.corpus.entries, Median(ours), Median(fts), Median(fts) / Median(ours), Median(plain),
                    Median(plain) / Median(ours));
        std::fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    bool quick = false;
    int reps = 15, only = 0;
    bool creationOnly = false, variedOnly = false, itemsOnly = false;
    std::string writeOnly;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) only = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--creation") == 0) creationOnly = true;
        else if (std::strcmp(argv[i], "--write-index") == 0 && i + 1 < argc) writeOnly = argv[++i];
        else if (std::strcmp(argv[i], "--varied") == 0) variedOnly = true;
        else if (std::strcmp(argv[i], "--items") == 0) itemsOnly = true;
    }
    if (argc == 5 && std::strcmp(argv[1], "--first-query") == 0) return FirstQueryChild(argv[2], argv[3], argv[4]);
    if (!writeOnly.empty()) {
        if (itemsOnly) {
            const ConstructionCorpus cc = MakeConstructionCorpus(only ? only : 1);
            WriteIndex(cc.corpus, writeOnly);
            double ms = 0;
            sqlite3_close(BuildFts(cc.corpus, writeOnly + ".fts", false, ms, "2 3", 3, false));
            for (const Query& q : cc.queries) std::printf("%s\t%s\t%s\n", q.name, q.ours, q.fts);
        } else {
            WriteIndex(MakeCorpus(only ? only : 1, variedOnly), writeOnly);
        }
        return 0;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("bookindex-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_scratch = dir;
    std::vector<int> scales = {1, 4, 10};
    if (quick) scales.pop_back();
    if (only != 0) scales = {only};
    if (bench::Small()) {
        scales = {scales.front()};
        reps = 1;
    }
    if (creationOnly) {
        RunCreationOnly(scales, dir, itemsOnly);
        std::filesystem::remove_all(dir);
        return 0;
    }
    std::vector<SizeFigures> figures;
    for (int scale : scales) figures.push_back(RunSize(scale, reps, dir));
    std::vector<VariedFigures> varied;
    for (int scale : scales) varied.push_back(RunVaried(scale, reps, dir));
    // The construction-item corpus at 1x and 4x, the sizes its queries are chosen for.
    std::vector<int> itemScales;
    for (int scale : scales)
        if (scale == 1 || scale == 4) itemScales.push_back(scale);
    std::vector<ConstructionFigures> items;
    for (int scale : itemScales) items.push_back(RunConstruction(scale, reps, dir));

    // The checks; when one misses, the sizes of the missed checks are measured twice more and each
    // check is decided by the median of its three figures.
    // "Ahead of FTS5" and "within 1.5x of FTS5's first query" are checked without a noise
    // margin; growth bounds keep theirs.
    std::set<int> redo, redoVaried, redoItems;
    auto evaluate = [&](bench::Checks& checks) {
        redo.clear();
        redoVaried.clear();
        redoItems.clear();
        auto atMost = [&](std::set<int>& again, int scale, const std::string& what, double figure, double bound,
                          double margin = 1.0) {
            const size_t before = checks.MissCount();
            checks.AtMost(what, figure, bound, "", margin);
            if (checks.MissCount() != before) again.insert(scale);
        };
        auto atLeast = [&](std::set<int>& again, int scale, const std::string& what, double figure, double bound) {
            const size_t before = checks.MissCount();
            checks.AtLeast(what, figure, bound, "", 1.0);
            if (checks.MissCount() != before) again.insert(scale);
        };
        for (const SizeFigures& f : figures) {
            const std::string at = " at " + std::to_string(f.scale) + "x";
            for (size_t q = 0; q < kQueryCount; ++q)
                atLeast(redo, f.scale, std::string(kQueries[q].name) + ": FTS5 time / ours" + at, f.full[q] / f.ours[q], 1.0);
            atLeast(redo, f.scale, "creation: FTS5 build / ours" + at, f.fts / f.create, 1.0);
            atLeast(redo, f.scale, "creation: FTS5 without prefix indexes / ours" + at, f.ftsPlain / f.create, 1.0);
            for (size_t q = 0; q < kQueryCount; ++q)
                atMost(redo, f.scale, std::string("new process, first ") + kQueries[q].name + ": ours / FTS5's" + at,
                       f.openAndFirst[q] / f.ftsOpenAndFirst[q], kFirstQueryBound);
        }
        for (const VariedFigures& f : varied) {
            const std::string at = " at " + std::to_string(f.scale) + "x";
            atLeast(redoVaried, f.scale, "varied corpus creation: FTS5 build / ours" + at, f.fts / f.create, 1.0);
            atLeast(redoVaried, f.scale, "varied corpus creation: FTS5 without prefix indexes / ours" + at,
                    f.ftsPlain / f.create, 1.0);
            for (size_t q = 0; q < kQueryCount; ++q) {
                atLeast(redoVaried, f.scale, std::string("varied corpus ") + kQueries[q].name + ": FTS5 time / ours" + at,
                        f.full[q] / f.ours[q], 1.0);
                atMost(redoVaried, f.scale, std::string("varied corpus new process, first ") + kQueries[q].name +
                       ": ours / FTS5's" + at, f.openAndFirst[q] / f.ftsOpenAndFirst[q], kFirstQueryBound);
            }
        }
        for (const ConstructionFigures& f : items) {
            const std::string at = " at " + std::to_string(f.scale) + "x";
            atLeast(redoItems, f.scale, "items corpus creation: FTS5 prefix '2 3' / ours" + at, f.fts / f.create, 1.0);
            atLeast(redoItems, f.scale, "items corpus creation: FTS5 without prefix indexes / ours" + at,
                    f.ftsPlain / f.create, 1.0);
            for (size_t q = 0; q < kQueryCount; ++q) {
                atLeast(redoItems, f.scale, std::string("items corpus ") + kQueries[q].name + ": FTS5 time / ours" + at,
                        f.full[q] / f.ours[q], 1.0);
                atMost(redoItems, f.scale, std::string("items corpus new process, first ") + kQueries[q].name +
                       ": ours / FTS5's" + at, f.openAndFirst[q] / f.ftsOpenAndFirst[q], kFirstQueryBound);
            }
        }
        const SizeFigures& small = figures.front();
        const SizeFigures& large = figures.back();
        if (large.scale == small.scale) return;
        std::printf("\n== growth from %dx to %dx (time at %dx / time at %dx)\n", small.scale, large.scale, large.scale,
                    small.scale);
        std::printf("%-24s %8s %8s\n", "", "ours", "FTS5");
        for (size_t q = 0; q < kQueryCount; ++q)
            std::printf("%-24s %8.2f %8.2f\n", kQueries[q].name, large.ours[q] / small.ours[q],
                        large.full[q] / small.full[q]);
        for (size_t q = 0; q < kQueryCount; ++q)
            std::printf("open and first %-9s %8.2f %8.2f\n", kQueries[q].name,
                        large.openAndFirst[q] / small.openAndFirst[q], large.ftsOpenAndFirst[q] / small.ftsOpenAndFirst[q]);
        std::printf("%-24s %8.2f %8.2f\n", "creation", large.create / small.create, large.fts / small.fts);
        std::printf("%-24s %8.2f %8.2f\n", "creation, varied corpus", varied.back().create / varied.front().create,
                    varied.back().fts / varied.front().fts);
        const size_t phrase = 3;
        const size_t before = checks.MissCount();
        checks.AtMost("phrase growth: ours / FTS5's", (large.ours[phrase] / small.ours[phrase]) /
                                                          (large.full[phrase] / small.full[phrase]), 1.0, "");
        if (checks.MissCount() != before) redo.insert({small.scale, large.scale});
        // Creation per keyword: the smallest size has 150,000 keywords or more, so the fixed
        // cost of a build (files, tables) is a small share of it.
        auto perKeyword = [](double ms, size_t keywords) { return ms / static_cast<double>(keywords); };
        const double growth = perKeyword(large.create, large.keywords) / perKeyword(small.create, small.keywords);
        const size_t beforeGrowth = checks.MissCount();
        atMost(redo, small.scale, "creation per keyword: largest size / smallest", growth, 1.5, bench::kNoiseMargin);
        if (checks.MissCount() != beforeGrowth) redo.insert(large.scale);
        const VariedFigures& vs = varied.front();
        const VariedFigures& vl = varied.back();
        const size_t beforeVaried = checks.MissCount();
        atMost(redoVaried, vs.scale, "varied corpus creation per keyword: largest size / smallest",
               perKeyword(vl.create, vl.keywords) / perKeyword(vs.create, vs.keywords), 1.5, bench::kNoiseMargin);
        if (checks.MissCount() != beforeVaried) redoVaried.insert(vl.scale);
    };
    bench::Checks first;
    evaluate(first);
    std::vector<bench::Checks::Figure> decided = first.Figures();
    if (first.AnyMiss()) {
        std::printf("\n%zu check(s) missed; measuring those sizes twice more, the median of three deciding\n",
                    first.MissCount());
        const std::set<int> again = redo, againVaried = redoVaried, againItems = redoItems;
        const std::vector<SizeFigures> firstFigures = figures;
        const std::vector<VariedFigures> firstVaried = varied;
        const std::vector<ConstructionFigures> firstItems = items;
        std::vector<bench::Checks> evaluations(static_cast<size_t>(bench::kCheckRuns));
        evaluations[0] = first;
        for (int run = 2; run <= bench::kCheckRuns; ++run) {
            figures = firstFigures;
            varied = firstVaried;
            for (SizeFigures& f : figures)
                if (again.count(f.scale)) f = RunSize(f.scale, reps, dir);
            for (VariedFigures& f : varied)
                if (againVaried.count(f.scale)) f = RunVaried(f.scale, reps, dir);
            items = firstItems;
            for (ConstructionFigures& f : items)
                if (againItems.count(f.scale)) f = RunConstruction(f.scale, reps, dir);
            std::printf("\n---- figures of run %d of %d ----\n", run, bench::kCheckRuns);
            evaluate(evaluations[static_cast<size_t>(run - 1)]);
        }
        decided = bench::Medians(first, evaluations);
    }
    std::filesystem::remove_all(dir);
    const bool ok = bench::Verdict(decided, first.AnyMiss() ? bench::kCheckRuns : 1);
    if (ok && bench::Small()) std::printf("both sides gave the same answers (small mode: no timing checks)\n");
    else if (ok)
        std::printf("every check holds (no noise margin on the comparisons with FTS5; %.0f %% on growth)\n",
                    (bench::kNoiseMargin - 1) * 100);
    return ok ? 0 : 1;
}
