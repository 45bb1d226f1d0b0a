#include "accumulate/tile_eval.h"

#include <cmath>
#include <limits>

#include "accumulate/exact_arithmetic.h"

namespace orvane::accumulate {

using image::ColorElement;
using image::kTileElements;

float EstimateTileError(std::span<const ColorElement, kTileElements> color,
                        std::span<const float, kTileElements> secondMoment, std::int32_t samples,
                        float threshold) {
    // Every step below is one binary32 operation, in this order: the scores
    // are compared bit for bit across builds, processors and faster paths.
    const float n = static_cast<float>(samples);
    const float inverseThreshold = 1.0f / threshold;
    const float inverseN = 1.0f / n;
    const float inverseD = 1.0f / MaxNum(n - 1.0f, 1.0f);

    float score = 0.0f;
    for (int p = 0; p < kTileElements; ++p) {
        const float m = MaxNum(color[p][0], MaxNum(color[p][1], color[p][2]));
        const float s = secondMoment[p];
        const float mn = m * n;
        // Sample variance with the n - 1 correction; rounding (or a value
        // that is not a number) can take it below zero, which means zero.
        const float variance = MaxNum(inverseD * (n * s - mn * mn * inverseN), 0.0f);
        const float standardError = std::sqrt(variance * inverseN);
        const float relativeError = standardError / MaxNum(m, kErrorFloor);
        // A relative error that is not a number fails this test and adds nothing.
        if (relativeError >= threshold) score += relativeError * inverseThreshold;
    }
    return score;
}

float EstimateTileError(const image::ImageZ& image, std::int64_t firstElement, std::int32_t samples,
                        float threshold) {
    return EstimateTileError(std::span<const ColorElement, kTileElements>(image.color + firstElement, kTileElements),
                             std::span<const float, kTileElements>(image.secondMoment + firstElement, kTileElements),
                             samples, threshold);
}

float EvaluateTiles(image::ImageZ& image, float threshold, std::int32_t minSamples, std::int32_t maxSamples) {
    if (!image.IsAttached()) return 0.0f;

    // The budget is read from the header as it stands. Formed in 64 bits,
    // which equals the format's int32 arithmetic for every usable size.
    const std::int64_t headerTiles = std::int64_t{image.header->width} * image.header->height / kTileElements;
    const float denominator = static_cast<float>(headerTiles) * static_cast<float>(maxSamples);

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
            score = EstimateTileError(image, std::int64_t{index} * kTileElements, samples, threshold);
            record.error = score;
        }

        const bool finished = (score <= kFinishingScore && samples >= minSamples) || samples >= maxSamples ||
                              alreadyFinished;
        if (finished) {
            record.finished = image::kTileFinished;
            total = WrappingAdd(total, maxSamples);
        } else {
            total = WrappingAdd(total, samples);
        }
    }

    const float progress = static_cast<float>(total) / denominator;
    image.header->progress = progress;
    return progress;
}

}  // namespace orvane::accumulate
