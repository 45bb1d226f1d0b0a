// Benchmarks of the union and its steps on realistic images, each kernel set
// beside the plain reference of the tests and beside the memory floor: the
// time it takes only to move the bytes a union must move (memory_floor.h).
// Every union figure carries the counters
//   x_floor      its time over the floor's, measured in the same run;
//   x_reference  how many times faster than the plain reference it is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench_registry.h"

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

// Times `step` alone on freshly restored images; returns the mean seconds
// per iteration.
template <typename Step>
double TimeOnRestoredImages(benchmark::State& state, Workload& workload, Step step) {
    const double seconds = TimeEachIteration(state, [&] { workload.Restore(); }, step);
    state.SetBytesProcessed(state.iterations() * workload.size.Pixels() * kUnionBytesPerPixel);
    return seconds;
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
    Baselines& baselines = BaselineTimes();
    const std::string floor = "Floor/" + size.Name();
    if (baselines.Median(floor) == 0.0) baselines.Record(floor, MeasureFloorOnce(size));
    state.counters["x_floor"] = seconds / baselines.Median(floor);
    if (const double reference = baselines.Median("ReferenceUnion/" + size.Name()); reference > 0.0)
        state.counters["x_reference"] = reference / seconds;
}

// Runs the rest of a benchmark with `set` in use, or reports why it cannot.
bool UseKernels(benchmark::State& state, KernelSet set) {
    if (accumulate::UseKernelSet(set)) return true;
    state.SkipWithError("this processor cannot run these kernels");
    return false;
}

void Floor(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    BaselineTimes().Record("Floor/" + size.Name(), TimeOnRestoredImages(state, workload, [&] {
        StreamLikeTheUnion(workload.A(), workload.B());
    }));
}

void ReferenceUnion(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    const double seconds = TimeOnRestoredImages(state, workload, [&] {
        benchmark::DoNotOptimize(reference::UnionImages(workload.MemoryA().bytes(), workload.MemoryB().bytes(),
                                                        kThreshold, kMinSamples, kMaxSamples));
    });
    BaselineTimes().Record("ReferenceUnion/" + size.Name(), seconds);
    ReportRatios(state, size, seconds);
}

void Union(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    const double seconds = TimeOnRestoredImages(state, workload, [&] {
        benchmark::DoNotOptimize(
            accumulate::UnionImages(workload.A(), workload.B(), kThreshold, kMinSamples, kMaxSamples));
    });
    ReportRatios(state, size, seconds);
}

// The union with the scratch memory the connection gives it, which lets
// records in any order be folded in one pass.
void UnionWithScratch(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    accumulate::UnionScratch scratch(workload.A().tileCount);
    const double seconds = TimeOnRestoredImages(state, workload, [&] {
        benchmark::DoNotOptimize(
            accumulate::UnionImages(workload.A(), workload.B(), scratch, kThreshold, kMinSamples, kMaxSamples));
    });
    ReportRatios(state, size, seconds);
}

// The union as three passes (merge, evaluate, clear), as it runs when B's
// records do not name their own tiles; with scalar kernels this is the
// plain loop the library started from.
void UnionInThreePasses(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    const double seconds = TimeOnRestoredImages(state, workload, [&] {
        accumulate::MergeTiles(workload.A(), workload.B());
        benchmark::DoNotOptimize(accumulate::EvaluateTiles(workload.A(), kThreshold, kMinSamples, kMaxSamples));
        workload.B().Clear();
    });
    ReportRatios(state, size, seconds);
}

void MergeTiles(benchmark::State& state, Size size, Delivery delivery, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, delivery);
    TimeOnRestoredImages(state, workload, [&] { accumulate::MergeTiles(workload.A(), workload.B()); });
}

void EvaluateTiles(benchmark::State& state, Size size, KernelSet set) {
    if (!UseKernels(state, set)) return;
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    TimeOnRestoredImages(state, workload, [&] {
        benchmark::DoNotOptimize(accumulate::EvaluateTiles(workload.A(), kThreshold, kMinSamples, kMaxSamples));
    });
}

void Clear(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    TimeOnRestoredImages(state, workload, [&] { workload.B().Clear(); });
}

}  // namespace

void RegisterUnionBenchmarks(const RunOptions& options) {
    const KernelSet fastest = accumulate::ActiveKernelSet();
    const std::string best = accumulate::KernelSetName(fastest);
    for (const Size size : options.unionSizes) {
        const std::string at = "/" + size.Name();
        // The floor and the reference first: the union figures are given relative to them.
        Register(options, "Floor" + at, Floor, size);
        Register(options, "ReferenceUnion" + at, ReferenceUnion, size);
        for (const KernelSet set : accumulate::kAllKernelSets)
            Register(options, std::string("Union/") + accumulate::KernelSetName(set) + "/every_tile" + at, Union, size,
                     Delivery::everyTileInOrder, set);
        for (const KernelSet set : {KernelSet::scalar, fastest})
            Register(options, std::string("UnionInThreePasses/") + accumulate::KernelSetName(set) + "/every_tile" + at,
                     UnionInThreePasses, size, Delivery::everyTileInOrder, set);
        for (const Delivery delivery : {Delivery::everyTileShuffled, Delivery::halfAscending, Delivery::sparseAscending,
                                        Delivery::sparseShuffled}) {
            Register(options, "Union/" + best + "/" + DeliveryName(delivery) + at, Union, size, delivery, fastest);
            Register(options, "UnionWithScratch/" + best + "/" + DeliveryName(delivery) + at, UnionWithScratch, size,
                     delivery, fastest);
        }
        Register(options, "UnionWithScratch/sse2/every_tile_shuffled" + at, UnionWithScratch, size,
                 Delivery::everyTileShuffled, KernelSet::sse2);
        Register(options, "UnionInThreePasses/" + best + "/sparse_5pc_ascending" + at, UnionInThreePasses, size,
                 Delivery::sparseAscending, fastest);
        Register(options, "MergeTiles/" + best + "/every_tile" + at, MergeTiles, size, Delivery::everyTileInOrder, fastest);
        Register(options, "MergeTiles/" + best + "/sparse_5pc_ascending" + at, MergeTiles, size,
                 Delivery::sparseAscending, fastest);
        Register(options, "EvaluateTiles/" + best + at, EvaluateTiles, size, fastest);
        Register(options, "Clear" + at, Clear, size);
    }
}

}  // namespace orvane::bench
