// The union in one pass, tile after tile.
//
// UnionImages merges every record of B, then evaluates every record of A,
// then clears B: three passes over images far larger than any cache. Done
// tile after tile instead, while each tile is in cache, they write exactly
// the same bytes:
// - Merges into different tiles touch different pixels and records of A and
//   only read B, so they may run in any order between tiles as long as each
//   tile's own merges keep their record order.
// - So once tile t has had its merges, it and A's record t are final. A's
//   record t is evaluated then: a merged tile's record names tile t itself;
//   a record that no merge touched names some tile, and is evaluated once
//   that tile is final: at once when it is tile t or an earlier one, after
//   the pass when it is a later one.
// - B's tile t is read by no merge after tile t's: it is cleared at once.
//
// Which records of B merge into tile t is known in two ways:
// - without any memory of its own, for a producer's batch: records 0 .. k-1
//   naming tiles in ascending order, and records k .. N-1 as Clear made them
//   ({index 0, samples 0}); tile t > 0 is then merged by at most one record,
//   and tile 0 by record 0 if it names tile 0, then by every record of the
//   tail, whose merges after the first change no pixel (the proof is at
//   MergeTiles) and only OR their finished words into A's record 0;
// - for records in any order, from an index of B's records by tile, built
//   before the pass in scratch memory the caller owns (union_scratch.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "accumulate/union_scratch.h"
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
float UnionInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const SinglePassPlan& plan, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples);

// B's records by the tile they name, in record order, in the scratch memory
// it was built in. Records naming no tile of the images are left out, as
// MergeTiles passes them over.
struct RecordIndex {
    std::span<const std::int32_t> firstRecordOfTile;     // -1: no record names the tile
    std::span<const std::int32_t> nextRecordOfSameTile;  // -1: the tile's last record
    std::int32_t tilesNamed;                             // tiles named by at least one record
};

// The index, when the single pass gives the bytes of the three passes for
// records in any order: both images attached with the same number of tiles,
// no more than `scratch` has room for, in blocks that do not overlap, and
// B's header describing exactly its bound pixels. Reads B's tile table once.
std::optional<RecordIndex> PlanSinglePass(const image::ImageZ& imageA, const image::ImageZ& imageB,
                                          UnionScratch& scratch);

// UnionImages along an index that PlanSinglePass built for these images,
// with B's table as it was then.
float UnionInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const RecordIndex& index, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples);

}  // namespace orvane::accumulate
