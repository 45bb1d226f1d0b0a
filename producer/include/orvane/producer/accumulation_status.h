// What image A says about the accumulation so far: the overall progress and
// which tiles are finished, so a renderer stops spending samples on them.
//
// A is written only by the Java side, during a union, while it holds B's
// mutex (nothing ever takes A's own mutex). A producer reading A without that
// lock races with the union in a benign way: every field read is one aligned
// 32-bit word, loaded whole (never torn), and a finished word only ever moves
// from 0 to -1 between clears. So an unlocked reading is merely stale: it may
// miss tiles that the union in progress is finishing. That costs at most the
// rendering of one batch of those tiles, which the delivery then drops: it
// reads A again under B's lock, where no union can be in progress (see
// delivery.h).
#pragma once

#include <cstdint>
#include <vector>

#include <orvane/producer/export.h>
#include <orvane/producer/shared_images.h>

namespace orvane::producer {

struct AccumulationStatus {
    // A's header progress: 1.0 once every tile is finished.
    float progress = 0.0f;
    // One entry per tile position: true when A's record marks it finished.
    // A's record t describes tile t once any batch of tile t was folded in.
    std::vector<bool> finished;

    ORVANE_PRODUCER_EXPORT std::int32_t FinishedCount() const;
    ORVANE_PRODUCER_EXPORT bool AllFinished() const;
};

// Reads A's progress and finished words. Needs no lock (see above).
ORVANE_PRODUCER_EXPORT AccumulationStatus ReadAccumulationStatus(const SharedImages& images);

}  // namespace orvane::producer
