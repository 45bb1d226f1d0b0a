// The union of a batch delivered in ascending tile order, in one pass.
//
// UnionImages merges every record of B, then evaluates every record of A,
// then clears B: three passes over images far larger than any cache. A
// producer that writes its batch as records 0 .. k-1 naming tiles in
// ascending order, and leaves records k .. N-1 as Clear made them ({index 0,
// samples 0}), lets the three be done tile after tile, while each tile is in
// cache, writing exactly the same bytes:
// - Merges into different tiles touch different pixels and records of A and
//   only read B, so they may run in any order between tiles as long as each
//   tile's own merges keep theirs. Tile t > 0 is merged by at most one
//   record; tile 0 by record 0 if it names tile 0, then by every record of
//   the tail, whose merges after the first change no pixel (the proof is at
//   MergeTiles) and only OR their finished words into A's record 0.
// - So once tile t has had its merges, it and A's record t are final. A's
//   record t is evaluated then: a delivered tile's record names tile t
//   itself, and the plan requires every other record t to name a tile no
//   later than t (or none), whose pixels are final as well.
// - B's tile t is read by no merge after tile t's: it is cleared at once.
// A batch of every tile in tile order is the case k = N without a tail.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_z.h"

namespace orvane::accumulate {

struct SinglePassPlan {
    std::int32_t deliveredRecords;  // k: records 0 .. k-1 name ascending tiles
    bool untouchedTail;             // records k .. N-1 exist, each {index 0, samples 0}
    std::int32_t tailFinishedWords; // their finished words ORed together
};

// A plan when the single pass gives the bytes of MergeTiles, EvaluateTiles
// and Clear in turn; nothing otherwise. Both images attached with the same
// number of tiles, in blocks that do not overlap; B's header describes
// exactly its bound pixels (what Clear will empty); B's records shaped as
// above; and every record of A whose tile no record of B names itself names
// no later tile. Reads both tile tables once.
std::optional<SinglePassPlan> PlanSinglePass(const image::ImageZ& imageA, const image::ImageZ& imageB);

// UnionImages along a plan that PlanSinglePass made for these images.
float UniteInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const SinglePassPlan& plan, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples);

}  // namespace orvane::accumulate
