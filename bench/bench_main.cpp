// The benchmarks of the union (union_bench.cpp) and of the files
// (files_bench.cpp), in one program so that every figure can be given
// relative to a floor measured in the same run.
//
//   orvane_bench [--short] [Google Benchmark flags]
//
// --short runs every benchmark twice on a small image only, for CI to check
// that they still build and run; its figures mean nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench_registry.h"

namespace orvane::bench {

double Baselines::Median(const std::string& name) const {
    const auto found = samples_.find(name);
    if (found == samples_.end() || found->second.empty()) return 0.0;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

Baselines& BaselineTimes() {
    static Baselines baselines;
    return baselines;
}

}  // namespace orvane::bench

int main(int argc, char** argv) {
    orvane::bench::RunOptions options;
    options.unionSizes = {{1920, 1088}, {3840, 2160}};
    options.fileSize = {3840, 2160};
    // Our flag first: Google Benchmark rejects flags it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            options.shortMode = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (options.shortMode) {
        options.unionSizes = {{256, 256}};
        options.fileSize = {256, 256};
        orvane::bench::SetCacheEviction(false);
    }

    orvane::bench::RegisterUnionBenchmarks(options);
    orvane::bench::RegisterFileBenchmarks(options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
