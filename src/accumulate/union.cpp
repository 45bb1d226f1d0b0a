#include "accumulate/union.h"

#include <algorithm>

#include "accumulate/kernel_selection.h"
#include "accumulate/record_merge.h"
#include "accumulate/tile_eval.h"
#include "accumulate/union_single_pass.h"

namespace orvane::accumulate {

using image::TileRecord;

// Why a record without samples may skip the pixels of a tile it merged
// already. Such a record (rb.samples 0) naming tile t, whose A record holds s
// samples, has n = s: for s = 0 the pixels are left alone anyway. For s != 0
// the weights are exactly wA = s / s = 1 and wB = 0 / s = +-0, so each colour
// value a becomes f(a) = 1 * a + z and each second moment f'(a) = z' + 1 * a,
// with z = wB * b and z' the same for B's moment, both fixed while B is read
// only. f is idempotent, f(f(a)) = f(a), for every a and b:
// - b finite: z = +-0. A number a other than a zero stays a; a zero becomes
//   a + z, and a second time: +0 stays +0, and -0 only arises when z is -0,
//   which keeps it. A NaN a becomes quiet(a) (1 * a quietens it) plus zero,
//   itself a fixed point.
// - b infinite or NaN: z is NaN. For a number a, f(a) = z; for a NaN, the sum
//   of two NaNs is one of them by a fixed rule, so f(a) is one of quiet(a)
//   and z, and f applied to it picks the same one again.
// f' is the same with the terms swapped. The record's counts are idempotent
// too (samples stay s, finished words are ORed, index stays t). So after
// such a record, a second one naming the same tile finds A's pixels a fixed
// point, provided no record with samples touched that tile in between: its
// pixel work can be skipped without changing a bit. This is what makes the
// many untouched records of a sparse batch, all {index 0, samples 0} as Clear
// left them, cost nothing but their record.
void MergeTiles(image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!imageA.IsAttached() || !imageB.IsAttached()) return;
    const MergeTileKernel mergeTile = ActiveTileKernels().mergeTile;

    // Both images have the same dimensions in normal use. Should they not,
    // no record beyond B's table is read and no tile beyond either image's
    // pixels is addressed.
    const std::int32_t records = std::min(imageA.tileCount, imageB.tileCount);
    // The tile a record without samples merged last, as long as no record
    // with samples has merged into it since; -1 for none.
    std::int32_t settledTile = -1;
    for (std::int32_t i = 0; i < records; ++i) {
        // B's record is copied before anything is written, and MergeRecord
        // copies A's: with t == i, or with B naming a tile twice, the copies
        // keep the weights consistent. The error field stays: the evaluation
        // that follows rewrites it.
        const TileRecord rb = imageB.tiles[i];
        const std::int32_t t = rb.index;
        if (t < 0 || t >= records) continue;

        const auto weights = MergeRecord(imageA.tiles[t], t, rb.samples, rb.finished);
        const bool alreadySettled = rb.samples == 0 && t == settledTile;
        if (weights && !alreadySettled) {
            const image::TilePixels a = imageA.Tile(t), b = imageB.Tile(t);
            mergeTile(a.color, a.secondMoment, b.color, b.secondMoment, weights->a, weights->b);
        }
        if (rb.samples == 0) {
            settledTile = t;
        } else if (t == settledTile) {
            settledTile = -1;
        }
    }
}

namespace {

float UnionInThreePasses(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                         std::int32_t maxSamples) {
    MergeTiles(imageA, imageB);
    const float progress = EvaluateTiles(imageA, threshold, minSamples, maxSamples);
    imageB.Clear();
    return progress;
}

}  // namespace

float UnionImages(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                  std::int32_t maxSamples) {
    // The same bytes either way. The single pass reads and writes each
    // delivered tile once instead of three times, but empties each of the
    // others on its own, which costs more than Clear's one sweep over all of
    // B: with fewer than half the tiles delivered, the three passes are
    // faster (bench/union_bench.cpp, the ascending deliveries).
    if (const auto plan = PlanSinglePass(imageA, imageB); plan && plan->deliveredRecords >= imageA.tileCount / 2)
        return UnionInOnePass(imageA, imageB, *plan, threshold, minSamples, maxSamples);
    return UnionInThreePasses(imageA, imageB, threshold, minSamples, maxSamples);
}

float UnionImages(image::ImageZ& imageA, image::ImageZ& imageB, UnionScratch& scratch, float threshold,
                  std::int32_t minSamples, std::int32_t maxSamples) {
    // As above, by the number of tiles the batch names, now in any order.
    if (const auto index = PlanSinglePass(imageA, imageB, scratch);
        index && index->tilesNamed >= imageA.tileCount / 2)
        return UnionInOnePass(imageA, imageB, *index, threshold, minSamples, maxSamples);
    return UnionInThreePasses(imageA, imageB, threshold, minSamples, maxSamples);
}

}  // namespace orvane::accumulate
