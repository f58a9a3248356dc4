// Console output of a benchmark program plus, at the end, how each benchmark's time per input
// byte grows with the input: the growth table that shows a reader linear (within 2x of the
// smallest input's time per byte at every size), and a check per family that fails the program
// when it is not. A benchmark takes part by setting the counter "input_bytes" to the size of its
// input. Times are the thread's CPU time (a loaded machine's waits stay out; page faults count),
// and with repetitions the fastest run of each size counts.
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
        for (const auto& [family, rows] : m_rows) {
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
        auto it = m_rows.find(family);
        if (it == m_rows.end()) return 0;
        for (const auto& r : it->second)
            if (r.bytes == bytes) return r.seconds;
        return 0;
    }

protected:
    void Recorded(const std::vector<Run>& reports) override
    {
        for (const auto& run : reports) {
            auto bytes = run.counters.find("input_bytes");
            if (bytes == run.counters.end() || run.iterations == 0 || run.run_type != Run::RT_Iteration ||
                run.error_occurred)
                continue;
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            std::string family = run.run_name.function_name;
            family = family.substr(0, family.find('/'));
            auto& rows = m_rows[family];
            auto same = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.bytes == bytes->second.value; });
            if (same == rows.end())
                rows.push_back({bytes->second.value, seconds});
            else
                same->seconds = std::min(same->seconds, seconds);
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.bytes < b.bytes; });
        }
    }

private:
    struct Row {
        double bytes;
        double seconds;
    };
    std::map<std::string, std::vector<Row>> m_rows;
};

// Sizes of the growth runs: 1x, 4x and 16x the base.
inline void GrowthSizes(benchmark::internal::Benchmark* b, int64_t base)
{
    for (int64_t factor : {1, 4, 16}) b->Arg(base * factor);
    b->Repetitions(5)->Unit(benchmark::kMillisecond);
}

} // namespace bench
