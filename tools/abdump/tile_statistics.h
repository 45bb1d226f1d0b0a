// What a dump's tile table says about the state of a render.
#pragma once

#include <cstdint>

#include "image/image_z.h"

namespace orvane::abdump {

// Over the records of the tile table, record t standing for tile t as it
// does in an accumulation image.
struct TileStatistics {
    std::int32_t tiles = 0;
    std::int32_t finished = 0;        // finished word -1
    std::int32_t open = 0;            // any other finished word
    std::int32_t withoutSamples = 0;  // samples 0

    // Sample counts; the median of an even count is the lower middle value,
    // so it is always a count some tile holds.
    std::int32_t samplesMin = 0;
    std::int32_t samplesMedian = 0;
    std::int32_t samplesMax = 0;

    // Error scores that are numbers and finite; NaN when there is none.
    float errorMin = 0.0f;
    float errorMedian = 0.0f;  // lower middle value, as for the samples
    float errorMax = 0.0f;
    double errorMean = 0.0;
    std::int32_t errorNotFinite = 0;  // NaN or infinite scores, left out above
};

// The image must be attached and hold at least one tile.
TileStatistics SummariseTiles(const image::ImageZ& image);

}  // namespace orvane::abdump
