#include "accumulate/union_single_pass.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/kernel_selection.h"
#include "accumulate/record_merge.h"
#include "accumulate/tile_eval.h"

namespace orvane::accumulate {

using image::kTileElements;
using image::TileRecord;

namespace {

bool BlocksOverlap(const image::ImageZ& a, const image::ImageZ& b) {
    // std::less gives a total order even on pointers into unrelated objects.
    const std::less<const std::byte*> before;
    return before(a.block, b.block + b.blockSize) && before(b.block, a.block + a.blockSize);
}

// One tile's pixels in both images.
struct TilePixels {
    float* colorA;
    float* momentA;
    float* colorB;
    float* momentB;

    TilePixels(image::ImageZ& a, image::ImageZ& b, std::int32_t tile) {
        const std::int64_t first = std::int64_t{tile} * kTileElements;
        colorA = a.color[first].data();
        momentA = a.secondMoment + first;
        colorB = b.color[first].data();
        momentB = b.secondMoment + first;
    }

    void ClearB() const {
        std::memset(colorB, 0, sizeof(image::ColorElement) * kTileElements);
        std::memset(momentB, 0, sizeof(float) * kTileElements);
    }
};

}  // namespace

std::optional<SinglePassPlan> PlanSinglePass(const image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!imageA.IsAttached() || !imageB.IsAttached()) return std::nullopt;
    const std::int32_t tiles = imageA.tileCount;
    if (imageB.tileCount != tiles || tiles <= 0) return std::nullopt;
    // Should the two views share memory, clearing B early would change A.
    if (BlocksOverlap(imageA, imageB)) return std::nullopt;
    // Clear empties the W * H pixels B's header names, clamped to the bound
    // ones; the single pass empties the bound tiles. Same only when equal.
    if (std::int64_t{imageB.header->width} * imageB.header->height != imageB.PixelCount()) return std::nullopt;

    // Records naming ascending tiles, then the untouched tail.
    SinglePassPlan plan{0, false, 0};
    for (std::int32_t previous = -1; plan.deliveredRecords < tiles; ++plan.deliveredRecords) {
        const std::int32_t index = imageB.tiles[plan.deliveredRecords].index;
        if (index <= previous || index >= tiles) break;
        previous = index;
    }
    for (std::int32_t j = plan.deliveredRecords; j < tiles; ++j) {
        const TileRecord& record = imageB.tiles[j];
        if (record.index != 0 || record.samples != 0) return std::nullopt;
        plan.untouchedTail = true;
        plan.tailFinishedWords |= record.finished;
    }

    // A's records of the tiles B does not deliver are evaluated at their own
    // position in the pass: the tile they name must be final by then.
    for (std::int32_t t = 0, j = 0; t < tiles; ++t) {
        if (j < plan.deliveredRecords && imageB.tiles[j].index == t) {
            ++j;
            continue;
        }
        const std::int32_t index = imageA.tiles[t].index;
        if (index > t && index < tiles) return std::nullopt;
    }
    return plan;
}

float UniteInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const SinglePassPlan& plan, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples) {
    const TileKernels& kernels = ActiveTileKernels();
    // Nothing below writes A's header before the progress, so the budget read
    // now is the one EvaluateTiles would read after the merge.
    const float denominator = SampleBudget(*imageA.header, maxSamples);
    const std::int32_t tiles = imageA.tileCount;

    std::int32_t total = 0;
    std::int32_t nextRecord = 0;  // of B's delivered records
    for (std::int32_t t = 0; t < tiles; ++t) {
        TileRecord& record = imageA.tiles[t];
        const TilePixels pixels(imageA, imageB, t);
        // The record of B naming tile t, if any. (Tile t stays the one
        // addressed even should B's table have changed since the plan, which
        // only a writer ignoring B's mutex could do.)
        const bool delivered = nextRecord < plan.deliveredRecords && imageB.tiles[nextRecord].index == t;
        float score = std::numeric_limits<float>::quiet_NaN();

        if (delivered && !(t == 0 && plan.untouchedTail)) {
            // The tile's one merge, its score and B's clearing in one kernel.
            const TileRecord rb = imageB.tiles[nextRecord++];
            const auto weights = MergeRecord(record, t, rb.samples, rb.finished);
            const TileErrorConstants constants = TileErrorConstantsFor(record.samples, threshold);
            if (weights) {
                score = kernels.uniteTile(pixels.colorA, pixels.momentA, pixels.colorB, pixels.momentB, weights->a,
                                          weights->b, constants);
            } else {
                score = kernels.estimateTileError(pixels.colorA, pixels.momentA, constants);
                pixels.ClearB();
            }
            record.error = score;
        } else if (t == 0 && plan.untouchedTail) {
            // Tile 0: record 0's merge if it names tile 0, then the tail's,
            // whose pixel work is that of its first record alone.
            if (delivered) {
                const TileRecord rb = imageB.tiles[nextRecord++];
                if (const auto w = MergeRecord(record, 0, rb.samples, rb.finished))
                    kernels.mergeTile(pixels.colorA, pixels.momentA, pixels.colorB, pixels.momentB, w->a, w->b);
            }
            if (const auto w = MergeRecord(record, 0, 0, plan.tailFinishedWords))
                kernels.mergeTile(pixels.colorA, pixels.momentA, pixels.colorB, pixels.momentB, w->a, w->b);
            score = kernels.estimateTileError(pixels.colorA, pixels.momentA,
                                              TileErrorConstantsFor(record.samples, threshold));
            record.error = score;
            pixels.ClearB();
        } else {
            // No merge: the record is evaluated as it stands, through the
            // tile it names, which the plan keeps at or before this one.
            const std::int32_t index = record.index;
            if (index >= 0 && index < tiles) {
                const TilePixels named(imageA, imageB, index);
                score = kernels.estimateTileError(named.colorA, named.momentA,
                                                  TileErrorConstantsFor(record.samples, threshold));
                record.error = score;
            }
            pixels.ClearB();
        }
        total = WrappingAdd(total, SettleRecord(record, score, record.samples,
                                                record.finished == image::kTileFinished, minSamples, maxSamples));
    }

    // The rest of Clear, in its order.
    std::fill_n(imageB.tiles, tiles, TileRecord{0, 0, 0, image::kClearedError});
    imageB.header->isEmpty = 1;
    imageB.header->progress = 0.0f;

    const float progress = static_cast<float>(total) / denominator;
    imageA.header->progress = progress;
    return progress;
}

}  // namespace orvane::accumulate
