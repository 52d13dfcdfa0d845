// Side-by-side figures from one benchmark run.
//
//   MedianReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   double ratio = reporter.medianNs("BM_Reference") / reporter.medianNs("BM_Library");
//   printResult("Url parse speed-up", formatRatio(ratio), ">= 2.00x", ratio >= 2.0);
//
// The console output stays as Google Benchmark prints it; the RESULT lines that
// follow are what scripts/bench.sh collects into bench/RESULTS.md. Medians over
// interleaved repetitions keep drift of the machine out of the ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace OrbBench {

// This process's peak resident memory so far.
inline double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal: scripts/bench.sh keeps a log.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[familyName(run)].push_back(run.GetAdjustedRealTime() * nsPer(run.time_unit));
            }
        }
    }

    // Median real time per iteration, in nanoseconds, of the benchmark whose
    // name (without repetition suffixes) is `name`.
    double medianNs(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) {
            throw std::runtime_error("no measurement for " + name);
        }
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    bool has(const std::string& name) const { return times_.count(name) != 0; }

private:
    static std::string familyName(const Run& run) {
        benchmark::BenchmarkName name = run.run_name;
        name.repetitions.clear();
        name.min_time.clear();
        name.min_warmup_time.clear();
        name.iterations.clear();
        name.time_type.clear();
        return name.str();
    }

    static double nsPer(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1.0;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kSecond: return 1e9;
        }
        return 1.0;
    }

    std::map<std::string, std::vector<double>> times_;
};

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string formatRatio(double ratio) { return format("%.2fx", ratio); }

// One line for scripts/bench.sh: the figure, its target and the verdict.
// A figure without a target passes an empty `target` and is only reported.
inline void printResult(const std::string& what, const std::string& value,
                        const std::string& target, bool met) {
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", what.c_str(), value.c_str(),
                target.empty() ? "-" : target.c_str(),
                target.empty() ? "reported" : (met ? "met" : "missed"));
    std::fflush(stdout);
}

}  // namespace OrbBench
