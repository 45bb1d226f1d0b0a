#include "accumulate/union_single_pass.h"

#include <cstring>
#include <functional>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/kernel_selection.h"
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

}  // namespace

bool CanUniteInOnePass(const image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!imageA.IsAttached() || !imageB.IsAttached()) return false;
    if (imageA.tileCount != imageB.tileCount || imageA.tileCount <= 0) return false;
    // Should the two views share memory, clearing B early would change A.
    if (BlocksOverlap(imageA, imageB)) return false;
    // Clear empties the W * H pixels B's header names, clamped to the bound
    // ones; the single pass empties the bound tiles. Same only when equal.
    if (std::int64_t{imageB.header->width} * imageB.header->height != imageB.PixelCount()) return false;
    // One read of the table, a small fraction of the pixels' bytes.
    for (std::int32_t i = 0; i < imageB.tileCount; ++i)
        if (imageB.tiles[i].index != i) return false;
    return true;
}

float UniteInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                     std::int32_t maxSamples) {
    const TileKernels& kernels = ActiveTileKernels();
    // Nothing below writes A's header before the progress, so the budget read
    // now is the one EvaluateTiles would read after the merge.
    const float denominator = SampleBudget(*imageA.header, maxSamples);

    std::int32_t total = 0;
    for (std::int32_t i = 0; i < imageA.tileCount; ++i) {
        const std::int64_t first = std::int64_t{i} * kTileElements;

        // As MergeTiles does for record i, which names tile i. (The tile
        // addressed is i even should B's record have changed since it was
        // checked, which only a writer ignoring B's mutex could do.)
        const TileRecord rb = imageB.tiles[i];
        const TileRecord ra = imageA.tiles[i];
        const std::int32_t n = WrappingAdd(ra.samples, rb.samples);
        TileRecord& record = imageA.tiles[i];
        const std::int32_t finished = rb.finished | ra.finished;
        record.index = i;
        record.samples = n;
        record.finished = finished;

        // Record i now names tile i, and no later record touches either, so
        // they hold what EvaluateTiles would find after the whole merge; and
        // no later record reads B's tile i, so it can be emptied at once.
        float* colorA = imageA.color[first].data();
        float* momentA = imageA.secondMoment + first;
        float* colorB = imageB.color[first].data();
        float* momentB = imageB.secondMoment + first;
        const TileErrorConstants constants = TileErrorConstantsFor(n, threshold);
        float score;
        if (n != 0) {
            const float weightA = static_cast<float>(ra.samples) / static_cast<float>(n);
            const float weightB = static_cast<float>(rb.samples) / static_cast<float>(n);
            score = kernels.uniteTile(colorA, momentA, colorB, momentB, weightA, weightB, constants);
        } else {
            // No samples on either side: the merge leaves the pixels alone.
            score = kernels.estimateTileError(colorA, momentA, constants);
            std::memset(colorB, 0, sizeof(image::ColorElement) * kTileElements);
            std::memset(momentB, 0, sizeof(float) * kTileElements);
        }
        record.error = score;
        total = WrappingAdd(total, SettleRecord(record, score, n, finished == image::kTileFinished, minSamples,
                                                maxSamples));
        imageB.tiles[i] = TileRecord{0, 0, 0, image::kClearedError};
    }
    // Clear's last step, in its order.
    imageB.header->isEmpty = 1;
    imageB.header->progress = 0.0f;

    const float progress = static_cast<float>(total) / denominator;
    imageA.header->progress = progress;
    return progress;
}

}  // namespace orvane::accumulate
