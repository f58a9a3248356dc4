// Checks that make a benchmark program fail: every growth or peer comparison a bench prints is also
// a check, and the program exits 1 when a check misses. A figure may exceed its bound by
// kNoiseMargin before it counts as a miss. A busy machine can make one run slow, so when a check
// misses, the whole program's benchmarks are measured twice more, in the same order, and each
// check is decided by the median of its three figures, each computed from one run's
// measurements (the fastest repetition within that run). A miss that every run shows fails the
// program; a quiet machine passes. A benchmark that reports an error (a side's output differs, a
// setup failed) always fails the program.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Small mode (TOLVANE_BENCH_SMALL set and not "0"; CI's bench phase): every benchmark runs once, at
// its smallest size only, and the program still fails when a benchmark reports an error (the two
// sides' outputs differ, a setup failed); figures are printed but no timing check is made, as a
// shared CI machine times nothing reliably. Without it (`make bench`) every size runs and the
// timing checks decide as well.
inline bool Small()
{
    static const bool small = [] {
        const char* value = std::getenv("TOLVANE_BENCH_SMALL");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return small;
}

// The sizes a benchmark runs at: all of them, or the first (the smallest) in small mode.
inline void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes)
{
    for (int64_t size : sizes) {
        b->Arg(size);
        if (Small()) break;
    }
}

// Every combination of the sizes (the first list: the smallest only in small mode) and the other
// arguments.
inline void SizesProduct(benchmark::internal::Benchmark* b, std::vector<int64_t> sizes, std::vector<int64_t> others)
{
    if (Small()) sizes.resize(1);
    b->ArgsProduct({sizes, others});
}

// Repetitions of a benchmark: one in small mode.
inline int Reps(int repetitions) { return Small() ? 1 : repetitions; }

// A measured figure may be this much worse than its bound before the check misses.
constexpr double kNoiseMargin = 1.10;
// Measurements of every check once one misses; the median decides.
constexpr int kCheckRuns = 3;

// Console output plus, for every benchmark (function name and arguments), the best time of an
// iteration over the repetitions of the current run, wall and CPU, and the counters of the
// fastest repetition. Earlier runs are kept in `runs`; RunChecked puts each back in `best` to
// evaluate it.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double real = 0, cpu = 0; // seconds per iteration
        std::map<std::string, double> counters;
        std::vector<double> cpus; // every repetition's CPU seconds per iteration, in order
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
            b.cpus.push_back(cpu);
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

    // Keeps the current run's figures and starts an empty one.
    void StartRun()
    {
        runs.push_back(std::move(best));
        best.clear();
    }

    std::map<std::string, Best> best;             // the run being evaluated
    std::vector<std::map<std::string, Best>> runs; // earlier runs, oldest first
    std::map<std::string, std::string> errors;

protected:
    // For reporters that keep figures of their own.
    virtual void Recorded(const std::vector<Run>&) {}
};

// The checks of one evaluation of the figures.
class Checks {
public:
    // figure <= bound (times the noise margin). filter: the benchmarks the figure comes from (a
    // regular expression as --benchmark_filter takes it), named when it misses. A figure of 0
    // (not measured, e.g. left out by a filter on the command line) is no check. A claim that
    // leaves no room ("ahead of", "within Nx of") passes margin 1: the median of three runs is
    // then all that stands between a loaded machine and a miss.
    void AtMost(const std::string& what, double figure, double bound, const std::string& filter,
                double margin = kNoiseMargin)
    {
        Add(what, figure, bound, true, filter, margin);
    }
    // figure >= bound (divided by the noise margin).
    void AtLeast(const std::string& what, double figure, double bound, const std::string& filter,
                 double margin = kNoiseMargin)
    {
        Add(what, figure, bound, false, filter, margin);
    }
    // A condition that no repetition can change (outputs equal, a setup worked).
    void Holds(const std::string& what, bool ok)
    {
        std::printf("check %-64s %s\n", what.c_str(), ok ? "ok" : "FAILED");
        if (!ok) m_failures.push_back(what);
    }

    struct Figure {
        std::string what, filter;
        double figure, bound;
        bool atMost;
        double margin = kNoiseMargin;
        bool Holds() const { return atMost ? figure <= bound * margin : figure >= bound / margin; }
    };
    const std::vector<Figure>& Figures() const { return m_figures; }
    bool AnyMiss() const
    {
        return std::any_of(m_figures.begin(), m_figures.end(), [](const Figure& f) { return !f.Holds(); });
    }
    size_t MissCount() const
    {
        return static_cast<size_t>(
            std::count_if(m_figures.begin(), m_figures.end(), [](const Figure& f) { return !f.Holds(); }));
    }
    const std::vector<std::string>& Failures() const { return m_failures; }

private:
    void Add(const std::string& what, double figure, double bound, bool atMost, const std::string& filter,
             double margin)
    {
        if (figure <= 0) return;
        if (Small()) {
            std::printf("check %-64s %10.3f %s %-8.3g not checked (small mode)\n", what.c_str(), figure,
                        atMost ? "<=" : ">=", bound);
            return;
        }
        Figure f{what, filter, figure, bound, atMost, margin};
        std::printf("check %-64s %10.3f %s %-8.3g %s\n", what.c_str(), figure, atMost ? "<=" : ">=", bound,
                    f.Holds() ? "ok" : "MISSED");
        m_figures.push_back(std::move(f));
    }

    std::vector<Figure> m_figures;
    std::vector<std::string> m_failures;
};

// The checks of first decided by the median of each one's figures in evaluations (one evaluation
// a run, the same checks in each), printed with every run's figure.
inline std::vector<Checks::Figure> Medians(const Checks& first, const std::vector<Checks>& evaluations)
{
    std::printf("\n---- medians of %zu runs ----\n", evaluations.size());
    std::vector<Checks::Figure> decided;
    for (const Checks::Figure& f : first.Figures()) {
        std::vector<double> figures;
        for (const Checks& e : evaluations)
            for (const Checks::Figure& g : e.Figures())
                if (g.what == f.what) figures.push_back(g.figure);
        std::sort(figures.begin(), figures.end());
        Checks::Figure median = f;
        if (!figures.empty()) median.figure = figures[figures.size() / 2];
        std::printf("check %-64s %10.3f %s %-8.3g %s (runs:", f.what.c_str(), median.figure, f.atMost ? "<=" : ">=",
                    f.bound, median.Holds() ? "ok" : "MISSED");
        for (double v : figures) std::printf(" %.3f", v);
        std::printf(")\n");
        decided.push_back(std::move(median));
    }
    return decided;
}

// Prints the verdict on decided checks; true when every one holds.
inline bool Verdict(const std::vector<Checks::Figure>& decided, int runs)
{
    bool ok = true;
    for (const auto& f : decided) {
        if (f.Holds()) continue;
        std::printf("FAILED (median of %d run(s), noise margin %.0f %%): %s [%s]\n", runs, (f.margin - 1) * 100,
                    f.what.c_str(), f.filter.c_str());
        ok = false;
    }
    return ok;
}

// Runs the selected benchmarks, then evaluate(checks) prints the figures and adds the checks. When
// a check misses, every selected benchmark runs twice more and each run is evaluated on its own;
// a check then holds when the median of its three figures does. Returns the program's exit code:
// 0 when every check holds and no benchmark reported an error.
template <class Evaluate>
int RunChecked(RecordingReporter& reporter, Evaluate evaluate)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Checks first;
    evaluate(first);
    std::vector<std::string> failures = first.Failures();
    std::vector<Checks::Figure> decided = first.Figures();
    if (failures.empty() && first.AnyMiss()) {
        std::printf("\ncheck(s) missed: measuring every benchmark again, %d runs in all; the median decides\n",
                    kCheckRuns);
        for (int run = 2; run <= kCheckRuns; ++run) {
            reporter.StartRun();
            std::printf("\n---- run %d of %d ----\n", run, kCheckRuns);
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
        reporter.StartRun();
        std::vector<Checks> evaluations(static_cast<size_t>(kCheckRuns));
        for (int run = 0; run < kCheckRuns; ++run) {
            reporter.best = reporter.runs[static_cast<size_t>(run)];
            std::printf("\n---- figures of run %d of %d ----\n", run + 1, kCheckRuns);
            evaluate(evaluations[static_cast<size_t>(run)]);
            for (const auto& what : evaluations[static_cast<size_t>(run)].Failures()) failures.push_back(what);
        }
        decided = Medians(first, evaluations);
    }
    int code = 0;
    for (const auto& [name, message] : reporter.errors) {
        std::printf("FAILED: %s reported an error: %s\n", name.c_str(), message.c_str());
        code = 1;
    }
    for (const auto& what : failures) {
        std::printf("FAILED: %s\n", what.c_str());
        code = 1;
    }
    if (!Verdict(decided, first.AnyMiss() ? kCheckRuns : 1)) code = 1;
    if (code == 0 && Small()) std::printf("every benchmark ran without an error (small mode: no timing checks)\n");
    else if (code == 0) std::printf("every check holds (noise margin %.0f %%)\n", (kNoiseMargin - 1) * 100);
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
