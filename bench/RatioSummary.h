#pragma once
// The summary after a bench's table: each figure against its baseline from the same run, one
// line each. Other benches run these programs as children and copy the lines into their own
// tables, so every line keeps this form, two spaces first:
//   "  <case>  <figure> ms  = <ratio>x <baseline> (<baseline's figure> ms)"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The console table as usual, and the mean wall time of each benchmark per iteration kept by
// its function's name (a benchmark that failed or did not run has none).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& run : Runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            FMilliseconds[run.run_name.function_name] =
                run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(Runs);
    }

    std::optional<double> Milliseconds(const std::string& Name) const {
        const auto found = FMilliseconds.find(Name);
        if (found == FMilliseconds.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, double> FMilliseconds;
};

// Prints one summary line; nothing when either figure is missing (filtered out, failed).
inline void PrintRatio(const char* Case, std::optional<double> Figure, const char* Baseline,
                       std::optional<double> BaselineFigure) {
    if (!Figure || !BaselineFigure || *BaselineFigure <= 0)
        return;
    std::printf("  %s  %.0f ms  = %.2fx %s (%.0f ms)\n", Case, *Figure, *Figure / *BaselineFigure,
                Baseline, *BaselineFigure);
}

// The sum of two figures, or nothing when either is missing.
inline std::optional<double> Sum(std::optional<double> A, std::optional<double> B) {
    if (!A || !B)
        return std::nullopt;
    return *A + *B;
}
