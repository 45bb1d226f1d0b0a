// Folding a batch delivered in image B into the accumulation image A.
#pragma once

#include <cstdint>

#include "accumulate/union_scratch.h"
#include "image/image_z.h"

namespace orvane::accumulate {

// Folds every record of B's tile table into A as a sample-weighted mean of
// the tile's colours and second moments; writes A's record for that tile
// (index, summed samples, OR-combined finished word). Allocates nothing.
void MergeTiles(image::ImageZ& imageA, const image::ImageZ& imageB);

// MergeTiles, then EvaluateTiles on A, then clears B; returns the progress.
float UnionImages(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                  std::int32_t maxSamples);

// The same bytes, with scratch memory that lets a batch whose records name
// their tiles in any order be folded in one pass as well (union_scratch.h).
float UnionImages(image::ImageZ& imageA, image::ImageZ& imageB, UnionScratch& scratch, float threshold,
                  std::int32_t minSamples, std::int32_t maxSamples);

}  // namespace orvane::accumulate
