// Benchmarks of the union and its steps on realistic images, each kernel set
// beside the plain reference of the tests and beside the memory floor: the
// time it takes only to move the bytes a union must move (memory_floor.h).
// Every union figure carries the counters
//   x_floor      its time over the floor's, measured in the same run;
//   x_reference  how many times faster than the plain reference it is.
//
//   union_bench [--short] [Google Benchmark flags]
// --short runs every benchmark twice on a small image only, for CI to check
// that they still build and run; its figures mean nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "accumulate/kernel_selection.h"
#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "memory_floor.h"
#include "reference/reference_union.h"
#include "workload.h"

namespace orvane::bench {
namespace {

using accumulate::KernelSet;

constexpr float kThreshold = 0.05f;
constexpr std::int32_t kMinSamples = 32;
constexpr std::int32_t kMaxSamples = 4096;

// Set by --short: every benchmark runs a fixed two iterations.
bool shortMode = false;

// Mean seconds per iteration of the floor and of the reference, per size, as
// measured earlier in this run.
std::map<std::string, double> floorSeconds, referenceSeconds;

// Times `step` alone on freshly restored images, iteration after iteration;
// returns the mean seconds per iteration.
template <typename Step>
double TimeEachIteration(benchmark::State& state, Workload& workload, Step step) {
    double total = 0.0;
    for (auto _ : state) {
        workload.Restore();
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
    }
    state.SetBytesProcessed(state.iterations() * workload.size.Pixels() * kUnionBytesPerPixel);
    return total / static_cast<double>(state.iterations());
}

double MeasureFloorOnce(Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        workload.Restore();
        const auto start = std::chrono::steady_clock::now();
        StreamLikeTheUnion(workload.A(), workload.B());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// The two ratios of a union figure: to the floor (measured now if the floor
// benchmark was filtered out) and, if it ran, to the reference.
void ReportRatios(benchmark::State& state, Size size, double seconds) {
    auto floor = floorSeconds.find(size.Name());
    if (floor == floorSeconds.end()) floor = floorSeconds.emplace(size.Name(), MeasureFloorOnce(size)).first;
    state.counters["x_floor"] = seconds / floor->second;
    if (const auto reference = referenceSeconds.find(size.Name()); reference != referenceSeconds.end())
        state.counters["x_reference"] = reference->second / seconds;
}

// Runs the rest of a benchmark with `set` in use, or reports why it cannot.
bool UseKernels(benchmark::State& state, KernelSet set) {
    if (accumulate::UseKernelSet(set)) return true;
    state.SkipWithError("this processor cannot run these kernels");
    return false;
}

void Floor(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    floorSeconds[size.Name()] =
        TimeEachIteration(state, workload, [&] { StreamLikeTheUnion(workload.A(), workload.B()); });
}

void ReferenceUnion(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    const double seconds = TimeEachIteration(state, workload, [&] {
        benchmark::DoNotOptimize(reference::UnionImages(workload.MemoryA().bytes(), workload.MemoryB().bytes(),
                                                        kThreshold, kMinSamples, kMaxSamples));
    });
    referenceSeconds[size.Name()] = seconds;
    ReportRatios(state, size, seconds);
}

void Union(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    const double seconds = TimeEachIteration(state, workload, [&] {
        benchmark::DoNotOptimize(
            accumulate::UnionImages(workload.A(), workload.B(), kThreshold, kMinSamples, kMaxSamples));
    });
    ReportRatios(state, size, seconds);
}

// The union as three passes (merge, evaluate, clear), as it runs when B's
// records do not name their own tiles; with scalar kernels this is the
// plain loop the library started from.
void UnionInThreePasses(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    const double seconds = TimeEachIteration(state, workload, [&] {
        accumulate::MergeTiles(workload.A(), workload.B());
        benchmark::DoNotOptimize(accumulate::EvaluateTiles(workload.A(), kThreshold, kMinSamples, kMaxSamples));
        workload.B().Clear();
    });
    ReportRatios(state, size, seconds);
}

void MergeTiles(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    TimeEachIteration(state, workload, [&] { accumulate::MergeTiles(workload.A(), workload.B()); });
}

void EvaluateTiles(benchmark::State& state, Size size, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    TimeEachIteration(state, workload, [&] {
        benchmark::DoNotOptimize(accumulate::EvaluateTiles(workload.A(), kThreshold, kMinSamples, kMaxSamples));
    });
}

void Clear(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    TimeEachIteration(state, workload, [&] { workload.B().Clear(); });
}

template <typename... Arguments>
void Register(const std::string& name, void (*function)(benchmark::State&, Arguments...), Arguments... arguments) {
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), function, arguments...);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
    if (shortMode) benchmark->Iterations(2);
}

void RegisterAll(const std::vector<Size>& sizes) {
    const KernelSet fastest = accumulate::ActiveKernelSet();
    const std::string best = accumulate::KernelSetName(fastest);
    for (const Size size : sizes) {
        const std::string at = "/" + size.Name();
        // The floor and the reference first: the union figures are given relative to them.
        Register("Floor" + at, Floor, size);
        Register("ReferenceUnion" + at, ReferenceUnion, size);
        for (const KernelSet set : accumulate::kAllKernelSets)
            Register(std::string("Union/") + accumulate::KernelSetName(set) + "/every_tile" + at, Union, size,
                     Delivery::everyTileInOrder, set);
        for (const KernelSet set : {KernelSet::scalar, fastest})
            Register(std::string("UnionInThreePasses/") + accumulate::KernelSetName(set) + "/every_tile" + at,
                     UnionInThreePasses, size, Delivery::everyTileInOrder, set);
        Register("Union/" + best + "/every_tile_shuffled" + at, Union, size, Delivery::everyTileShuffled, fastest);
        Register("Union/" + best + "/sparse_5pc" + at, Union, size, Delivery::sparse, fastest);
        Register("MergeTiles/" + best + "/every_tile" + at, MergeTiles, size, Delivery::everyTileInOrder, fastest);
        Register("MergeTiles/" + best + "/sparse_5pc" + at, MergeTiles, size, Delivery::sparse, fastest);
        Register("EvaluateTiles/" + best + at, EvaluateTiles, size, fastest);
        Register("Clear" + at, Clear, size);
    }
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
    using orvane::bench::Size;
    // Our flag first: Google Benchmark rejects flags it does not know.
    std::vector<Size> sizes = {{1920, 1088}, {3840, 2160}};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            sizes = {{256, 256}};
            orvane::bench::shortMode = true;
            orvane::bench::SetCacheEviction(false);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    orvane::bench::RegisterAll(sizes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
