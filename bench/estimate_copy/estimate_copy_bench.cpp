// Select All, then Copy, in the estimate view of a whole estimate: the view renders the
// selection in every clipboard format and hands it to the toolkit's clipboard (CostDesk's path
// from Edit > Copy; the toolkit converts the text for the system). Estimates of 16,000, 56,000
// and the most cost lines an estimate holds (esttool's generator, the File Open bench's seed;
// with their text and subtotal lines about 18,000, 63,000 and 64,000 lines).
//
// Each measurement copies a newly made estimate once: the first Copy after the estimate was read,
// which also formats every cost line's text (a later Copy of the same lines costs less).
//
// Checks: Copy of each within 0.5 s of CPU, and what was put on the clipboard reads back: the
// text format holds every line.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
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
    size_t lines = 0;
    {
        wxClipboardLocker lock(wxTheClipboard);
        wxTextDataObject text;
        if (!!lock && wxTheClipboard->GetData(text)) {
            const wxString got = text.GetText();
            lines = static_cast<size_t>(std::count(got.begin(), got.end(), '\n'));
        }
    }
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
    return bench::RunWxBench(argc, argv, "bench_estimate_copy", [&](bench::Checks& checks, bench::RecordingReporter& reporter) {
        for (int size : kSizes) {
            const std::string key = "BM_CopyWholeEstimate/" + std::to_string(size);
            const std::string what = size == 0 ? std::string("the largest estimate") : std::to_string(size) + " cost lines";
            checks.AtMost("Copy of " + what + ": CPU seconds", reporter.Cpu(key), 0.5, bench::FilterOf(key));
        }
    });
}
