// The text report (File > Save As, plain text) of an estimate whose one note is a single long
// paragraph of words, 2 MB to 32 MB, on the screen's measuring context: the report lays the
// paragraph out, then writes it line by line. Each measurement starts from a paragraph that needs
// layout, as one read from a file does.
//
// Check: the CPU time per byte at 8 MB and 32 MB within 1.5x of that at 2 MB (a report that
// walks the earlier lines for every line costs 16x more per byte at 32 MB).
#include "../common/WxBenchMain.h"

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/model/ParagraphKinds.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int64_t kSizes[] = {2 << 20, 8 << 20, 32 << 20};

std::string Words(size_t size)
{
    static const char* const kWords[] = {"Concrete", "footing", "12\"", "x", "24\"", "3,000", "PSI", "formwork",
                                         "reinforcing", "#4", "bars", "@", "o.c.", "each", "way,", "Tee", "Wall",
                                         "1,111.11", "placed", "by", "pump", "and", "finished"};
    std::mt19937 random(11);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

void BM_TextReportOfOneNote(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    CEstimateDoc doc;
    if (!doc.OnNewDocument()) {
        state.SkipWithError("no estimate");
        return;
    }
    CParagraph* note = CreateParagraphObject(CParagraphPT_TEXT::TypeCode);
    note->SetOwner(&doc);
    note->SetText(Words(size));
    doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), note);
    uint64_t written = 0;
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        note->SetNeedsLayout(true);
        CMemFile report(64 * 1024);
        state.ResumeTiming();
        WriteTextReport(doc, report, PO_FIXED_TEXT);
        state.PauseTiming();
        written = report.GetLength();
        // Every character of the note is in the report, once.
        const auto* bytes = reinterpret_cast<const char*>(report.GetData());
        const std::string_view out(bytes, static_cast<size_t>(written));
        if (out.find(note->GetText().substr(0, 64)) == std::string_view::npos ||
            static_cast<size_t>(std::count_if(out.begin(), out.end(), [](char c) { return c != '\r' && c != '\n'; })) <
                size)
            state.SkipWithError("the note is not all in the report");
        lines = note->GetLineCount(0);
        state.ResumeTiming();
    }
    doc.OnCloseDocument();
    state.counters["input_bytes"] = static_cast<double>(size);
    state.counters["report_bytes"] = static_cast<double>(written);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_TextReportOfOneNote)->Apply([](benchmark::internal::Benchmark* b) { bench::Sizes(b, {kSizes[0], kSizes[1], kSizes[2]}); })->Iterations(1)->Repetitions(bench::Reps(3))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWxBench(argc, argv, "bench_text_report", [&](bench::Checks& checks, bench::RecordingReporter& reporter) {
        auto perByte = [&](int64_t size) {
            return reporter.Cpu("BM_TextReportOfOneNote/" + std::to_string(size)) / static_cast<double>(size);
        };
        std::printf("\nCPU per byte (ns):");
        for (int64_t size : kSizes) std::printf("  %lld MB %.1f", static_cast<long long>(size >> 20), perByte(size) * 1e9);
        std::printf("\n");
        const double base = perByte(kSizes[0]);
        if (base > 0)
            for (int64_t size : {kSizes[1], kSizes[2]})
                checks.AtMost("text report: CPU per byte, " + std::to_string(size >> 20) + " MB / 2 MB",
                              perByte(size) / base, 1.5, "BM_TextReportOfOneNote");
    });
}
