// Delivering one batch into image B, the producer's half of the exchange with
// the Java side.
//
// The exchange, per batch, all under B's named mutex:
//   1. wait until B has been consumed: bit 0 of B's isEmpty is 1 (the union
//      clears B and sets it as its last step);
//   2. read A's tile table: every earlier batch has been folded in by now,
//      so this is exactly the state the next union will start from; tiles it
//      marks finished are dropped from the batch;
//   3. write the remaining tiles' pixels at their own elements and one
//      record per tile at table positions 0 .. k-1, and leave the rest of
//      the table (and tile 0's pixels, unless delivered) as Clear makes
//      them; the union emptied the rest of B already, and reads nothing else;
//   4. set isEmpty to 0, last;
//   5. release the mutex.
// Because step 2 runs under the lock that every union holds, a tile that is
// finished never receives another sample from this producer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/export.h>
#include <orvane/producer/result.h>
#include <orvane/producer/shared_images.h>
#include <orvane/producer/tile_batch.h>

namespace orvane::producer {

struct DeliveryLimits {
    // Longest single wait for B's mutex. The Java side holds it only for a
    // union, so running out means the holder is stuck.
    std::chrono::milliseconds lockTimeout{5'000};
    // Longest wait for the previous batch to be consumed, in all.
    std::chrono::milliseconds consumptionTimeout{60'000};
    // Pause between two looks at isEmpty while B is still full; the mutex is
    // released during the pause so the Java side can take it.
    std::chrono::milliseconds pollInterval{1};
    // Asked before every look at B while waiting; the wait ends with
    // Failure::cancelled once it returns true. Empty: never stops early. It
    // runs on the delivering thread, so a flag it reads must be safe to
    // read there (a std::atomic<bool> set by another thread or a handler).
    std::function<bool()> stopRequested;
};

struct DeliveryReceipt {
    // Tiles written into B, in record order (record i names delivered[i]).
    std::vector<std::int32_t> delivered;
    // Tiles of the batch left out because A marked them finished meanwhile.
    std::vector<std::int32_t> dropped;
    // B's mutex came back abandoned: its previous holder ended while holding
    // it. B was cleared before this batch was written.
    bool recoveredAbandonedLock = false;
    // A as it stood when B was free, with every earlier batch folded in.
    AccumulationStatus accumulation;
};

// Checks the batch, waits for B to be consumed, and writes the batch. On any
// failure nothing of the batch is in B and B's mutex is not held.
ORVANE_PRODUCER_EXPORT Result<DeliveryReceipt> DeliverBatch(SharedImages& images, const TileBatch& batch, const DeliveryLimits& limits);

}  // namespace orvane::producer
