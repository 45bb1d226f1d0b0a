// The plain versions of the tile kernels: the reference the SIMD versions are
// held to, and the ones every processor runs.
#include <cmath>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/tile_kernels.h"
#include "image/tile_pixels.h"

namespace orvane::accumulate {

static_assert(kKernelTileElements == image::kTileElements);

void MergeTile_scalar(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                      float weightB) {
    // Each product and sum rounded on its own, A's term first for the colours
    // and B's first for the second moment: when both terms are NaN, the
    // first one's payload is the one that survives.
    for (int p = 0; p < kKernelTileElements; ++p) {
        for (int k = 0; k < 4; ++k)
            colorA[4 * p + k] = AddFirstNaNFirst(weightA * colorA[4 * p + k], weightB * colorB[4 * p + k]);
        momentA[p] = AddFirstNaNFirst(weightB * momentB[p], weightA * momentA[p]);
    }
}

float EstimateTileError_scalar(const float* color, const float* moment, const TileErrorConstants& constants) {
    // Every step below is one binary32 operation, in this order: the scores
    // are compared bit for bit across builds, processors and faster paths.
    const float n = constants.n;
    float score = 0.0f;
    for (int p = 0; p < kKernelTileElements; ++p) {
        const float* c = color + 4 * p;
        const float m = MaxNum(c[0], MaxNum(c[1], c[2]));
        const float s = moment[p];
        const float mn = m * n;
        // Sample variance with the n - 1 correction; rounding (or a value
        // that is not a number) can take it below zero, which means zero.
        const float variance = MaxNum(constants.inverseD * (n * s - mn * mn * constants.inverseN), 0.0f);
        const float standardError = std::sqrt(variance * constants.inverseN);
        const float relativeError = standardError / MaxNum(m, kErrorFloor);
        // A relative error that is not a number fails this test and adds nothing.
        if (relativeError >= constants.threshold) score += relativeError * constants.inverseThreshold;
    }
    return score;
}

float UniteTile_scalar(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                       const TileErrorConstants& constants) {
    MergeTile_scalar(colorA, momentA, colorB, momentB, weightA, weightB);
    const float score = EstimateTileError_scalar(colorA, momentA, constants);
    image::ClearTilePixels(image::TilePixels{colorB, momentB});
    return score;
}

}  // namespace orvane::accumulate
