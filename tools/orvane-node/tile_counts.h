// Counting what image A's tile table holds.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_z.h"

namespace orvane::farm {

struct TileCounts {
    std::int32_t finished = 0;
    std::int64_t sampleSum = 0;  // over the tiles, samples per pixel each
    std::int32_t maxSamples = 0;
};

// Record t of A describes tile t.
TileCounts CountTiles(const image::ImageZ& imageA);
std::vector<std::int64_t> TileSamples(const image::ImageZ& imageA);

// Adds the batch waiting in B to `tally`, tile by tile: B's records name
// the delivered tiles and their samples; the rest are cleared records.
void TallyBatch(const image::ImageZ& imageB, std::vector<std::int64_t>& tally);

}  // namespace orvane::farm
