// Checks that make a benchmark program fail: every growth or peer comparison a bench prints is also
// a check, and the program exits 1 when a check misses. A busy machine can make one run slow, so a
// missed check first measures its benchmarks again (up to kCheckRuns runs in all, the best figure
// of each benchmark over the runs counting), and a figure may exceed its bound by kNoiseMargin
// before it counts as a miss. A benchmark that reports an error (a side's output differs, a setup
// failed) always fails the program.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A measured figure may be this much worse than its bound before the check misses.
constexpr double kNoiseMargin = 1.10;
// Runs in all before a missed check fails the program.
constexpr int kCheckRuns = 3;

// Console output plus, for every benchmark (function name and arguments), the best time of an
// iteration over all repetitions and runs, wall and CPU, and the counters of the fastest run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double real = 0, cpu = 0; // seconds per iteration
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports) {
            const std::string name = Key(run);
            if (run.error_occurred) {
                errors[name] = run.error_message;
                continue;
            }
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double real = run.real_accumulated_time / static_cast<double>(run.iterations);
            const double cpu = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            auto [it, added] = best.try_emplace(name);
            Best& b = it->second;
            if (added || real < b.real) {
                b.real = real;
                for (const auto& [counter, value] : run.counters) b.counters[counter] = value.value; // the fastest run's
            }
            if (added || cpu < b.cpu) b.cpu = cpu;
        }
        Recorded(reports);
    }

    // Function name, then "/" and the arguments when there are any.
    static std::string Key(const Run& run)
    {
        return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
    }

    double Real(const std::string& key) const
    {
        auto it = best.find(key);
        return it == best.end() ? 0 : it->second.real;
    }
    double Cpu(const std::string& key) const
    {
        auto it = best.find(key);
        return it == best.end() ? 0 : it->second.cpu;
    }

    std::map<std::string, Best> best;
    std::map<std::string, std::string> errors;

protected:
    // For reporters that keep figures of their own.
    virtual void Recorded(const std::vector<Run>&) {}
};

// The checks of one evaluation of the figures.
class Checks {
public:
    // figure <= bound (times the noise margin). filter: the benchmarks to run again on a miss (a
    // regular expression as --benchmark_filter takes it). A figure of 0 (not measured, e.g. left
    // out by a filter on the command line) is no check.
    void AtMost(const std::string& what, double figure, double bound, const std::string& filter)
    {
        if (figure <= 0) return;
        const bool ok = figure <= bound * kNoiseMargin;
        std::printf("check %-64s %10.3f <= %-8.3g %s\n", what.c_str(), figure, bound, ok ? "ok" : "MISSED");
        if (!ok) m_misses.push_back({what, filter});
    }
    // figure >= bound (divided by the noise margin).
    void AtLeast(const std::string& what, double figure, double bound, const std::string& filter)
    {
        if (figure <= 0) return;
        const bool ok = figure >= bound / kNoiseMargin;
        std::printf("check %-64s %10.3f >= %-8.3g %s\n", what.c_str(), figure, bound, ok ? "ok" : "MISSED");
        if (!ok) m_misses.push_back({what, filter});
    }
    // A condition that no repetition can change (outputs equal, a setup worked).
    void Holds(const std::string& what, bool ok)
    {
        std::printf("check %-64s %s\n", what.c_str(), ok ? "ok" : "FAILED");
        if (!ok) m_failures.push_back(what);
    }

    struct Miss {
        std::string what, filter;
    };
    const std::vector<Miss>& Misses() const { return m_misses; }
    const std::vector<std::string>& Failures() const { return m_failures; }

private:
    std::vector<Miss> m_misses;
    std::vector<std::string> m_failures;
};

// Runs the selected benchmarks, then evaluate(checks) prints the figures and adds the checks. Missed
// checks run their benchmarks again and are evaluated again, up to kCheckRuns runs in all. Returns
// the program's exit code: 0 when every check holds and no benchmark reported an error.
template <class Evaluate>
int RunChecked(RecordingReporter& reporter, Evaluate evaluate)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Checks checks;
    evaluate(checks);
    for (int run = 2; run <= kCheckRuns && checks.Failures().empty() && !checks.Misses().empty(); ++run) {
        std::string filter;
        for (const auto& miss : checks.Misses()) {
            if (filter.find(miss.filter) != std::string::npos) continue;
            filter += (filter.empty() ? "" : "|") + miss.filter;
        }
        std::printf("\n%zu check(s) missed; measuring again (run %d of %d): %s\n", checks.Misses().size(), run,
                    kCheckRuns, filter.c_str());
        benchmark::RunSpecifiedBenchmarks(&reporter, filter);
        checks = Checks();
        evaluate(checks);
    }
    int code = 0;
    for (const auto& [name, message] : reporter.errors) {
        std::printf("FAILED: %s reported an error: %s\n", name.c_str(), message.c_str());
        code = 1;
    }
    for (const auto& what : checks.Failures()) {
        std::printf("FAILED: %s\n", what.c_str());
        code = 1;
    }
    for (const auto& miss : checks.Misses()) {
        std::printf("FAILED after %d runs (noise margin %.0f %%): %s\n", kCheckRuns, (kNoiseMargin - 1) * 100,
                    miss.what.c_str());
        code = 1;
    }
    if (code == 0) std::printf("every check holds (noise margin %.0f %%)\n", (kNoiseMargin - 1) * 100);
    return code;
}

// A regular expression that matches exactly the benchmark key (function name and arguments) or a
// family of them; characters that are special in a regular expression are escaped.
inline std::string FilterOf(const std::string& key)
{
    std::string out = "^";
    for (char c : key) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

} // namespace bench
