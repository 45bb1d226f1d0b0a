// Delivering batches on a thread of the library's own, so that the renderer
// never waits: while one batch waits for B to be consumed, is written into B
// or is being folded by the Java side, the renderer is already rendering the
// next one.
//
// At most one batch is in flight beyond the one in B. Submit hands a batch
// over; if the previous one is still being delivered it first waits for it,
// so a renderer that is faster than the Java side slows down to its pace
// instead of piling up batches. Memory: the batch in flight and the one the
// renderer is rendering into; Submit gives the memory of a delivered batch
// back to the caller to render the next one into.
//
// Each batch is delivered by DeliverBatch (delivery.h) and keeps all of its
// guarantees: the tiles A marks finished are dropped under B's lock, so a
// tile that finishes while a batch is in flight receives none of its samples,
// and a batch is in B whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/delivery.h>
#include <orvane/producer/export.h>
#include <orvane/producer/result.h>
#include <orvane/producer/shared_images.h>
#include <orvane/producer/tile_batch.h>

namespace orvane::producer {

class ORVANE_PRODUCER_EXPORT DeliveryPipeline {
public:
    // What became of one submitted batch.
    struct Outcome {
        std::uint64_t sequence = 0;  // which submission, counted from 0
        std::int32_t samples = 0;    // the batch's samples per pixel
        Result<DeliveryReceipt> receipt = Failure::cancelled;
    };

    // Delivers into `images`, which must outlive the pipeline, with `limits`
    // for every batch. limits.stopRequested is asked on the delivery thread.
    DeliveryPipeline(SharedImages& images, DeliveryLimits limits);
    DeliveryPipeline(const DeliveryPipeline&) = delete;
    DeliveryPipeline& operator=(const DeliveryPipeline&) = delete;
    // Cancels a batch still waiting for B (it never reaches B) and ends the
    // thread. Call Finish first to learn what became of the last batch.
    ~DeliveryPipeline();

    // Waits until no batch is in flight, then takes `batch` and starts
    // delivering it, leaving in `batch` the memory of an earlier one (its
    // contents unspecified) to render into. Returns the outcome of the batch
    // that was in flight, if any. If that one failed, `batch` is not taken:
    // the caller decides what follows a failure before anything else is
    // written. An exception the delivery threw is thrown here.
    std::optional<Outcome> Submit(TileBatch& batch);

    // Waits until no batch is in flight; the outcome of the one that was, if any.
    std::optional<Outcome> Finish();

    // A's progress and finished tiles as the latest successful delivery read
    // them under B's lock, with every earlier batch folded in; before the
    // first, as A read at construction. What to render next is decided from
    // it; whatever finishes meanwhile is dropped at delivery.
    AccumulationStatus LatestAccumulation() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::producer
