#include "accumulate/tile_eval.h"

#include <limits>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/kernel_selection.h"

namespace orvane::accumulate {

using image::ColorElement;
using image::kTileElements;

static_assert(kKernelTileElements == kTileElements);
static_assert(sizeof(ColorElement) == 4 * sizeof(float));

TileErrorConstants TileErrorConstantsFor(std::int32_t samples, float threshold) {
    // Reciprocals, later multiplied: each is one binary32 division, as defined.
    const float n = static_cast<float>(samples);
    return TileErrorConstants{
        .n = n,
        .inverseN = 1.0f / n,
        .inverseD = 1.0f / MaxNum(n - 1.0f, 1.0f),
        .threshold = threshold,
        .inverseThreshold = 1.0f / threshold,
    };
}

float SampleBudget(const image::ImageHeader& header, std::int32_t maxSamples) {
    // Formed in 64 bits, which equals the format's int32 arithmetic for every
    // usable size.
    const std::int64_t headerTiles = std::int64_t{header.width} * header.height / kTileElements;
    return static_cast<float>(headerTiles) * static_cast<float>(maxSamples);
}

std::int32_t SettleRecord(image::TileRecord& record, float score, std::int32_t samples, bool alreadyFinished,
                          std::int32_t minSamples, std::int32_t maxSamples) {
    // A score that is not a number fails the first test.
    const bool finished =
        (score <= kFinishingScore && samples >= minSamples) || samples >= maxSamples || alreadyFinished;
    if (!finished) return samples;
    record.finished = image::kTileFinished;
    return maxSamples;
}

float EvaluateTiles(image::ImageZ& image, float threshold, std::int32_t minSamples, std::int32_t maxSamples) {
    if (!image.IsAttached()) return 0.0f;

    // The budget is read from the header as it stands.
    const float denominator = SampleBudget(*image.header, maxSamples);
    const EstimateTileErrorKernel estimateTileError = ActiveTileKernels().estimateTileError;

    std::int32_t total = 0;
    for (std::int32_t i = 0; i < image.tileCount; ++i) {
        image::TileRecord& record = image.tiles[i];
        // One read of each field: another process shares this table.
        const std::int32_t index = record.index;
        const std::int32_t samples = record.samples;
        const bool alreadyFinished = record.finished == image::kTileFinished;

        // A record naming no tile of this image has no pixels to score; it is
        // judged by its counts alone and its last score is left standing.
        float score = std::numeric_limits<float>::quiet_NaN();
        if (index >= 0 && index < image.tileCount) {
            const image::TilePixels tile = image.Tile(index);
            score = estimateTileError(tile.color, tile.secondMoment, TileErrorConstantsFor(samples, threshold));
            record.error = score;
        }
        total = WrappingAdd(total, SettleRecord(record, score, samples, alreadyFinished, minSamples, maxSamples));
    }

    const float progress = static_cast<float>(total) / denominator;
    image.header->progress = progress;
    return progress;
}

}  // namespace orvane::accumulate
