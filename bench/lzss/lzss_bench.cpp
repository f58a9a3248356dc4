// Expansion throughput of PackLib's LZSS beside zlib's inflate on the same data, reported as
// plain bytes per second and, at the end, as the ratio LZSS / zlib.
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Estimating-style text with numbers: what configuration streams and update files hold.
std::vector<uint8_t> Corpus(size_t size)
{
    static const char* words[] = {"Concrete", "footing", "rebar", "forms", "labor", "crew", "C-8", "CY", "SF",
                                  "Excavation", "backfill", "gypsum", "board", "drywall", "paint", "LF", "EA"};
    std::mt19937 rng(42);
    std::string text;
    while (text.size() < size) {
        text += std::to_string(rng() % 100000) + "|";
        for (int i = 0; i < 6; ++i) text += std::string(words[rng() % 17]) + " ";
        text += "|" + std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) + "\r\n";
    }
    text.resize(size);
    return {text.begin(), text.end()};
}

const platform::packlib::PackLibExports& Pack()
{
    std::string error;
    auto* p = platform::packlib::GetPackLib(&error);
    if (!p) throw std::runtime_error("PackLib does not load: " + error);
    return *p;
}

struct Data {
    std::vector<uint8_t> plain, lzss, deflated;
    Data()
    {
        plain = Corpus(4 << 20);
        CMemFile src(plain.data(), static_cast<UINT>(plain.size())), dst;
        if (Pack().LZSS_CompressFile(src, dst, nullptr, 0) < 0) throw std::runtime_error("compress failed");
        lzss.assign(dst.GetData(), dst.GetData() + dst.GetLength());
        uLongf n = compressBound(plain.size());
        deflated.resize(n);
        if (compress2(deflated.data(), &n, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::runtime_error("deflate failed");
        deflated.resize(n);
    }
};

const Data& TheData()
{
    static Data data;
    return data;
}

void BM_LzssExpand(benchmark::State& state)
{
    const Data& d = TheData();
    CMemFile out(1 << 20);
    for (auto _ : state) {
        CMemFile src(d.lzss.data(), static_cast<UINT>(d.lzss.size()));
        out.SetLength(0);
        out.SeekToBegin();
        if (Pack().LZSS_ExpandFile(src, out, nullptr, 0) != static_cast<int32_t>(d.plain.size()))
            state.SkipWithError("expand failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    state.counters["compressed_ratio"] = static_cast<double>(d.lzss.size()) / d.plain.size();
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Data& d = TheData();
    std::vector<uint8_t> out(d.plain.size());
    for (auto _ : state) {
        uLongf n = out.size();
        if (uncompress(out.data(), &n, d.deflated.data(), d.deflated.size()) != Z_OK || n != d.plain.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    state.counters["compressed_ratio"] = static_cast<double>(d.deflated.size()) / d.plain.size();
}

BENCHMARK(BM_LzssExpand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Console output plus the throughput of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double lzss = reporter.rates["BM_LzssExpand"], zlib = reporter.rates["BM_ZlibInflate"];
    if (lzss > 0 && zlib > 0)
        std::printf("LZSS expansion %.1f MB/s, zlib inflate %.1f MB/s, ratio LZSS/zlib %.2f\n", lzss / 1e6,
                    zlib / 1e6, lzss / zlib);
    benchmark::Shutdown();
    return 0;
}
