// The version-record search over files of 1.5, 6 and 24 MB: the worst case (back-to-back false
// headers, each claiming a 1 MB record) and a deliverable-like file whose one record sits at the
// end. The growth table shows the time per byte stays flat in both.
#include "../common/GrowthReport.h"
#include "platform/version/VersionRecordData.h"
#include "platform/version/version.h"

#include <cstdio>
#include <random>
#include <unistd.h>

using namespace platform::version;

namespace {

// The process id and the tag keep two running benches, and the two benchmarks here, from writing
// to the same file. The caller removes the file.
std::string WriteTemp(const std::string& tag, const std::vector<uint8_t>& bytes)
{
    std::string path = "/tmp/tolvane-bench-" + std::to_string(::getpid()) + "-" + tag;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::vector<uint8_t> Marker()
{
    std::vector<uint8_t> m;
    // XOR with the mask a second time restores the plain marker bytes.
    for (uint8_t b : data::kMaskedMarker) m.push_back(static_cast<uint8_t>(b ^ data::kMarkerMask));
    return m;
}

void BM_FalseMarkers(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> file;
    const std::vector<uint8_t> marker = Marker();
    while (file.size() + 24 <= size) {
        file.insert(file.end(), marker.begin(), marker.end());
        // Each header claims 1,048,576 bytes, far more than the distance to the next one, so a
        // search that read the whole claimed record at every header would go over the same bytes
        // again and again.
        platform::AppendLE32(file, 1u << 20);
        platform::AppendLE32(file, 1);
    }
    // Fills the tail with zeros so the file has exactly the size reported as input_bytes.
    file.resize(size, 0);
    const std::string path = WriteTemp("false", file);
    for (auto _ : state) {
        VersionRecord r;
        // No header here begins a real record, so success is the error.
        if (ReadVersionRecord(path, r)) state.SkipWithError("a false marker was taken");
    }
    std::remove(path.c_str());
    state.counters["input_bytes"] = static_cast<double>(size);
}

void BM_RecordAtTheEnd(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    VersionRecord record;
    // The high word is 1 and the low word 2, which is version 1.2; the loop compares this value to
    // know that it found this record.
    record.fileVersionMS = 0x00010002;
    record.strings = {{"040904E4", "Comments", "Built here"}};
    const std::vector<uint8_t> bytes = EncodeVersionRecord(record);
    // The filler is shortened by the record's length, so the whole file comes to exactly size
    // bytes. The fixed seed below gives the same filler on every run.
    std::vector<uint8_t> file(size - bytes.size());
    std::mt19937 rng(7);
    for (auto& b : file) b = static_cast<uint8_t>(rng());
    file.insert(file.end(), bytes.begin(), bytes.end());
    const std::string path = WriteTemp("end", file);
    for (auto _ : state) {
        // A fresh record for each pass, so a value left from an earlier read cannot satisfy the
        // check.
        VersionRecord r;
        if (!ReadVersionRecord(path, r) || r.fileVersionMS != 0x00010002) state.SkipWithError("record not found");
    }
    std::remove(path.c_str());
    state.counters["input_bytes"] = static_cast<double>(size);
}

// 3 * 524,288 = 1,572,864 bytes, the smallest of the sizes.
constexpr int64_t kBase = 3 << 19; // 1.5 MB

BENCHMARK(BM_FalseMarkers)->Apply([](auto* b) { bench::GrowthSizes(b, kBase); });
BENCHMARK(BM_RecordAtTheEnd)->Apply([](auto* b) { bench::GrowthSizes(b, kBase); });

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    // No limit is passed, so CheckGrowth applies its default one.
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) { reporter.CheckGrowth(checks); });
    benchmark::Shutdown();
    return code;
}
