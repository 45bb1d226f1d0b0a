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

        // Merge: as MergeTiles does for record i, which names tile i. (The
        // tile addressed is i even should B's record have changed since it
        // was checked, which only a writer ignoring B's mutex could do.)
        const TileRecord rb = imageB.tiles[i];
        const TileRecord ra = imageA.tiles[i];
        const std::int32_t n = WrappingAdd(ra.samples, rb.samples);
        if (n != 0) {
            const float weightA = static_cast<float>(ra.samples) / static_cast<float>(n);
            const float weightB = static_cast<float>(rb.samples) / static_cast<float>(n);
            kernels.mergeTile(imageA.color[first].data(), imageA.secondMoment + first, imageB.color[first].data(),
                              imageB.secondMoment + first, weightA, weightB);
        }
        TileRecord& record = imageA.tiles[i];
        const std::int32_t finished = rb.finished | ra.finished;
        record.index = i;
        record.samples = n;
        record.finished = finished;

        // Evaluate: record i now names tile i, and no later record touches
        // either, so they hold what EvaluateTiles would find after the merge.
        const float score = kernels.estimateTileError(imageA.color[first].data(), imageA.secondMoment + first,
                                                      TileErrorConstantsFor(n, threshold));
        record.error = score;
        total = WrappingAdd(total, SettleRecord(record, score, n, finished == image::kTileFinished, minSamples,
                                                maxSamples));

        // Clear: no later record reads B's tile i or record i.
        std::memset(imageB.color[first].data(), 0, sizeof(image::ColorElement) * kTileElements);
        std::memset(imageB.secondMoment + first, 0, sizeof(float) * kTileElements);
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
