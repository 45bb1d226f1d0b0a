#include "accumulate/union.h"

#include <algorithm>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/tile_eval.h"

namespace orvane::accumulate {

using image::kTileElements;
using image::TileRecord;

void MergeTiles(image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!imageA.IsAttached() || !imageB.IsAttached()) return;

    // Both images have the same dimensions in normal use. Should they not,
    // no record beyond B's table is read and no tile beyond either image's
    // pixels is addressed.
    const std::int32_t records = std::min(imageA.tileCount, imageB.tileCount);
    for (std::int32_t i = 0; i < records; ++i) {
        // Both records are copied before anything is written: with t == i, or
        // with B naming a tile twice, the copies keep the weights consistent.
        const TileRecord rb = imageB.tiles[i];
        const std::int32_t t = rb.index;
        if (t < 0 || t >= records) continue;
        const TileRecord ra = imageA.tiles[t];

        const std::int32_t n = WrappingAdd(ra.samples, rb.samples);
        // With no samples on either side the weights would be 0 / 0; the
        // tile's values are left as they are, so A never holds a NaN made here.
        if (n != 0) {
            const float weightA = static_cast<float>(ra.samples) / static_cast<float>(n);
            const float weightB = static_cast<float>(rb.samples) / static_cast<float>(n);
            const std::int64_t first = std::int64_t{t} * kTileElements;
            image::ColorElement* colorA = imageA.color + first;
            const image::ColorElement* colorB = imageB.color + first;
            float* momentA = imageA.secondMoment + first;
            const float* momentB = imageB.secondMoment + first;
            for (int p = 0; p < kTileElements; ++p) {
                for (int k = 0; k < 4; ++k) colorA[p][k] = weightA * colorA[p][k] + weightB * colorB[p][k];
                momentA[p] = weightB * momentB[p] + weightA * momentA[p];
            }
        }

        // The error field stays: the evaluation that follows rewrites it.
        TileRecord& target = imageA.tiles[t];
        target.index = rb.index;
        target.samples = n;
        target.finished = rb.finished | ra.finished;
    }
}

float UnionImages(image::ImageZ& imageA, image::ImageZ& imageB, float threshold, std::int32_t minSamples,
                  std::int32_t maxSamples) {
    MergeTiles(imageA, imageB);
    const float progress = EvaluateTiles(imageA, threshold, minSamples, maxSamples);
    imageB.Clear();
    return progress;
}

}  // namespace orvane::accumulate
