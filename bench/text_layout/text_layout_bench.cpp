// Measuring and wrapping one long line on the screen's measuring context (the toolkit's fonts,
// text widths from the context's width tables, as a window lays out): a text paragraph of one
// line of words wrapped at a page's width, and a tab-separated row measured whole as an estimate
// line is. Each runs on lines of 2 KB, 32 KB, 512 KB and 2 MB; the closing table gives the time
// per byte at each size, and the check is that no size costs more than twice the 2 KB line's
// time per byte (a quadratic layout costs a thousand times more at 2 MB).
#include "../common/GrowthReport.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSizes[] = {2 << 10, 32 << 10, 512 << 10, 2 << 20};

// Words of a cost description, some long, in a fixed order.
std::string Words(size_t size, char separator)
{
    static const char* const kWords[] = {"Concrete", "footing", "12\"", "x", "24\"", "3,000", "PSI", "formwork",
                                         "reinforcing", "#4", "bars", "@", "12\"", "o.c.", "each", "way,",
                                         "AVATAR", "Tee", "Wall", "1,111.11", "placed", "by", "pump"};
    std::mt19937 random(3);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += separator;
    }
    text.resize(size);
    return text;
}

struct Screen {
    wxBitmap bitmap{64, 64};
    wxMemoryDC memory{bitmap};
    CWxDC dc{memory};
};

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

struct LayoutDoc : CParagraphOwner {
    LayoutDoc() : defaults(GetDefaultStyleTable(), GetDefaultStyleTableCount()) {}
    int OnParagraphChanged(CParagraph*) override { return 1; }
    const CStyle* GetTypeDefault(int type, int variant) const override { return defaults.Get(type, variant); }
    const StyleDescriptor* FindStyleDef(int type) const override { return defaults.FindStyleDef(type); }
    bool UsesAreaFactors() const override { return false; }
    const CMatrixAdjustments* GetMatrixMap() const override { return nullptr; }
    int32_t GetLayoutWidth() const override { return 9360; } // 6.5 inches
    int32_t GetLayoutHeight() const override { return 12960; }
    CTypeDefaultStyles defaults;
};

void BM_WrapOneLine(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    LayoutDoc doc;
    CParagraphPT_TEXT paragraph;
    paragraph.SetOwner(&doc);
    paragraph.SetText(Words(size, ' '));
    CDC& dc = TheScreen().dc;
    paragraph.Layout(&dc, doc.GetLayoutWidth(), 0); // the font's width table is made once
    size_t lines = 0;
    for (auto _ : state) {
        paragraph.Layout(&dc, doc.GetLayoutWidth(), 0);
        lines = paragraph.GetLineChars().size();
    }
    if (lines < size / 200) state.SkipWithError("the line did not wrap");
    state.counters["input_bytes"] = static_cast<double>(size);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapOneLine)->Apply([](auto* b) { bench::Sizes(b, {kSizes[0], kSizes[1], kSizes[2], kSizes[3]}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);

void BM_MeasureTabbedRow(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string row = Words(size, '\t');
    CStyle style(GetDefaultStyleTable()[1].descriptor);
    CDC& dc = TheScreen().dc;
    CSize extent;
    GetTabbedTextExtent(extent, &dc, &style, row.c_str(), static_cast<int>(row.size()));
    for (auto _ : state) {
        GetTabbedTextExtent(extent, &dc, &style, row.c_str(), static_cast<int>(row.size()));
        benchmark::DoNotOptimize(extent);
    }
    if (extent.cx <= 0) state.SkipWithError("nothing measured");
    state.counters["input_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_MeasureTabbedRow)->Apply([](auto* b) { bench::Sizes(b, {kSizes[0], kSizes[1], kSizes[2], kSizes[3]}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_text_layout: no X display (run it under xvfb-run, as `make bench` does)\n");
        return 1;
    }
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) return 1;
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) { reporter.CheckGrowth(checks, 2.0); });
    benchmark::Shutdown();
    wxEntryCleanup();
    return code;
}
