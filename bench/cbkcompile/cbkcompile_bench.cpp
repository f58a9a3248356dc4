// The costbook compiler over generated sources (fixed seed, lines shaped like the sample book's:
// pages, headings, text and cost lines of several kinds with keywords and keys) of 20,000 and
// 80,000 lines, beside only reading the same lines and splitting them at "| |". Two sources:
// one whose cost lines share 48 keywords, and a varied one shaped like a real costbook, where
// at most 5 % of the cost lines repeat a keyword text and the others each have their own. After
// the compile, the book's keyword index must answer a query with the cost lines that the
// source gives that word. Counters: ns per line of each, their ratio, and the share of the run
// spent finalizing the keyword index. Check: for each source, the compile's time per line at
// 80,000 lines within 1.5x of that at 20,000 (a compile's fixed costs, files opened and the
// labor and index files read, are well under a tenth of a 20,000-line compile).
#include "../common/Checks.h"
#include "costdesk/costbook/CostBookImport.h"
#include "libs/bookindex/IndexViewer.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_cbkcompile_" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "labor.txt") << "CA\tCarpenter\tCarpenter\t50.00\nEL\tElectrician\tElectrician\t70.00\n";
        std::ofstream(d / "index.txt") << "FRAMING| |Framing, wood| |2\n";
        return d;
    }();
    return dir;
}

// The query checked after a compile and the cost lines whose keyword holds it as a word after
// the first, by source.
constexpr const char* kQueryWord = "steel";
std::map<std::string, long> g_expectedHits;

// Keywords of the varied source: a trade word and two to four words from a larger list, with a
// size now and then; a text already given is made again, so that only the 5 % taken on purpose
// repeat.
std::string VariedKeyword(std::mt19937& rng, std::set<std::string>& given, std::vector<std::string>& pool)
{
    static const char* trades[] = {"Wood", "Concrete", "Electrical", "Finishes", "Roofing", "Metals", "Plumbing", "Sitework"};
    static const char* words[] = {"wall", "framing", "footing", "forms", "rebar", "tied", "duplex", "receptacle",
                                  "gypsum", "board", "asphalt", "shingles", "batt", "insulation", "steel", "joist",
                                  "copper", "pipe", "valve", "elbow", "gate", "check", "ball", "black", "galvanized",
                                  "conduit", "box", "cover", "plate", "anchor", "bolt", "header", "sill", "stud",
                                  "plywood", "sheathing", "membrane", "flashing", "gutter", "downspout", "tile",
                                  "grout", "mortar", "brick", "block", "paint", "primer", "sealer", "door", "frame",
                                  "hinge", "closer", "window", "sash", "glass", "louver", "duct", "damper", "fan"};
    std::uniform_int_distribution<size_t> trade(0, std::size(trades) - 1), word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> count(2, 4), percent(0, 99), size(1, 96);
    if (!pool.empty() && percent(rng) < 4) return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
    for (;;) {
        std::string k = std::string(trades[trade(rng)]) + ":" + words[word(rng)];
        for (int n = count(rng) - 1; n > 0; --n) k += std::string(" ") + words[word(rng)];
        if (percent(rng) < 60) k += " " + std::to_string(size(rng)) + "in";
        if (given.insert(k).second) {
            pool.push_back(k);
            return k;
        }
    }
}

// True when the word is a word of the keyword after its first (words are split at spaces and
// the level colon; letters compared without case).
bool HoldsLaterWord(const std::string& keyword, const std::string& word)
{
    std::string text = keyword;
    for (char& c : text) c = c == ':' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    bool firstWord = true;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            if (!firstWord && text.compare(start, end - start, word) == 0) return true;
            firstWord = false;
        }
        start = end + 1;
    }
    return false;
}

// A source of `lines` body lines; the same seed gives the same file.
std::string WriteSource(int lines, bool varied)
{
    const std::string name = std::string(varied ? "varied_" : "source_") + std::to_string(lines);
    const std::string path = (Folder() / (name + ".txt")).string();
    if (fs::exists(path)) return path;
    long& expected = g_expectedHits[path];
    expected = 0;
    std::mt19937 keywordRng(777);
    std::set<std::string> given;
    std::vector<std::string> pool;
    std::mt19937 rng(20000);
    std::uniform_int_distribution<int> pick(0, 99), cents(100, 9999);
    const char* items[] = {"Wall framing, 2x4", "Footing forms", "Rebar #5, tied", "Duplex receptacle",
                           "Gypsum board 1/2\"", "Asphalt shingles", "Batt insulation, R-13", "Steel joist"};
    const char* roots[] = {"Wood", "Concrete", "Electrical", "Finishes", "Roofing", "Metals"};
    std::ofstream out(path, std::ios::binary);
    out << "BOOKSIG| |BENCH\nBOOKTYPE| |CBK3\nYEAR| |2026\nENDHDR| |\n";
    int page = 0;
    for (int i = 0; i < lines; ++i) {
        const int p = pick(rng);
        const std::string item = items[p % 8];
        if (i % 15 == 0 && page < 65535) {
            ++page;
            out << "P" << page << "| |Page " << page << "\n";
        } else if (p < 10) {
            out << "SUBHEAD-HDR1| |" << item << "\n";
        } else if (p < 20) {
            out << "TXT| |" << item << ", including typical waste and fasteners.\n";
        } else if (p < 60) {
            const int hours = 5 + p % 40; // hundredths
            const double labor = hours * 0.5; // CA at 50.00
            const double mat = cents(rng) / 100.0;
            char data[200];
            std::snprintf(data, sizeof data, "%s\tCA@%.2f\tEa\t%.2f\t%.2f\t%.2f", item.c_str(), hours / 100.0, mat, labor,
                          mat + labor);
            const std::string keyword = varied ? VariedKeyword(keywordRng, given, pool)
                                               : std::string(roots[p % 6]) + ":" + item.substr(0, item.find(' '));
            if (HoldsLaterWord(keyword, kQueryWord)) ++expected;
            out << "5HUT[KEYWORDS(\"" << keyword << "\")]| |" << data << "\n";
        } else {
            out << (p % 2 ? "3M[MATKEY(1-1-5)]" : "2M") << "| |" << item << "\t" << cents(rng) / 100.0 << "\t"
                << cents(rng) / 100.0 << (p % 2 ? "\t9.99" : "") << "\n";
        }
    }
    return path;
}

// Reads and splits every line; the number of lines.
long ReadAndSplit(const std::string& path)
{
    CSourceTextFile file;
    file.Open(path);
    std::string line, tag, data;
    long count = 0;
    while (file.ReadLine(line)) {
        CCostBookImport::SplitTaggedLine(line, tag, data);
        benchmark::DoNotOptimize(tag.data());
        ++count;
    }
    return count;
}

void BM_ReadAndSplit(benchmark::State& state)
{
    const std::string path = WriteSource(static_cast<int>(state.range(0)), state.range(1) != 0);
    long lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        lines = ReadAndSplit(path);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ns_per_line"] = seconds / (static_cast<double>(lines) * static_cast<double>(state.iterations())) * 1e9;
}

void BM_Compile(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const bool varied = state.range(1) != 0;
    const std::string path = WriteSource(lines, varied);
    CImportSettings settings;
    settings.InputTextFile = path;
    settings.InputLaborFile = (Folder() / "labor.txt").string();
    settings.InputIndexFile = (Folder() / "index.txt").string();
    settings.OutputCBKFile = (Folder() / "Bench.cbk").string();
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);

    double total = 0, finalizing = 0, reading = 0;
    long readLines = 0, compiledLines = 0;
    for (auto _ : state) {
        CCostBookImport engine;
        engine.SetSettingsSource([&](CImportSettings& out) {
            out = settings;
            return true;
        });
        const auto start = Clock::now();
        if (!engine.Start()) {
            state.SkipWithError("the compile did not start");
            return;
        }
        for (;;) {
            const bool inFinalize = engine.GetState() == CCostBookImport::StateFinalizingIndex;
            const auto before = Clock::now();
            const bool more = engine.Step();
            if (inFinalize) finalizing += std::chrono::duration<double>(Clock::now() - before).count();
            if (!more) break;
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (engine.GetErrorCount() != 0) {
            state.SkipWithError("the generated source did not compile cleanly");
            return;
        }
        // Records plus the source's header lines: every line was read.
        compiledLines = engine.GetItemNumber() - 1 - 1 - 2; // one index entry, two labor records
        state.PauseTiming();
        const auto readStart = Clock::now();
        readLines = ReadAndSplit(path) - 4; // the header's four lines
        reading += std::chrono::duration<double>(Clock::now() - readStart).count();
        state.ResumeTiming();
    }
    if (readLines != compiledLines || readLines != lines) {
        state.SkipWithError("line counts differ between the compile and the plain read");
        return;
    }
    // Every cost line has a bookmark of its own, so the query's result count is its cost lines.
    BookIndex::CIndexViewer viewer;
    if (viewer.OpenIndex((Folder() / "Bench.idx").string()) != S_OK || viewer.Search(kQueryWord, nullptr, 0, 0) != S_OK ||
        viewer.GetResultCount() != g_expectedHits[path]) {
        state.SkipWithError("the compiled index does not answer the query with the source's cost lines");
        return;
    }
    state.counters["query_hits"] = static_cast<double>(viewer.GetResultCount());
    const double n = static_cast<double>(lines) * static_cast<double>(state.iterations());
    state.counters["ns_per_line"] = total / n * 1e9;
    state.counters["read_ns_per_line"] = reading / n * 1e9;
    state.counters["ratio"] = total / reading;
    state.counters["index_finalize_share"] = finalizing / total;
}

// Arguments: body lines, varied keywords (1) or 48 shared ones (0).
BENCHMARK(BM_ReadAndSplit)->Apply([](auto* b) { bench::SizesProduct(b, {20000, 80000}, {0, 1}); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile)->Apply([](auto* b) { bench::SizesProduct(b, {20000, 80000}, {0, 1}); })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        auto perLine = [&](int lines, int varied) {
            auto it = reporter.best.find("BM_Compile/" + std::to_string(lines) + "/" + std::to_string(varied));
            if (it == reporter.best.end() || !it->second.counters.count("ns_per_line")) return 0.0;
            return it->second.counters.at("ns_per_line");
        };
        std::printf("\n%-22s %16s %16s %8s\n", "source", "20,000 ns/line", "80,000 ns/line", "growth");
        for (int varied : {0, 1}) {
            const double small = perLine(20000, varied), large = perLine(80000, varied);
            if (small <= 0 || large <= 0) continue;
            const char* source = varied ? "varied keywords" : "48 shared keywords";
            std::printf("%-22s %16.0f %16.0f %8.2f\n", source, small, large, large / small);
            checks.AtMost(std::string("compile, ") + source + ": time per line, 80,000 / 20,000 lines", large / small,
                          1.5, "^BM_Compile/");
        }
    });
    benchmark::Shutdown();
    return code;
}
