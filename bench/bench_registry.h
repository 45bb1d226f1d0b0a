// What the benchmark files share: the run's mode, how a benchmark is
// registered, and the timing of one step per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "workload.h"

namespace orvane::bench {

struct RunOptions {
    // --short: one small image, two iterations each, no cache eviction; for
    // CI to check that every benchmark still builds and runs.
    bool shortMode = false;
    std::vector<Size> unionSizes;  // 1920 x 1088 and 3840 x 2160, or the small one
    Size fileSize;                 // 3840 x 2160, or the small one
};

// Registers `function(state, arguments...)` as `name`, timed by the times it
// reports itself (SetIterationTime), in milliseconds.
template <typename... Arguments>
void Register(const RunOptions& options, const std::string& name, void (*function)(benchmark::State&, Arguments...),
              Arguments... arguments) {
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), function, arguments...);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
    if (options.shortMode) benchmark->Iterations(2);
}

// Runs `prepare` untimed, then times `step`, iteration after iteration;
// returns the mean seconds per iteration.
template <typename Prepare, typename Step>
double TimeEachIteration(benchmark::State& state, Prepare prepare, Step step) {
    double total = 0.0;
    for (auto _ : state) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
    }
    return total / static_cast<double>(state.iterations());
}

// The seconds per iteration of the benchmarks others are measured against,
// one value per repetition, by name; a ratio uses their median, as the
// reported figure of a repeated benchmark is.
class Baselines {
public:
    void Record(const std::string& name, double seconds) { samples_[name].push_back(seconds); }
    // The median recorded for `name`, or 0 when it has not run.
    double Median(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> samples_;
};

Baselines& BaselineTimes();

void RegisterUnionBenchmarks(const RunOptions& options);
void RegisterFileBenchmarks(const RunOptions& options);

}  // namespace orvane::bench
