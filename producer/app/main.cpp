// orvane-producer: the reference producer. Renders the procedural scene
// progressively and feeds it batch by batch to a Java side through the
// shared images, or renders a converged reference picture to a file (in
// builds with OpenEXR).
//
// Exit codes: 0 finished, reached a limit, or stopped by SIGINT/SIGTERM;
// 1 bad command line; 2 images cannot be attached or do not fit the given
// dimensions; 3 a delivery failed (a timeout: the Java side is gone or
// stuck); 4 an output file cannot be written.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/delivery.h>
#include <orvane/producer/delivery_pipeline.h>
#include <orvane/producer/shared_images.h>

#include "app/delivery_ledger.h"
#include "app/options.h"
#include "app/stop_request.h"
#include "render/batch_renderer.h"
#if ORVANE_REFERENCE_EXR
#include "render/reference_exr.h"
#endif
#include "render/scene.h"

namespace {

using namespace orvane;
using producer::app::ProducerOptions;
using Clock = std::chrono::steady_clock;

// Code 1 has no constant: when the command line yields no options, main returns whatever
// ParseOptions left in exitCode.
constexpr int kExitFinished = 0;
constexpr int kExitAttach = 2;
constexpr int kExitDelivery = 3;
constexpr int kExitOutput = 4;

// Measured on the steady clock, so setting the system time cannot stretch or cut a time limit.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

#if ORVANE_REFERENCE_EXR
int RenderReferenceFile(const ProducerOptions& options, const producer::app::StopRequest& stop) {
    const auto start = Clock::now();
    const render::Scene scene(options.width, options.height);
    const auto image = render::RenderReference(scene, options.width, options.height, options.referenceSamples,
                                               options.seed, options.threads, stop.Flag());
    // No image means the render gave way to the stop flag. That counts as a normal end, and no
    // output file is written.
    if (!image) {
        std::cerr << "orvane-producer: reference render stopped on request\n";
        return kExitFinished;
    }
    std::string error;
    if (!render::WriteReferenceExr(*image, options.reference, error)) {
        std::cerr << "orvane-producer: cannot write " << options.reference << ": " << error << '\n';
        return kExitOutput;
    }
    std::cerr << "orvane-producer: reference " << options.width << "x" << options.height << " with "
              << options.referenceSamples << " samples per pixel written to " << options.reference << " in "
              << SecondsSince(start) << " s\n";
    return kExitFinished;
}
#endif

// Renders batches of every tile as a feed that no tile has finished would,
// and delivers none: the renderer's own pace, which a feed's is held to.
int RenderOnly(const ProducerOptions& options, const producer::app::StopRequest& stop) {
    const auto start = Clock::now();
    const render::Scene scene(options.width, options.height);
    std::vector<std::int32_t> tiles(static_cast<std::size_t>(options.width / 16) *
                                    static_cast<std::size_t>(options.height / 16));
    std::iota(tiles.begin(), tiles.end(), 0);
    producer::TileBatch batch;
    std::int64_t batches = 0;
    std::string reason;
    for (;;) {
        if (stop.Requested()) {
            reason = "stopped by signal";
            break;
        }
        if (options.maxBatches > 0 && batches >= options.maxBatches) {
            reason = "batch limit reached";
            break;
        }
        if (options.maxSeconds > 0.0 && SecondsSince(start) >= options.maxSeconds) {
            reason = "time limit reached";
            break;
        }
        const render::RenderKey key{options.seed, render::StreamPurpose::progressive, static_cast<std::uint64_t>(batches)};
        if (render::RenderBatchInto(batch, scene, options.width, tiles, options.samplesPerBatch, key, options.threads,
                                    stop.Flag()))
            ++batches;
    }
    const double seconds = SecondsSince(start);
    const double samples = static_cast<double>(batches) * static_cast<double>(tiles.size()) * 256.0 *
                           static_cast<double>(options.samplesPerBatch);
    std::fprintf(stderr,
                 "orvane-producer: rendered %lld batches, %.1f M samples in %.2f s (%.2f M samples/s on %u threads), "
                 "delivered none; %s\n",
                 static_cast<long long>(batches), samples * 1e-6, seconds, seconds > 0 ? samples * 1e-6 / seconds : 0.0,
                 options.threads, reason.c_str());
    return kExitFinished;
}

// The tiles `status` leaves open: a tile that finishes meanwhile is dropped
// at delivery, where A is read under B's lock again.
std::vector<std::int32_t> OpenTiles(const producer::AccumulationStatus& status) {
    // Indices come out in ascending order. The result is a snapshot of one status, so it has to be
    // built anew for each batch.
    std::vector<std::int32_t> open;
    for (std::size_t t = 0; t < status.finished.size(); ++t)
        if (!status.finished[t]) open.push_back(static_cast<std::int32_t>(t));
    return open;
}

int Feed(const ProducerOptions& options, producer::app::StopRequest& stop) {
    const auto start = Clock::now();
    auto attached = producer::SharedImages::Attach(options.names);
    if (!attached) {
        std::cerr << "orvane-producer: " << producer::Describe(attached.error()) << " (mappings \""
                  << options.names.mappingA << "\", \"" << options.names.mappingB << "\")\n";
        return kExitAttach;
    }
    producer::SharedImages& images = *attached;
    if ((options.width != 0 && options.width != images.Width()) ||
        (options.height != 0 && options.height != images.Height())) {
        std::cerr << "orvane-producer: the shared images are " << images.Width() << "x" << images.Height()
                  << ", not " << options.width << "x" << options.height << '\n';
        return kExitAttach;
    }

    const render::Scene scene(images.Width(), images.Height());
    producer::app::DeliveryLedger ledger(images.TileCount());
    const producer::DeliveryLimits limits{
        .lockTimeout = std::chrono::milliseconds(options.lockTimeoutMilliseconds),
        .consumptionTimeout = std::chrono::milliseconds(options.consumptionTimeoutMilliseconds),
        .pollInterval = std::chrono::milliseconds(1),
        .stopRequested = [&stop] { return stop.Requested(); },
    };

    std::string reason;
    int exitCode = kExitFinished;
    // What became of a batch: counted once it is in B, a failure ends the run.
    const auto settle = [&](const std::optional<producer::DeliveryPipeline::Outcome>& outcome) {
        if (!outcome) return true;
        if (!outcome->receipt) {
            if (outcome->receipt.error() == producer::Failure::cancelled) return true;  // the loop head says why
            reason = std::string{producer::Describe(outcome->receipt.error())};
            exitCode = kExitDelivery;
            return false;
        }
        if (outcome->receipt->recoveredAbandonedLock)
            std::cerr << "orvane-producer: image B's previous holder ended holding its lock; B was cleared\n";
        ledger.Record(*outcome->receipt, outcome->samples);
        return true;
    };

    // Batch k + 1 is rendered while batch k waits for B, is written and is
    // folded; its tiles are those that A's finished flags, as the latest
    // delivery read them under B's lock, leave open.
    producer::DeliveryPipeline pipeline(images, limits);
    producer::TileBatch batch;
    std::int64_t renderedBatches = options.firstBatch, submittedBatches = 0;
    for (;;) {
        if (producer::ReadAccumulationStatus(images).progress >= 1.0f) {
            reason = "progress reached 1.0";
            break;
        }
        const producer::AccumulationStatus status = pipeline.LatestAccumulation();
        if (status.progress >= 1.0f || status.AllFinished()) {
            reason = "progress reached 1.0";
            break;
        }
        if (stop.Requested()) {
            reason = "stopped by signal";
            break;
        }
        if (options.maxBatches > 0 && submittedBatches >= options.maxBatches) {
            reason = "batch limit reached";
            break;
        }
        if (options.maxSeconds > 0.0 && SecondsSince(start) >= options.maxSeconds) {
            reason = "time limit reached";
            break;
        }

        // Batch numbers key the random streams, so each batch draws new samples.
        const render::RenderKey key{options.seed, render::StreamPurpose::progressive,
                                    static_cast<std::uint64_t>(renderedBatches++)};
        if (!render::RenderBatchInto(batch, scene, images.Width(), OpenTiles(status), options.samplesPerBatch, key,
                                     options.threads, stop.Flag()))
            continue;  // stopped mid-batch: the loop head says why
        if (batch.tiles.empty()) continue;

        const auto previous = pipeline.Submit(batch);
        if (!settle(previous)) break;
        if (previous && !previous->receipt) continue;  // cancelled: this batch was not taken
        ++submittedBatches;
    }
    // The batch in flight is delivered, or given up on a stop request.
    settle(pipeline.Finish());

    if (options.report.empty()) {
        ledger.WriteReport(std::cout);
    } else {
        std::ofstream report(options.report);
        ledger.WriteReport(report);
        if (!report) {
            std::cerr << "orvane-producer: cannot write the report " << options.report << '\n';
            if (exitCode == kExitFinished) exitCode = kExitOutput;
        }
    }
    const double seconds = SecondsSince(start);
    std::fprintf(stderr,
                 "orvane-producer: delivered %lld batches, %.1f M samples to %d of %d tiles in %.2f s "
                 "(%.2f M samples/s on %u threads); %s\n",
                 static_cast<long long>(ledger.Batches()), static_cast<double>(ledger.PixelSamples()) * 1e-6,
                 ledger.TilesTouched(), images.TileCount(), seconds,
                 seconds > 0 ? static_cast<double>(ledger.PixelSamples()) * 1e-6 / seconds : 0.0, options.threads,
                 reason.c_str());
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const auto options = producer::app::ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    producer::app::StopRequest stop;
#if ORVANE_REFERENCE_EXR
    if (!options->reference.empty()) return RenderReferenceFile(*options, stop);
#endif
    if (options->renderOnly) return RenderOnly(*options, stop);
    return Feed(*options, stop);
}
