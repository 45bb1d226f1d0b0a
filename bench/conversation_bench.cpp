// The whole hand-off between a producer and the Java side, with real
// processes: does a batch cross from the producer into A at the speed of
// memory? The consumer is this process, driving the built JNI library
// through its entry points as the demo's loop does; the producer is
// orvane_conversation_producer, another process, delivering a pre-rendered
// batch of every tile through the producer library as soon as B is consumed.
//
//   orvane_conversation_bench [--short] [Google Benchmark flags]
//
// For each size:
//   HandOffFloor  the least a batch can cost: one plain write of the batch
//                 into an emptied B (its pixels and records copied, nothing
//                 else) plus one union through the library's entry point,
//                 in this process, each from memory (caches emptied before
//                 it), nothing waiting in between;
//                 deliver_ms is the producer library's own write of it
//                 (DeliverBatch: checks, A's finished tiles, the writing);
//   Conversation  the time per batch of the two processes at it, from one
//                 fold to the next, with counters
//                   batches_per_s  batches folded per second;
//                   x_floor        the floor's time over this time: the
//                                  share of the floor's pace the
//                                  conversation reaches (goal: 0.9 or more).
// --short runs each twice on a 256 x 256 picture, for CI; its figures mean nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include <orvane/producer/delivery.h>
#include <orvane/producer/shared_images.h>

#include "cache_eviction.h"
#include "image/image_z.h"
#include "library_entries.h"
#include "prerendered_batch.h"
#include "support/child_process.h"
#include "workload.h"

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Budgets no tile reaches within a run, so every batch carries every tile.
constexpr float kThreshold = 0.05f;
constexpr std::int32_t kMinSamples = 60'000;
constexpr std::int32_t kMaxSamples = 60'000;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

LibraryEntries& Library() {
    static LibraryEntries library{ORVANE_LIBRARY_PATH};
    return library;
}

std::map<std::string, double>& FloorSeconds() {
    static std::map<std::string, double> floors;
    return floors;
}

// Fresh names for one pair of images, unique to this process and build tree.
struct Names {
    std::string a, b, mutexB;
};
Names FreshNames(const Size& size) {
    static int counter = 0;
    const std::string stem = std::string("orvane-bench-") + ORVANE_BENCH_NAME_TAG + "-" + std::to_string(getpid()) +
                             "-" + std::to_string(++counter) + "-" + size.Name();
    return {stem + ".A", stem + ".B", stem + ".B.lock"};
}

// Both images, made by the library as the Java side's create() makes them.
bool CreateImages(benchmark::State& state, const Size& size, const Names& names) {
    if (!Library().Loaded()) {
        state.SkipWithError(Library().Error().c_str());
        return false;
    }
    if (!Library().Create(size.width, size.height, names.a, names.b, names.mutexB)) {
        state.SkipWithError("the library cannot create the images");
        return false;
    }
    return true;
}

// The least a producer's write of the batch can cost: its pixels copied into
// B's elements and its records into B's table, plainly, and B marked full.
void WritePlainly(image::ImageZ& b, const producer::TileBatch& batch) {
    for (std::size_t i = 0; i < batch.tiles.size(); ++i) {
        const producer::TileSamples& tile = batch.tiles[i];
        const std::size_t first = static_cast<std::size_t>(tile.tile) * image::kTileElements;
        std::memcpy(b.color + first, tile.color.data(), sizeof tile.color);
        std::memcpy(b.secondMoment + first, tile.secondMoment.data(), sizeof tile.secondMoment);
        b.tiles[i] = {tile.tile, 0, batch.samples, image::kClearedError};
    }
    b.header->isEmpty = 0;
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Times the floor's two steps, iteration after iteration, and beside them
// the producer library's own write of the same batch (DeliverBatch, which
// also checks the batch and reads A's finished tiles).
void TimeHandOff(benchmark::State& state, const Size& size, image::ImageZ& b, producer::SharedImages& images) {
    const producer::TileBatch batch = PrerenderedBatch(images.TileCount(), 1);
    const producer::DeliveryLimits limits{};
    double write = 0.0, fold = 0.0, deliver = 0.0;
    for (auto _ : state) {
        // Each step from memory, as in the conversation, where the two
        // processes may run on cores that share no cache: caches emptied
        // before each, untimed.
        EvictCaches();
        const auto start = Clock::now();
        WritePlainly(b, batch);
        const double written = Seconds(start, Clock::now());
        EvictCaches();
        const auto unionStart = Clock::now();
        const bool folded = Library().FoldIfFull(kThreshold, kMinSamples, kMaxSamples);
        const double unionTime = Seconds(unionStart, Clock::now());
        EvictCaches();
        const auto deliverStart = Clock::now();
        const bool delivered = producer::DeliverBatch(images, batch, limits).has_value();
        const double delivering = Seconds(deliverStart, Clock::now());
        if (!folded || !delivered || !Library().FoldIfFull(kThreshold, kMinSamples, kMaxSamples)) {
            state.SkipWithError("a batch was not delivered or not folded");
            return;
        }
        write += written;
        fold += unionTime;
        deliver += delivering;
        state.SetIterationTime(written + unionTime);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["write_ms"] = 1e3 * write / n;
    state.counters["union_ms"] = 1e3 * fold / n;
    state.counters["deliver_ms"] = 1e3 * deliver / n;
    FloorSeconds()[size.Name()] = (write + fold) / n;
}

void HandOffFloor(benchmark::State& state, Size size) {
    const Names names = FreshNames(size);
    if (!CreateImages(state, size, names)) return;
    {
        image::ImageZ b(names.b.c_str(), names.mutexB.c_str(), 0, 0, true);
        auto images = producer::SharedImages::Attach({names.a, producer::kMutexNameA, names.b, names.mutexB});
        if (b.IsAttached() && images)
            TimeHandOff(state, size, b, *images);
        else
            state.SkipWithError("cannot attach to the images");
    }
    Library().Release();
}

// Folds the next batch as the demo's loop does: tryLock, fold if B is full,
// unlock, and a pause of 1 ms when there was nothing to fold.
bool FoldNextBatch(Clock::time_point deadline) {
    while (!Library().FoldIfFull(kThreshold, kMinSamples, kMaxSamples)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Conversation(benchmark::State& state, Size size) {
    const Names names = FreshNames(size);
    if (!CreateImages(state, size, names)) return;
    {
        testing::ChildProcess producer(ORVANE_CONVERSATION_PRODUCER_PATH, {names.a, names.b, names.mutexB});
        const auto ready = producer.ReadLine();
        if (!producer.Started() || ready != "ready") {
            state.SkipWithError("the producer process did not start");
        } else {
            // Two batches first: the producer's pages and the images' are
            // touched once before anything is timed.
            const auto timeout = std::chrono::seconds(60);
            bool flowing = FoldNextBatch(Clock::now() + timeout) && FoldNextBatch(Clock::now() + timeout);
            auto last = Clock::now();
            const auto start = last;
            for (auto _ : state) {
                if (!flowing || !FoldNextBatch(Clock::now() + timeout)) {
                    state.SkipWithError("the producer stopped delivering");
                    flowing = false;
                    break;
                }
                const auto now = Clock::now();
                state.SetIterationTime(std::chrono::duration<double>(now - last).count());
                last = now;
            }
            if (flowing) {
                const double perBatch = SecondsSince(start) / static_cast<double>(state.iterations());
                state.counters["batches_per_s"] = 1.0 / perBatch;
                if (const auto floor = FloorSeconds().find(size.Name()); floor != FloorSeconds().end())
                    state.counters["x_floor"] = floor->second / perBatch;
            }
            producer.SendLine("stop");
            // The producer may be waiting for B to empty: one more fold lets it see the stop.
            FoldNextBatch(Clock::now() + std::chrono::milliseconds(100));
            producer.Wait();
        }
    }
    Library().Release();
}

template <typename... Arguments>
void Register(bool shortMode, const std::string& name, void (*function)(benchmark::State&, Arguments...),
              Arguments... arguments) {
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), function, arguments...);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
    if (shortMode) benchmark->Iterations(2);
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
    using namespace orvane::bench;
    bool shortMode = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            shortMode = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (shortMode) SetCacheEviction(false);
    const std::vector<Size> sizes = shortMode ? std::vector<Size>{{256, 256}}
                                              : std::vector<Size>{{1920, 1088}, {3840, 2160}};
    // Each size's floor right before its conversation, so that both see the
    // machine in the same state.
    for (const Size& size : sizes) {
        Register(shortMode, "HandOffFloor/" + size.Name(), HandOffFloor, size);
        Register(shortMode, "Conversation/" + size.Name(), Conversation, size);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
