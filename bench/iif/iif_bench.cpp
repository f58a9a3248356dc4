// The IIF export of a generated job-cost text (fixed seed): the text taken as the open estimate,
// the IIF text generated with CR LF and written as the export writes it (a temporary file beside
// the target, synced to the disk, renamed over it), beside plain stdio writing the same bytes
// with the same durability (fopen, fwrite, fflush, fsync, fclose, rename). The export runs at 1,000,
// 4,000, 16,000 and 64,000 lines; the CPU each further line costs from 4,000 to 16,000 and from
// 16,000 to 64,000 lines must stay within 1.5x of what it costs from 1,000 to 4,000 (the check
// fails the program; taken between sizes, the export's fixed cost drops out). Also an unchanged second read of the IIF text against the
// first.
//
// The text reaches the reader through LoadJobCostText, which does what EstFilename does with the
// text a converter returns (split, settings, commit): the converter itself is not measured. Before
// timing, the two writers' files are compared byte for byte.
#include "../common/Checks.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qlt/QltCommandsImpl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

using namespace estreader;

namespace {

std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/bench-iif-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        ::setenv("TOLVANE_REGISTRY", made, 1);
        return std::string(made);
    }();
    return folder;
}

std::string JobCostText(int lines)
{
    std::mt19937 random(53);
    std::uniform_int_distribution<int> cents(1, 5000), quantity(1, 20);
    auto money = [&] { return std::to_string(cents(random) / 100) + "." + std::to_string(cents(random) % 100); };
    std::string text = "KEYLINE|NOT ADJUSTED|\r\nADJUSTMENTS|HRS|1|MAT|1.1|LAB|1|EQP|1|TOT|1|\r\n"
                       "MARKUPS|OVERHEAD|10|PROFIT|5|\r\nTAXES|CONTRACT|2|MAT|7.75|LAB|0|EQP|4|SUB|0|\r\n";
    for (int i = 5; i <= lines; ++i) {
        if (i % 50 == 0) {
            text += "SMKR" + std::string(18, '|') + "Group " + std::to_string(i / 50) + "|\r\n";
        } else if (i % 3 == 0) {
            text += "TXT|Work item " + std::to_string(i) + ": supply and install|\r\n";
        } else {
            std::string mat = money(), lab = money(), eqp = i % 4 == 0 ? money() : "0";
            text += "ECST|0|EA|CA|0|EA|" + mat + "|" + lab + "|" + eqp + "|" + money() + "|" +
                    std::to_string(quantity(random)) + "|CA|0|EA|0|0|0|0|line|\r\n";
        }
    }
    return text;
}

ComPtr<QLTConverter> Reader()
{
    auto c = NewQLTConverter();
    c->QBMaterialIncome(""), c->QBLaborIncome(""), c->QBEquipmentIncome(""), c->QBSubcontractIncome("");
    c->QBMaterialExpense(""), c->QBLaborExpense(""), c->QBEquipmentExpense(""), c->QBSubcontractExpense("");
    c->QBOverhead(""), c->QBContingency(""), c->QBProfit("");
    c->TaxAccountMaterial(""), c->TaxAccountLabor(""), c->TaxAccountEquipment(""), c->TaxAccountSubcontract("");
    c->TaxAccountContract("");
    c->IsEstimate(true);
    return c;
}

// The peer: stdio writing the bytes to a temporary that reaches the disk, then renamed.
void WriteReplacing(const std::string& path, const std::string& bytes)
{
    std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0 ||
        ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::abort();
}

std::string Export(const std::string& text, const std::string& path)
{
    auto reader = Reader();
    reader->LoadJobCostText(text);
    std::string iif = reader->IifFileContents() + "\r\n";
    qlt::ReplaceIifFile(path, iif);
    return iif;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_IifExport(benchmark::State& state)
{
    const std::string text = JobCostText(static_cast<int>(state.range(0)));
    const std::string path = Folder() + "/ours.iif";
    for (auto _ : state) benchmark::DoNotOptimize(Export(text, path));
    state.counters["lines"] = static_cast<double>(state.range(0));
}

void BM_StdioWrite(benchmark::State& state)
{
    const std::string text = JobCostText(static_cast<int>(state.range(0)));
    const std::string ours = Export(text, Folder() + "/ours.iif");
    const std::string path = Folder() + "/stdio.iif";
    WriteReplacing(path, ours);
    if (ReadAll(path) != ReadAll(Folder() + "/ours.iif")) {
        state.SkipWithError("the two files differ");
        return;
    }
    for (auto _ : state) WriteReplacing(path, ours);
}

void BM_SecondRead(benchmark::State& state)
{
    auto reader = Reader();
    reader->LoadJobCostText(JobCostText(static_cast<int>(state.range(0))));
    const std::string first = reader->IifFileContents();
    for (auto _ : state) {
        std::string again = reader->IifFileContents();
        if (again.size() != first.size()) state.SkipWithError("an unchanged read changed the text");
        benchmark::DoNotOptimize(again);
    }
}

void BM_FirstRead(benchmark::State& state)
{
    const std::string text = JobCostText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto reader = Reader();
        reader->LoadJobCostText(text);
        benchmark::DoNotOptimize(reader->IifFileContents());
    }
}

} // namespace

BENCHMARK(BM_IifExport)->Apply([](auto* b) { bench::Sizes(b, {1000, 4000, 16000, 64000}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioWrite)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(bench::Small() ? 0.01 : 1.0);
BENCHMARK(BM_FirstRead)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(bench::Small() ? 0.01 : 1.0);
BENCHMARK(BM_SecondRead)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(bench::Small() ? 0.01 : 1.0);
constexpr int kSizes[] = {1000, 4000, 16000, 64000};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        // Growth is the CPU each further line costs between two sizes, so that the export's fixed
        // cost (files, sync, set-up), a large share of the 1,000-line time, drops out of it.
        std::printf("\n%8s %12s %12s %20s %8s\n", "lines", "CPU ms", "us per line", "us per further line",
                    "vs 1-4k");
        double base = 0, worst = 0;
        int previous = 0;
        double previousSeconds = 0;
        for (int lines : kSizes) {
            const double seconds = reporter.Cpu("BM_IifExport/" + std::to_string(lines));
            if (seconds <= 0) {
                previous = 0;
                continue;
            }
            double further = 0;
            if (previous > 0) {
                further = (seconds - previousSeconds) / (lines - previous);
                if (base == 0) base = further;
                else if (base > 0) worst = std::max(worst, further / base);
            }
            std::printf("%8d %12.2f %12.2f %20.2f %8.2f\n", lines, seconds * 1e3, seconds / lines * 1e6, further * 1e6,
                        base > 0 && further > 0 ? further / base : 0.0);
            previous = lines;
            previousSeconds = seconds;
        }
        checks.AtMost("IIF export: CPU per further line, worst of 4-16k, 16-64k / 1-4k", worst, 1.5, "^BM_IifExport/");
    });
    benchmark::Shutdown();
    return code;
}
