// The record half of folding one record of B into A's record of its tile,
// shared by the three-pass merge and the single pass so both write the same
// counts and weight the pixels alike.
#pragma once

#include <cstdint>
#include <optional>

#include "accumulate/exact_arithmetic.h"
#include "image/block_format.h"

namespace orvane::accumulate {

struct MergeWeights {
    float a, b;
};

// Writes A's record of `tile` (index, summed samples, OR-combined finished
// word; error left for the evaluation) and returns the pixel weights, or
// nothing when neither side holds samples: the pixels are then left alone,
// since the weights would be 0 / 0.
inline std::optional<MergeWeights> MergeRecord(image::TileRecord& record, std::int32_t tile,
                                               std::int32_t samplesB, std::int32_t finishedB) {
    const image::TileRecord ra = record;
    const std::int32_t n = WrappingAdd(ra.samples, samplesB);
    record.index = tile;
    record.samples = n;
    record.finished = finishedB | ra.finished;
    if (n == 0) return std::nullopt;
    return MergeWeights{static_cast<float>(ra.samples) / static_cast<float>(n),
                        static_cast<float>(samplesB) / static_cast<float>(n)};
}

}  // namespace orvane::accumulate
