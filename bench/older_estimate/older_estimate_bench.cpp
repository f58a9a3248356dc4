// Opening an older line-numbered text estimate: the estimate document's open of a plain file
// (the archive refused, the text import taken, one recalculation), at 1,000, 4,000 and 16,000
// lines (1x, 4x, 16x). The reference is the same estimate as a current estimate file, opened the
// same way; both opens are checked to give the same lines and totals before timing. The table at
// the end gives the time per line and the CPU each further line costs, which from 4,000 to 16,000
// lines must stay within 1.5x of what it costs from 1,000 to 4,000 (a recalculation per imported
// line made it grow with the size); taken between sizes, the open's fixed cost drops out. A miss
// measures every benchmark twice more and the median of three decides.
#include "../common/Checks.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/CostParagraph.h"
#include "platform/ui/ui.h"

#include "../common/Checks.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

const int kSizes[] = {1000, 4000, 16000};

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-older-estimate-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        return pattern;
    }();
    return folder;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_older_estimate: %s\n", what);
        std::exit(1);
    }
}

// Quiet prompts: the estimates have no costbook.
struct QuietPrompt : platform::ui::PromptService {
    int Ask(const platform::ui::Prompt& prompt) override { return platform::ui::DefaultAnswer(prompt.type); }
} g_prompt;
platform::ui::ScopedPromptService g_promptScope(g_prompt);

std::string Field(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

// A realistic older estimate: a text line and a subtotal every so often, cost lines of varied
// quantities, units, crafts and prices between them, and the settings line.
std::string TextEstimate(int lines)
{
    static const char* const kUnits[] = {"EA", "LF", "SF", "CY", "HR"};
    static const char* const kCrafts[] = {"CA", "EL", "PL", "LB", "OP"};
    std::string out;
    char number[16];
    for (int i = 1; i <= lines; ++i) {
        std::snprintf(number, sizeof number, "%07d", i);
        out += number;
        if (i % 25 == 1) {
            out += "TSection " + std::to_string(i / 25 + 1) + " of the work\n";
        } else if (i % 25 == 0) {
            out += "S**Subtotal:  Section " + std::to_string(i / 25) + "\n";
        } else {
            const int k = i % 5;
            char material[16], hours[8], labor[16], equipment[16];
            std::snprintf(material, sizeof material, "%.2f", 1.25 + (i % 97) * 0.75);
            std::snprintf(hours, sizeof hours, "%.2f", 0.05 * (1 + i % 9));
            std::snprintf(labor, sizeof labor, "%.2f", 2.5 * (1 + i % 9));
            std::snprintf(equipment, sizeof equipment, "%.2f", (i % 4) * 0.5);
            out += "C" + Field(std::to_string(1 + i % 40), 6) + Field(kUnits[k], 9) + Field(material, 12) + "  " +
                   Field(kCrafts[k], 2) + " " + Field(hours, 4) + Field(labor, 12) + Field(equipment, 12) +
                   Field("", 12) + "\n";
        }
    }
    std::snprintf(number, sizeof number, "%07d", lines + 1);
    char settings[64];
    std::snprintf(settings, sizeof settings, "%6s%6s  %7s%7s%7s%7s%7s", "8.0", "12.0", "0", "0", "0", "0", "0");
    out += std::string(number) + "G" + settings + "\n";
    return out;
}

const std::string& TextPath(int lines)
{
    static std::map<int, std::string> paths;
    std::string& path = paths[lines];
    if (path.empty()) {
        path = Folder() + "/older" + std::to_string(lines) + ".txt";
        std::ofstream(path, std::ios::binary) << TextEstimate(lines);
    }
    return path;
}

// The same estimate as a current file, saved from an open of the text.
const std::string& CurrentPath(int lines)
{
    static std::map<int, std::string> paths;
    std::string& path = paths[lines];
    if (path.empty()) {
        path = Folder() + "/current" + std::to_string(lines) + ".est";
        CEstimateDoc doc;
        Check(doc.OnOpenDocument(TextPath(lines)) != FALSE, "opening the text estimate");
        doc.m_suppressBackup = true;
        Check(doc.DoSave(path), "saving the current estimate");
    }
    return path;
}

// What a comparison of two opens looks at: the paragraphs' types and texts and the totals.
std::string Summary(CEstimateDoc& doc)
{
    std::string out;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        CParagraph* p = doc.GetNext(pos);
        out += std::to_string(p->GetType()) + ":" + (p->GetType() == 26 ? std::string() : p->GetText()) + "\n";
    }
    const ParaParseStruct totals = doc.GetTotals(1);
    char figures[128];
    std::snprintf(figures, sizeof figures, "%.2f %.2f %.2f %.2f", static_cast<double>(totals.TotalMaterial),
                  static_cast<double>(totals.TotalLabor), static_cast<double>(totals.TotalEquipment),
                  static_cast<double>(totals.TotalHours));
    return out + figures;
}

void CheckSameOpen(int lines)
{
    static std::map<int, bool> checked;
    if (checked[lines]) return;
    CEstimateDoc text, current;
    Check(text.OnOpenDocument(TextPath(lines)) != FALSE, "opening the text estimate");
    Check(current.OnOpenDocument(CurrentPath(lines)) != FALSE, "opening the current estimate");
    int costLines = 0;
    for (POSITION pos = text.GetHeadPosition(); pos;) costLines += text.GetNext(pos)->GetType() == 26;
    Check(costLines > lines * 9 / 10, "the text estimate's cost lines");
    Check(Summary(text) == Summary(current), "the two opens differ");
    checked[lines] = true;
}

void BM_OpenTextEstimate(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    CheckSameOpen(lines);
    const std::string& path = TextPath(lines);
    for (auto _ : state) {
        CEstimateDoc doc;
        benchmark::DoNotOptimize(doc.OnOpenDocument(path));
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_OpenTextEstimate)->Apply([](auto* b) { bench::Sizes(b, {1000, 4000, 16000}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);

void BM_OpenCurrentEstimate(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    CheckSameOpen(lines);
    const std::string& path = CurrentPath(lines);
    for (auto _ : state) {
        CEstimateDoc doc;
        benchmark::DoNotOptimize(doc.OnOpenDocument(path));
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_OpenCurrentEstimate)->Apply([](auto* b) { bench::Sizes(b, {1000, 4000, 16000}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    InstallEstimateTextFormats();
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        // Growth is the CPU each further line costs between two sizes, so that the fixed cost of an
        // open (the file, the document, its recalculation's set-up) drops out of it.
        std::printf("\n%-10s %14s %14s %20s %8s %16s\n", "lines", "text open ms", "us per line",
                    "us per further line", "vs 1-4k", "current open ms");
        double base = 0, worst = 0, previousMs = 0;
        int previous = 0;
        for (int lines : kSizes) {
            const std::string size = "/" + std::to_string(lines);
            const double ms = reporter.Cpu("BM_OpenTextEstimate" + size) * 1e3;
            if (ms <= 0) {
                previous = 0;
                continue;
            }
            double further = 0;
            if (previous > 0) {
                further = (ms - previousMs) * 1e3 / (lines - previous);
                if (base == 0) base = further;
                else if (base > 0) worst = std::max(worst, further / base);
            }
            std::printf("%-10d %14.2f %14.2f %20.2f %8.2f %16.2f\n", lines, ms, ms * 1e3 / lines, further,
                        base > 0 && further > 0 ? further / base : 0.0,
                        reporter.Cpu("BM_OpenCurrentEstimate" + size) * 1e3);
            previous = lines;
            previousMs = ms;
        }
        checks.AtMost("older text estimate open: CPU per further line, 4-16k / 1-4k", worst, 1.5,
                      "^BM_OpenTextEstimate/");
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return code;
}
