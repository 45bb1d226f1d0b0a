// Folds a few batches of a noisy constant-colour "render" into an
// accumulation image held in ordinary memory and prints the progress after
// each union: the library's core, without shared memory or Java.
#include <cstdio>
#include <random>

#include "accumulate/union.h"
#include "image/owned_image.h"

int main() {
    constexpr std::int32_t kWidth = 64, kHeight = 64, kSamplesPerBatch = 8;
    orvane::image::OwnedImage imageA(kWidth, kHeight), imageB(kWidth, kHeight);

    // Each tile has its own brightness; darker tiles are relatively noisier
    // and so need more batches before they finish.
    std::mt19937 rng(1);
    for (int batch = 1; batch <= 200; ++batch) {
        for (std::int32_t tile = 0; tile < imageB.tileCount; ++tile) {
            const float brightness = 0.05f + 0.9f * static_cast<float>(tile) / static_cast<float>(imageB.tileCount);
            std::normal_distribution<float> sample(brightness, 0.3f);
            for (std::int64_t p = std::int64_t{tile} * 256; p < std::int64_t{tile} * 256 + 256; ++p) {
                float sum = 0.0f, sumOfSquares = 0.0f;
                for (int s = 0; s < kSamplesPerBatch; ++s) {
                    const float value = sample(rng);
                    sum += value;
                    sumOfSquares += value * value;
                }
                const float mean = sum / kSamplesPerBatch;
                imageB.color[p] = {mean, mean, mean, 1.0f};
                imageB.secondMoment[p] = sumOfSquares / kSamplesPerBatch;
            }
            imageB.tiles[tile] = {tile, 0, kSamplesPerBatch, 0.0f};
        }
        imageB.header->isEmpty = 0;

        const float progress = orvane::accumulate::UnionImages(imageA, imageB, 0.05f, 32, 512);
        int finished = 0;
        for (std::int32_t t = 0; t < imageA.tileCount; ++t) finished += imageA.tiles[t].finished == -1;
        std::printf("batch %2d: progress %5.1f %%, %2d of %d tiles finished\n", batch, 100.0 * progress, finished,
                    imageA.tileCount);
        if (progress >= 1.0f) break;
    }
    return 0;
}
