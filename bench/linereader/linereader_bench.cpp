// The stream line reader over one line without a line end, as a damaged table or catalog
// stream holds it: read directly, and loaded as a table the way callers load one. The growth
// table shows the time per byte stays flat from 1 MB to 16 MB.
#include "../common/GrowthReport.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "libs/cfgtables/LineIO.h"

#include <algorithm>

namespace {

std::vector<uint8_t> OneLine(size_t size)
{
    std::vector<uint8_t> text(size);
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    return text;
}

// Copies of the input, taken in turn, that together exceed the processor's caches (64 MB): a
// caller loads bytes that have just come from a file or a stream, not the bytes the previous
// load read, so the smallest input must not be served from a cache the largest cannot fit in.
std::vector<std::vector<uint8_t>> Inputs(size_t size)
{
    constexpr size_t kBeyondCaches = size_t{64} << 20;
    return std::vector<std::vector<uint8_t>>(std::max<size_t>(2, kBeyondCaches / size), OneLine(size));
}

void BM_ReadTextLine(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const auto inputs = Inputs(size);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& text = inputs[next++ % inputs.size()];
        CMemFile file(text.data(), static_cast<UINT>(text.size()));
        std::string line;
        cfgtables::ReadTextLine(file, line);
        if (line.size() != size) state.SkipWithError("line not read whole");
    }
    state.counters["input_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_TableLoadOneLongLine(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const auto inputs = Inputs(size);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& text = inputs[next++ % inputs.size()];
        CMemFile file(text.data(), static_cast<UINT>(text.size()));
        CDelimitedArray table;
        if (table.LoadFromFileA(file, 0, '|', 0, false) != S_OK || table.RowCol(0, 0u).size() != size)
            state.SkipWithError("table not loaded");
    }
    state.counters["input_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_ReadTextLine)->Apply([](auto* b) { bench::GrowthSizes(b, 1 << 20); });
BENCHMARK(BM_TableLoadOneLongLine)->Apply([](auto* b) { bench::GrowthSizes(b, 1 << 20); });

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) { reporter.CheckGrowth(checks); });
    benchmark::Shutdown();
    return code;
}
