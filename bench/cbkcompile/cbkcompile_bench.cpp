// The costbook compiler over generated sources (fixed seed, lines shaped like the sample book's:
// pages, headings, text and cost lines of several kinds with keywords and keys) of 20,000 and
// 80,000 lines, beside only reading the same lines and splitting them at "| |". Counters: ns per
// line of each, their ratio, and the share of the run spent finalizing the keyword index.
#include "costdesk/costbook/CostBookImport.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

// A source of `lines` body lines; the same seed gives the same file.
std::string WriteSource(int lines)
{
    const std::string path = (Folder() / ("source_" + std::to_string(lines) + ".txt")).string();
    if (fs::exists(path)) return path;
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
            out << "5HUT[KEYWORDS(\"" << roots[p % 6] << ":" << item.substr(0, item.find(' ')) << "\")]| |" << data
                << "\n";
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
    const std::string path = WriteSource(static_cast<int>(state.range(0)));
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
    const std::string path = WriteSource(lines);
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
    const double n = static_cast<double>(lines) * static_cast<double>(state.iterations());
    state.counters["ns_per_line"] = total / n * 1e9;
    state.counters["read_ns_per_line"] = reading / n * 1e9;
    state.counters["ratio"] = total / reading;
    state.counters["index_finalize_share"] = finalizing / total;
}

BENCHMARK(BM_ReadAndSplit)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
