// The union of a batch whose records name their own tiles, in one pass.
//
// UnionImages merges every record of B, then evaluates every record of A,
// then clears B: three passes over images far larger than any cache. When B's
// record i names tile i for every i, record i is the only one to touch A's
// tile i, A's record i and B's tile i, and after its merge A's record i names
// tile i. So A's tile i is final once record i is merged, A's record i may be
// evaluated at once, and B's tile i is read by no one after: merging,
// evaluating and clearing one tile after the other, while it is in cache,
// writes exactly the bytes of the three passes, in one.
#pragma once

#include <cstdint>

#include "image/image_z.h"

namespace orvane::accumulate {

// Whether UniteInOnePass gives the bytes of MergeTiles, EvaluateTiles and
// Clear in turn: both images attached, with the same number of tiles, in
// blocks that do not overlap; B's header describes exactly its bound pixels
// (what Clear will empty); and B's record i names tile i, for every i.
bool CanUniteInOnePass(const image::ImageZ& imageA, const image::ImageZ& imageB);

// UnionImages for images that CanUniteInOnePass accepts.
float UniteInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                     std::int32_t maxSamples);

}  // namespace orvane::accumulate
