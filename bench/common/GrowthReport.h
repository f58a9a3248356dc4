// Console output of a benchmark program plus, at the end, how each benchmark's time per input
// byte grows with the input: the growth table that shows a reader linear (within 2x of the
// smallest input's time per byte at every size), and a check per family that fails the program
// when it is not. A benchmark takes part by setting the counter "input_bytes" to the size of its
// input. Times are the thread's CPU time (a loaded machine's waits stay out; page faults count),
// and with repetitions the fastest repetition of each size in the run counts.
#pragma once

#include "Checks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class GrowthReporter : public RecordingReporter {
public:
    // Prints the table and adds one check per family: the largest time per byte at most `bound`
    // times the smallest input's.
    void CheckGrowth(Checks& checks, double bound = 2.0) const
    {
        std::printf("\n%-34s %12s %12s %14s %8s\n", "benchmark", "input MB", "CPU ms", "ns per byte", "vs 1x");
        for (const auto& [family, rows] : Rows()) {
            const double base = rows.front().seconds / rows.front().bytes;
            double worst = 0;
            for (const auto& r : rows) {
                const double perByte = r.seconds / r.bytes;
                std::printf("%-34s %12.2f %12.2f %14.3f %8.2f\n", family.c_str(), r.bytes / 1048576.0, r.seconds * 1e3,
                            perByte * 1e9, perByte / base);
                worst = std::max(worst, perByte / base);
            }
            checks.AtMost(family + ": time per byte, worst size / smallest", worst, bound, FilterOf(family + "/"));
        }
    }

    // CPU seconds per iteration of a family at a size, for comparisons between families.
    double Seconds(const std::string& family, double bytes) const
    {
        const auto rows = Rows();
        auto it = rows.find(family);
        if (it == rows.end()) return 0;
        for (const auto& r : it->second)
            if (r.bytes == bytes) return r.seconds;
        return 0;
    }

private:
    struct Row {
        double bytes;
        double seconds;
    };
    // The current run's benchmarks that set input_bytes, by family, smallest input first.
    std::map<std::string, std::vector<Row>> Rows() const
    {
        std::map<std::string, std::vector<Row>> rows;
        for (const auto& [key, figures] : best) {
            auto bytes = figures.counters.find("input_bytes");
            if (bytes == figures.counters.end()) continue;
            rows[key.substr(0, key.find('/'))].push_back({bytes->second, figures.cpu});
        }
        for (auto& [family, list] : rows)
            std::sort(list.begin(), list.end(), [](const Row& a, const Row& b) { return a.bytes < b.bytes; });
        return rows;
    }
};

// Sizes of the growth runs: 1x, 4x and 16x the base.
inline void GrowthSizes(benchmark::internal::Benchmark* b, int64_t base)
{
    Sizes(b, {base, base * 4, base * 16});
    b->Repetitions(Reps(5))->Unit(benchmark::kMillisecond);
}

} // namespace bench
