// LZSS expansion the way callers run it, beside zlib's inflate set up as a zlib user would for
// the same output, at 1, 4 and 16 MB of estimating text:
//   - into memory: PackLib into a memory file with its default step (what the configuration
//     reader does); zlib's uncompress into a buffer of the known plain size;
//   - file to file: PackLib between two disk files; zlib streaming 64 KB pieces between two
//     disk files with inflate (zpipe's loop).
// Each side's output is checked against the plain bytes. At the end: the growth table (time per
// byte by size) and the ratio of LZSS to zlib throughput for each path and size.
#include "../common/GrowthReport.h"
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>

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

std::string TempPath(const std::string& tag)
{
    return "/tmp/tolvane-bench-" + std::to_string(::getpid()) + "-" + tag;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t buf[65536];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    if (f) std::fclose(f);
    return bytes;
}

// The plain, LZSS and deflated forms of one size, and the same as files.
struct Data {
    std::vector<uint8_t> plain, lzss, deflated;
    std::string lzssPath, deflatedPath;

    explicit Data(size_t size)
    {
        plain = Corpus(size);
        CMemFile src(plain.data(), static_cast<UINT>(plain.size())), dst;
        if (Pack().LZSS_CompressFile(src, dst, nullptr, 0) < 0) throw std::runtime_error("compress failed");
        lzss.assign(dst.GetData(), dst.GetData() + dst.GetLength());
        uLongf n = compressBound(plain.size());
        deflated.resize(n);
        if (compress2(deflated.data(), &n, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::runtime_error("deflate failed");
        deflated.resize(n);
        lzssPath = TempPath("lzss-" + std::to_string(size));
        deflatedPath = TempPath("zlib-" + std::to_string(size));
        WriteFile(lzssPath, lzss);
        WriteFile(deflatedPath, deflated);
    }
    ~Data()
    {
        std::remove(lzssPath.c_str());
        std::remove(deflatedPath.c_str());
    }
};

const Data& TheData(size_t size)
{
    static std::map<size_t, std::unique_ptr<Data>> data;
    auto& d = data[size];
    if (!d) d = std::make_unique<Data>(size);
    return *d;
}

void Finish(benchmark::State& state, const Data& d)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    state.counters["input_bytes"] = static_cast<double>(d.plain.size());
}

void BM_LzssToMemFile(benchmark::State& state)
{
    const Data& d = TheData(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CMemFile src(d.lzss.data(), static_cast<UINT>(d.lzss.size())), out;
        if (Pack().LZSS_ExpandFile(src, out, nullptr, 0) != static_cast<int32_t>(d.plain.size()) ||
            std::memcmp(out.GetData(), d.plain.data(), d.plain.size()) != 0)
            state.SkipWithError("expand failed");
    }
    Finish(state, d);
}

void BM_ZlibToMemory(benchmark::State& state)
{
    const Data& d = TheData(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Sized without a zero fill: inflate writes every byte.
        const auto out = std::make_unique_for_overwrite<uint8_t[]>(d.plain.size());
        uLongf n = d.plain.size();
        if (uncompress(out.get(), &n, d.deflated.data(), d.deflated.size()) != Z_OK || n != d.plain.size() ||
            std::memcmp(out.get(), d.plain.data(), d.plain.size()) != 0)
            state.SkipWithError("inflate failed");
    }
    Finish(state, d);
}

void BM_LzssFileToFile(benchmark::State& state)
{
    const Data& d = TheData(static_cast<size_t>(state.range(0)));
    const std::string outPath = TempPath("lzss-out");
    for (auto _ : state) {
        CFile src(d.lzssPath, CFile::modeRead | CFile::shareDenyWrite);
        CFile out(outPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        if (Pack().LZSS_ExpandFile(src, out, nullptr, 0) != static_cast<int32_t>(d.plain.size()))
            state.SkipWithError("expand failed");
    }
    if (ReadFile(outPath) != d.plain) state.SkipWithError("expanded file differs");
    std::remove(outPath.c_str());
    Finish(state, d);
}

// zpipe's inflate loop: 64 KB in, 64 KB out, until the stream ends.
bool InflateFile(const std::string& from, const std::string& to)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    z_stream z{};
    bool ok = in && out && inflateInit(&z) == Z_OK;
    static unsigned char source[65536], target[65536];
    int ret = Z_OK;
    while (ok && ret != Z_STREAM_END) {
        z.avail_in = static_cast<uInt>(std::fread(source, 1, sizeof source, in));
        if (z.avail_in == 0) break;
        z.next_in = source;
        do {
            z.avail_out = sizeof target;
            z.next_out = target;
            ret = inflate(&z, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END) ok = false;
            size_t have = sizeof target - z.avail_out;
            if (ok && std::fwrite(target, 1, have, out) != have) ok = false;
        } while (ok && z.avail_out == 0);
    }
    inflateEnd(&z);
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok && ret == Z_STREAM_END;
}

void BM_ZlibFileToFile(benchmark::State& state)
{
    const Data& d = TheData(static_cast<size_t>(state.range(0)));
    const std::string outPath = TempPath("zlib-out");
    for (auto _ : state)
        if (!InflateFile(d.deflatedPath, outPath)) state.SkipWithError("inflate failed");
    if (ReadFile(outPath) != d.plain) state.SkipWithError("inflated file differs");
    std::remove(outPath.c_str());
    Finish(state, d);
}

void Sizes(benchmark::internal::Benchmark* b) { bench::GrowthSizes(b, 1 << 20); }

BENCHMARK(BM_LzssToMemFile)->Apply(Sizes);
BENCHMARK(BM_ZlibToMemory)->Apply(Sizes);
BENCHMARK(BM_LzssFileToFile)->Apply(Sizes);
BENCHMARK(BM_ZlibFileToFile)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        reporter.CheckGrowth(checks);
        std::printf("\n%-14s %10s %22s\n", "path", "input MB", "LZSS / zlib throughput");
        for (const auto& [path, lzss, zlib] : {std::tuple{"memory", "BM_LzssToMemFile", "BM_ZlibToMemory"},
                                              std::tuple{"file to file", "BM_LzssFileToFile", "BM_ZlibFileToFile"}}) {
            for (double mb : {1.0, 4.0, 16.0}) {
                double bytes = mb * 1048576, a = reporter.Seconds(lzss, bytes), b = reporter.Seconds(zlib, bytes);
                if (a > 0 && b > 0) std::printf("%-14s %10.0f %22.2f\n", path, mb, b / a);
                // About as fast as zlib: never below half its throughput.
                checks.AtLeast(std::string("LZSS / zlib throughput, ") + path + " " + std::to_string(int(mb)) + " MB",
                               a > 0 && b > 0 ? b / a : 0, 0.5,
                               bench::FilterOf(lzss) + "/" + std::to_string(int(bytes)) + "|" + bench::FilterOf(zlib) +
                                   "/" + std::to_string(int(bytes)));
            }
        }
    });
    benchmark::Shutdown();
    return code;
}
