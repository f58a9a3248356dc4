// File Open of an estimate to its first page drawn, as CostDesk does it: each measurement is a
// fresh process that starts the toolkit and shows the main frame, then (timed, the process's CPU
// time) opens the estimate through the estimate kind's OpenDocumentFile, which reads the file,
// makes the estimate window and lays out its view, and waits until that view has painted once.
// Estimates of 1,000, 4,000, 16,000 and 56,000 cost lines (esttool's generator, fixed seed; with
// their text and subtotal lines about 1,100, 4,500, 18,000 and 63,000 lines, the last about as
// many as the file holds).
//
// Checks: the 16,000-cost-line estimate within 0.5 s of CPU and the 56,000 one within 2 s, and the
// time per line at 56,000 cost lines within 1.5x of that at 16,000, the size from which the fixed
// costs of a start (toolkit, fonts, frame) are small beside the lines' (at 1,000 lines they are
// most of the time, so it is no base for growth). Needs an X display (`make bench` runs the
// benches under xvfb-run).
#include "../common/Checks.h"
#include "tools/esttool/EstimateGenerator.h"

#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/model/CostColumnDlgWx.h"
#include "costdesk/model/DeviceMetricsWx.h"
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

// Writes "<CPU seconds> <view lines>" to out; exit code 0 when the view painted.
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
        wxEvtHandler::RemoveFilter(&paint);
        if (document && paint.seen) {
            CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document);
            std::ofstream(out) << cpu << " " << (frame && frame->GetView() ? frame->GetView()->GetLineCount() : 0)
                               << "\n";
            code = 0;
        }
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

// Child CPU seconds as the iteration's time; the view's line count as a counter.
void BM_FileOpenToFirstPaint(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string estimate = EstimateFile(lines), out = Folder() + "/figure.txt";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int viewLines = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        platform::process::Process child;
        if (!child.Start({self, "--open-and-paint", estimate, out}) || !child.Wait(600000) || child.ExitCode() != 0) {
            state.SkipWithError("the child did not open and paint the estimate");
            break;
        }
        double cpu = 0;
        std::ifstream(out) >> cpu >> viewLines;
        state.SetIterationTime(cpu);
    }
    state.counters["lines"] = lines;
    state.counters["view_lines"] = viewLines;
}
BENCHMARK(BM_FileOpenToFirstPaint)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(56000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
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
        std::printf("\n%12s %12s %16s %12s\n", "cost lines", "view lines", "CPU ms (child)", "us per line");
        std::map<int, double> perLine;
        for (int lines : kSizes) {
            const std::string key = "BM_FileOpenToFirstPaint/" + std::to_string(lines);
            auto found = reporter.best.find(key);
            if (found == reporter.best.end() || found->second.real <= 0) continue;
            const double seconds = found->second.real;
            const double viewLines = found->second.counters.count("view_lines") ? found->second.counters.at("view_lines") : 0;
            if (viewLines <= 0) continue;
            perLine[lines] = seconds / viewLines;
            std::printf("%12d %12.0f %16.1f %12.2f\n", lines, viewLines, seconds * 1e3, seconds / viewLines * 1e6);
            if (lines == 16000) checks.AtMost("File Open to first paint, 16,000 cost lines, CPU s", seconds, 0.5, key);
            if (lines == 56000) checks.AtMost("File Open to first paint, 56,000 cost lines, CPU s", seconds, 2.0, key);
        }
        if (perLine.count(16000) && perLine.count(56000))
            checks.AtMost("File Open: CPU per line, 56,000 / 16,000 cost lines", perLine[56000] / perLine[16000], 1.5,
                          "BM_FileOpenToFirstPaint");
    });
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return code;
}
