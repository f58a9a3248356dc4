// File Open of an estimate to its first page drawn, as CostDesk does it: each measurement is a
// fresh process that starts the toolkit and shows the main frame, then (timed, the process's CPU
// time) opens the estimate through the estimate kind's OpenDocumentFile, which reads the file,
// makes the estimate window and lays out its view, and waits until that view has painted once.
// Estimates of 1,000, 4,000, 16,000 and 56,000 cost lines (esttool's generator, fixed seed; with
// their text and subtotal lines about 1,100, 4,500, 18,000 and 63,000 lines, the last about as
// many as the file holds). A figure is the median of three processes.
//
// A cost line's text is formatted and measured when it is first shown, so the same process then
// times what the open left for later: dragging the scroll thumb to the last line until that page
// has painted, and measuring the width of every line of the view (what a full layout would have
// done). Neither is part of File Open; the widths have a bound of their own.
//
// Checks: the 16,000-cost-line estimate within 0.5 s of CPU and the 56,000 one within 2 s, the
// width of every line measured within the same budget as the open at each of the two sizes, and
// flat per line: the CPU each further view line costs from 16,000 to 56,000 cost lines within 1.5x
// of what it costs from 1,000 to 16,000. Growth is taken between sizes so that the fixed cost of a
// start (toolkit, fonts, frame, about 140 ms, most of the time at 1,000 lines) drops out of it.
// Needs an X display (`make bench` runs the benches under xvfb-run).
#include "../common/Checks.h"
#include "tools/esttool/EstimateGenerator.h"

#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/aui/tabmdi.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kSeed = 31;
constexpr int kSizes[] = {1000, 4000, 16000, 56000};

struct QuietPrompt : platform::ui::PromptService {
    int Ask(const platform::ui::Prompt& prompt) override { return platform::ui::DefaultAnswer(prompt.type); }
};

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the child: one File Open in a fresh process ----

// Writes "<CPU seconds> <view lines> <CPU seconds to the last page> <CPU seconds measuring every
// line>" to out; exit code 0 when the view painted, at the top and at the end.
int OpenAndPaint(const std::string& estimate, const std::string& out)
{
    int argc = 1;
    char name[] = "bench_estimate_view";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    QuietPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    int code = 3;
    {
        // Start-up as the program's: screen metrics, the reference context, colours, main frame.
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        CEstimatorApp app;
        app.SetRegistryKey("Tolvane");
        app.SetProfileName("CostDesk");
        app.SetButtonFaceColour(RGB(239, 239, 239));
        app.SetWindowTextColour(RGB(0, 0, 0));
        app.InitColors();
        auto* parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(0, 0), wxSize(1200, 800));
        parent->Show();
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < settle && (loop.Pending() || !parent->IsShownOnScreen()))
            loop.DispatchTimeout(50);
        while (loop.Pending()) loop.Dispatch();
        wxTheApp->ProcessIdle();
        CEstimateKindTemplate kind([parent] { return parent; });

        // The view's first paint has run once its paint event was seen and the loop is back.
        struct PaintSeen : wxEventFilter {
            bool seen = false;
            int FilterEvent(wxEvent& event) override
            {
                if (event.GetEventType() == wxEVT_PAINT && dynamic_cast<CParagraphViewWx*>(event.GetEventObject()))
                    seen = true;
                return Event_Skip;
            }
        } paint;
        wxEvtHandler::AddFilter(&paint);
        const double start = ProcessCpuSeconds();
        CAppDocument* document = kind.OpenDocumentFile(estimate, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (document && !paint.seen && std::chrono::steady_clock::now() < deadline) loop.DispatchTimeout(50);
        const double cpu = ProcessCpuSeconds() - start;
        CEstimateMDIChild* frame = document && paint.seen ? CEstimateKindTemplate::FrameOf(document) : nullptr;
        CParagraphView* view = frame ? frame->GetView() : nullptr;
        if (view && view->GetLineCount() > 0) {
            // Not part of File Open: the thumb dragged to the last line, until that page is drawn.
            paint.seen = false;
            const double endStart = ProcessCpuSeconds();
            view->OnVScroll(CParagraphView::SB_THUMBPOSITION, view->GetLineCount() - 1);
            while (!paint.seen && std::chrono::steady_clock::now() < deadline) loop.DispatchTimeout(50);
            const double end = ProcessCpuSeconds() - endStart;
            // Then every line's width, as a layout of the whole view would measure it.
            const double allStart = ProcessCpuSeconds();
            int64_t widths = 0;
            for (int line = 0; line < view->GetLineCount(); ++line)
                if (CParagraph* paragraph = view->GetLineParagraph(line))
                    widths += paragraph->GetLineWidth(view->GetLine(line).lineInParagraph, view->GetDisplayOptions());
            const double all = ProcessCpuSeconds() - allStart;
            if (paint.seen && view->GetTopLine() > 0 && widths > 0) {
                std::ofstream(out) << cpu << " " << view->GetLineCount() << " " << end << " " << all << "\n";
                code = 0;
            }
        }
        wxEvtHandler::RemoveFilter(&paint);
        // The process ends here: what follows a measurement is no part of it.
        std::fflush(nullptr);
        ::_exit(code);
    }
}

// ---- the parent ----

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-estimate-view-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        return pattern;
    }();
    return folder;
}

std::string EstimateFile(int lines)
{
    static std::map<int, std::string> files;
    auto& path = files[lines];
    if (path.empty()) {
        path = Folder() + "/estimate-" + std::to_string(lines) + ".est";
        QuietPrompt prompt;
        platform::ui::ScopedPromptService scope(prompt);
        if (!GenerateEstimate(lines, kSeed)->DoSave(path)) throw std::runtime_error("saving the estimate");
    }
    return path;
}

constexpr int kProcesses = 3;

double Median(std::array<double, kProcesses> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[kProcesses / 2];
}

// The median of three children's File Open CPU seconds as the iteration's time; the view's line
// count and the medians of the deferred work (ms) as counters.
void BM_FileOpenToFirstPaint(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string estimate = EstimateFile(lines), out = Folder() + "/figure.txt";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int viewLines = 0;
    std::array<double, kProcesses> open{}, end{}, all{};
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            std::filesystem::remove(out);
            platform::process::Process child;
            if (!child.Start({self, "--open-and-paint", estimate, out}) || !child.Wait(600000) ||
                child.ExitCode() != 0) {
                state.SkipWithError("the child did not open and paint the estimate, top and end");
                return;
            }
            std::ifstream(out) >> open[i] >> viewLines >> end[i] >> all[i];
        }
        state.SetIterationTime(Median(open));
    }
    state.counters["lines"] = lines;
    state.counters["view_lines"] = viewLines;
    state.counters["end_ms"] = Median(end) * 1e3;
    state.counters["all_widths_ms"] = Median(all) * 1e3;
}
BENCHMARK(BM_FileOpenToFirstPaint)->Apply([](auto* b) { bench::Sizes(b, {1000, 4000, 16000, 56000}); })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--open-and-paint") == 0) return OpenAndPaint(argv[2], argv[3]);
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_estimate_view: no X display (run it under xvfb-run, as `make bench` does)\n");
        return 1;
    }
    // A registry of its own, as a fresh installation has.
    ::setenv("TOLVANE_REGISTRY", (Folder() + "/registry").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%12s %12s %16s %12s %14s %16s\n", "cost lines", "view lines", "CPU ms (median)",
                    "us per line", "to end, ms", "every width, ms");
        std::map<int, std::pair<double, double>> figures; // seconds, view lines
        for (int lines : kSizes) {
            const std::string key = "BM_FileOpenToFirstPaint/" + std::to_string(lines);
            auto found = reporter.best.find(key);
            if (found == reporter.best.end() || found->second.real <= 0) continue;
            const double seconds = found->second.real;
            auto counter = [&](const char* name) {
                auto it = found->second.counters.find(name);
                return it == found->second.counters.end() ? 0.0 : it->second;
            };
            const double viewLines = counter("view_lines");
            if (viewLines <= 0) continue;
            figures[lines] = {seconds, viewLines};
            std::printf("%12d %12.0f %16.1f %12.2f %14.1f %16.1f\n", lines, viewLines, seconds * 1e3,
                        seconds / viewLines * 1e6, counter("end_ms"), counter("all_widths_ms"));
            // The open's budget bounds the open and, on its own, the work it left for later: measuring
            // every line's width (what Select All, a copy or a full scroll may need).
            const double budget = lines == 16000 ? 0.5 : lines == 56000 ? 2.0 : 0;
            if (budget > 0) {
                const std::string size = lines == 16000 ? "16,000" : "56,000";
                checks.AtMost("File Open to first paint, " + size + " cost lines, CPU s", seconds, budget, key);
                checks.AtMost("File Open's deferred work, every line's width, " + size + " cost lines, CPU s",
                              counter("all_widths_ms") / 1e3, budget, key);
            }
        }
        // CPU per further view line between two sizes.
        auto marginal = [&](int from, int to) {
            const auto [t0, n0] = figures[from];
            const auto [t1, n1] = figures[to];
            return n1 > n0 ? (t1 - t0) / (n1 - n0) : 0.0;
        };
        if (figures.count(1000) && figures.count(16000) && figures.count(56000)) {
            const double low = marginal(1000, 16000), high = marginal(16000, 56000);
            std::printf("CPU per further line: %.2f us from 1,000 to 16,000 cost lines, %.2f us from 16,000 to 56,000\n",
                        low * 1e6, high * 1e6);
            if (low > 0)
                checks.AtMost("File Open: CPU per further line, 16-56k / 1-16k cost lines", high / low, 1.5,
                              "BM_FileOpenToFirstPaint");
        }
    });
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return code;
}
