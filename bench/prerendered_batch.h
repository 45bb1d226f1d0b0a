// A batch of every tile with fixed, finite, realistic values: what both sides
// of the conversation benchmark deliver, rendered once before anything is
// timed, so that the hand-off alone is measured.
#pragma once

#include <cstdint>

#include <orvane/producer/tile_batch.h>

namespace orvane::bench {

producer::TileBatch PrerenderedBatch(std::int32_t tileCount, std::int32_t samples);

}  // namespace orvane::bench
