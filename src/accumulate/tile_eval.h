// How noisy each 16 x 16 tile of the accumulation image still is, which tiles
// need no more samples, and how far the whole image has come.
#pragma once

#include <cstdint>

#include "accumulate/tile_kernels.h"
#include "image/image_z.h"

namespace orvane::accumulate {

// A tile is finished once its score is at most this (at most eight pixels at
// or above the relative-error threshold), or its sample budget is spent.
inline constexpr float kFinishingScore = 8.0f;

// A tile's score is computed by the installed kernel (tile_kernels.h,
// estimateTileError) from the tile's TileErrorConstantsFor.

// Scores every record of A's tile table, marks finished tiles with -1, and
// stores and returns the progress: the fraction of W * H / 256 * maxSamples
// reached, a finished tile counting its full budget.
float EvaluateTiles(image::ImageZ& image, float threshold, std::int32_t minSamples, std::int32_t maxSamples);

// The steps of EvaluateTiles, for the union's single pass that evaluates each
// tile as soon as it is merged.

// 1 / T, 1 / n and 1 / max(n - 1, 1) as one tile's score computes them.
TileErrorConstants TileErrorConstantsFor(std::int32_t samples, float threshold);

// The denominator of the progress: float(W * H / 256) * float(maxSamples),
// with W and H read from the header as it stands.
float SampleBudget(const image::ImageHeader& header, std::int32_t maxSamples);

// Applies the finishing rule to a record whose fields were read as `samples`
// and `alreadyFinished` and whose tile scored `score` (NaN when it names no
// tile): marks it finished if it is, and returns what it adds to the total.
std::int32_t SettleRecord(image::TileRecord& record, float score, std::int32_t samples, bool alreadyFinished,
                          std::int32_t minSamples, std::int32_t maxSamples);

}  // namespace orvane::accumulate
