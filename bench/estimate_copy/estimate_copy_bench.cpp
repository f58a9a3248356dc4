// Select All, then Copy, in the estimate view of a whole estimate: the view renders the
// selection in every clipboard format and hands it to the toolkit's clipboard (CostDesk's path
// from Edit > Copy; the toolkit converts the text for the system). Estimates of 16,000, 56,000
// and the most cost lines an estimate holds (esttool's generator, the File Open bench's seed;
// with their text and subtotal lines about 18,000, 63,000 and 64,000 lines).
//
// Each measurement copies a newly made estimate once: the first Copy after the estimate was read,
// which also formats every cost line's text (a later Copy of the same lines costs less).
//
// A user's first Copy comes in a new process, which has touched none of the memory, tables and
// clipboard set-up the Copy needs: so each size is also copied by three new processes (this
// program run again), each of which opens the saved estimate (File Open's read), lays out the
// view, selects all and times its one Copy (the process's CPU time, the kernel's share
// included); the median of the three is its figure.
//
// Checks: Copy of each within 0.5 s of CPU, in a process that copied before and in a new one,
// and what was put on the clipboard reads back: the text format holds every line.
#include "../common/WxBenchMain.h"
#include "tools/esttool/EstimateGenerator.h"

#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/EstimateView.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/init.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kSeed = 31;
// 0: as many cost lines as an estimate holds.
constexpr int kSizes[] = {16000, 56000, 0};

// A new estimate for every measurement: a cost line's text is formatted when it is first shown or
// copied, so the first Copy after File Open is the one a user waits for.
std::unique_ptr<CEstimateDoc> Estimate(int costLines)
{
    return GenerateEstimate(costLines == 0 ? 1000000 : costLines, kSeed);
}

// Lines of the toolkit clipboard's text: every line of the view but the empty ones.
size_t ClipboardTextLines()
{
    wxClipboardLocker lock(wxTheClipboard);
    wxTextDataObject text;
    if (!lock || !wxTheClipboard->GetData(text)) return 0;
    const wxString got = text.GetText();
    return static_cast<size_t>(std::count(got.begin(), got.end(), '\n'));
}

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string g_folder; // made on first use, removed at the end

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-estimate-copy-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        g_folder = pattern;
        return pattern;
    }();
    return folder;
}

std::string EstimateFile(int costLines)
{
    static std::map<int, std::string> files;
    auto& path = files[costLines];
    if (path.empty()) {
        path = Folder() + "/estimate-" + std::to_string(costLines) + ".est";
        if (!Estimate(costLines)->DoSave(path)) throw std::runtime_error("saving the estimate");
    }
    return path;
}

// ---- the child: the first Copy in a new process ----

// Opens the estimate, lays out its view, selects all and copies once; writes "<CPU seconds of
// the Copy> <paragraphs> <text lines on the clipboard>" to out. Exit code 0 when it copied.
int FirstCopy(const std::string& estimate, const std::string& out)
{
    int argc = 1;
    char name[] = "bench_estimate_copy";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    bench::QuietPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    InitDeviceMetricsFromDisplay();
    InstallWxReferenceDC();
    auto* doc = new CEstimateDoc; // left open: the process ends with the measurement
    if (!doc->OnOpenDocument(estimate)) return 3;
    auto* clipboard = new CEstimateClipboardWx;
    auto* view = new CEstimateView(*doc);
    view->SetClipboard(clipboard);
    view->OnInitialUpdate();
    view->SelectAll();
    const double start = ProcessCpuSeconds();
    const bool copied = view->Copy();
    const double cpu = ProcessCpuSeconds() - start;
    const size_t lines = copied ? ClipboardTextLines() : 0;
    std::ofstream(out) << cpu << " " << doc->GetParagraphs().GetCount() << " " << lines << "\n";
    std::fflush(nullptr);
    ::_exit(copied ? 0 : 4);
}

constexpr int kProcesses = 3;

// The median of three new processes' first Copy (CPU seconds) as the iteration's time.
void BM_FirstCopyInNewProcess(benchmark::State& state)
{
    const int costLines = static_cast<int>(state.range(0));
    const std::string estimate = EstimateFile(costLines), out = Folder() + "/figure.txt";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::array<double, kProcesses> cpu{};
    double paragraphs = 0, lines = 0;
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            std::filesystem::remove(out);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                const char* args[] = {self.c_str(), "--first-copy", estimate.c_str(), out.c_str(), nullptr};
                ::execv(self.c_str(), const_cast<char* const*>(args));
                ::_exit(127);
            }
            int status = 0;
            while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                state.SkipWithError("the child did not open and copy the estimate");
                return;
            }
            std::ifstream(out) >> cpu[i] >> paragraphs >> lines;
        }
        std::sort(cpu.begin(), cpu.end());
        state.SetIterationTime(cpu[kProcesses / 2]);
    }
    if (lines < paragraphs / 2) state.SkipWithError("the clipboard's text does not hold the estimate");
    state.counters["paragraphs"] = paragraphs;
    state.counters["text_lines"] = lines;
}
BENCHMARK(BM_FirstCopyInNewProcess)->Apply([](benchmark::internal::Benchmark* b) { bench::Sizes(b, {kSizes[0], kSizes[1], kSizes[2]}); })
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CopyWholeEstimate(benchmark::State& state)
{
    std::unique_ptr<CEstimateDoc> made = Estimate(static_cast<int>(state.range(0)));
    CEstimateDoc& doc = *made;
    CEstimateClipboardWx clipboard;
    CEstimateView view(doc);
    view.SetClipboard(&clipboard);
    view.OnInitialUpdate();
    view.SelectAll();
    for (auto _ : state) {
        if (!view.Copy()) {
            state.SkipWithError("Copy failed");
            break;
        }
    }
    // The text on the clipboard holds every line of the view but the empty ones.
    const size_t lines = ClipboardTextLines();
    if (lines < static_cast<size_t>(doc.GetParagraphs().GetCount()) / 2)
        state.SkipWithError("the clipboard's text does not hold the estimate");
    state.counters["paragraphs"] = doc.GetParagraphs().GetCount();
    state.counters["view_lines"] = view.GetLineCount();
    state.counters["text_lines"] = static_cast<double>(lines);
    doc.OnCloseDocument();
}
BENCHMARK(BM_CopyWholeEstimate)->Apply([](benchmark::internal::Benchmark* b) { bench::Sizes(b, {kSizes[0], kSizes[1], kSizes[2]}); })->Iterations(1)->Repetitions(bench::Reps(3))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--first-copy") == 0) return FirstCopy(argv[2], argv[3]);
    const int code = bench::RunWxBench(argc, argv, "bench_estimate_copy", [&](bench::Checks& checks, bench::RecordingReporter& reporter) {
        for (int size : kSizes) {
            const std::string key = "BM_CopyWholeEstimate/" + std::to_string(size);
            const std::string what = size == 0 ? std::string("the largest estimate") : std::to_string(size) + " cost lines";
            checks.AtMost("Copy of " + what + ": CPU seconds", reporter.Cpu(key), 0.5, bench::FilterOf(key));
            const std::string first = "BM_FirstCopyInNewProcess/" + std::to_string(size);
            checks.AtMost("First Copy of " + what + " in a new process: CPU seconds (median of 3)", reporter.Real(first),
                          0.5, bench::FilterOf(first));
        }
    });
    std::error_code ignored;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
    return code;
}
