// QLT's customer store read at start-up: a file of 1,000 to 16,000 entries (the store keeps one a
// estimate ever sent), written by the store's own writer with the fields a user gives (a second
// address line only now and then, so most entries hold empty elements), then read the way QLT
// reads it at start-up. Every read must give back every entry.
//
// Check: the time per entry is flat. Each size's median of three runs (the thread's CPU time, so
// that a loaded machine's waits stay out), per entry, against the per-entry time of the
// 4,000-entry store, large enough that the read's fixed costs are small: at most 1.5 times that
// at every size from 4,000 up (a reading that rescans the text for each entry grows 4x between
// 4,000 and 16,000).
#include "../common/Checks.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qlt/CustomerStore.h"
#include "platform/base/base.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int64_t kReference = 4000;
constexpr double kFlatBound = 1.5;

// A folder holding a store of n entries, made once per size.
std::string StoreFolder(int64_t n)
{
    static std::map<int64_t, std::string> made;
    if (auto it = made.find(n); it != made.end()) return it->second;
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-custstore-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    auto converter = estreader::NewQLTConverter();
    qlt::CustomerStore store(folder);
    const char* first[] = {"Ann", "Lee", "Maria", "Tom", "Zoe", "Raj", "Ines", "Olaf"};
    const char* last[] = {"Cole", "Park", "Nguyen", "Okafor", "Smith", "Berg", "Ruiz", "Kim"};
    for (int64_t i = 0; i < n; ++i) {
        converter->FirstName(first[i % 8]);
        converter->LastName(std::string(last[i % 7]) + " " + std::to_string(i));
        converter->Company(i % 3 == 0 ? "Builders & Sons" : "");
        converter->StreetAddress(std::to_string(100 + i) + " Main Street");
        converter->SecondAddressLine(i % 10 == 0 ? "Suite 4" : "");
        converter->City("Salem");
        converter->State("OR");
        converter->Zip("97301");
        converter->JobName("Job " + std::to_string(i));
        store.StoreCustomerInfo(*converter.Get(), "/home/user/Estimates/Estimate" + std::to_string(i) + ".est");
    }
    if (!store.WriteCustomerStore() || store.Collection().Count() != n) return {};
    made[n] = folder;
    return folder;
}

void BM_ReadCustomerStore(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const std::string folder = StoreFolder(n);
    if (folder.empty()) {
        state.SkipWithError("the store could not be written");
        return;
    }
    for (auto _ : state) {
        qlt::CustomerStore store(folder);
        store.ReadCustomerStoreXml();
        if (store.Collection().Count() != n) {
            state.SkipWithError("the read store does not hold every entry");
            return;
        }
        benchmark::DoNotOptimize(store.Collection().Count());
    }
    state.counters["entries"] = static_cast<double>(n);
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(std::filesystem::path(folder) / qlt::kCustomerStoreFile));
}

BENCHMARK(BM_ReadCustomerStore)->Apply([](auto* b) { bench::Sizes(b, {1000, 2000, 4000, 8000, 16000}); })
    ->Repetitions(bench::Reps(3))
    ->Unit(benchmark::kMillisecond);

// The median of the repetitions' CPU times at a store size, in the run being evaluated (RunChecked
// puts each run's figures back in `best` in turn, so each evaluation sees its own run).
double Median(const bench::RecordingReporter& reporter, int64_t entries)
{
    for (const auto& [key, best] : reporter.best) {
        auto it = best.counters.find("entries");
        if (it == best.counters.end() || static_cast<int64_t>(it->second) != entries || best.cpus.empty()) continue;
        std::vector<double> times = best.cpus;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        const double reference = Median(reporter, kReference) / kReference;
        std::printf("\n%10s %14s %16s %12s\n", "entries", "median CPU ms", "us per entry", "vs 4,000");
        for (int64_t n : {1000, 2000, 4000, 8000, 16000}) {
            const double median = Median(reporter, n);
            if (median <= 0) continue;
            const double perEntry = median / static_cast<double>(n);
            std::printf("%10lld %14.2f %16.2f %12.2f\n", static_cast<long long>(n), median * 1e3, perEntry * 1e6,
                        reference > 0 ? perEntry / reference : 0);
            if (n >= kReference && reference > 0)
                checks.AtMost("customer store: time per entry at " + std::to_string(n) + " / at 4,000",
                              perEntry / reference, kFlatBound, "BM_ReadCustomerStore");
        }
    });
    benchmark::Shutdown();
    return code;
}
