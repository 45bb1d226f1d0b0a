/*
 * Turns a tile number into picture coordinates, draws all samples of a pixel from that pixel's own
 * stream, and stores their averages at the pixel's Morton element.
 */
#include "render/tile_renderer.h"

#include <cmath>

namespace orvane::render {

producer::TileSamples RenderTile(const Scene& scene, std::int32_t width, std::int32_t tile, std::int32_t samples,
                                 const RenderKey& key) {
    producer::TileSamples result;
    result.tile = tile;
    // A width below 16 would make this zero and the divisions below invalid. Width 48 gives 3
    // tiles per row, so tile 5 starts at (32, 16).
    const std::int32_t tilesPerRow = width / producer::kTileEdge;
    const std::int32_t originX = (tile % tilesPerRow) * producer::kTileEdge;
    const std::int32_t originY = (tile / tilesPerRow) * producer::kTileEdge;

    for (std::int32_t ly = 0; ly < producer::kTileEdge; ++ly) {
        for (std::int32_t lx = 0; lx < producer::kTileEdge; ++lx) {
            const std::int32_t x = originX + lx, y = originY + ly;
            // Created once per pixel, outside the sample loop: a stream rebuilt for each sample
            // would repeat the same value.
            SampleStream random(key.seed, key.purpose, key.batch,
                                static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width) +
                                    static_cast<std::uint64_t>(x));
            Vec3 sum;
            double sumOfSquaredBrightness = 0.0;
            for (std::int32_t s = 0; s < samples; ++s) {
                const Vec3 value = scene.SamplePixel(x, y, random);
                sum += value;
                // The same brightness the tile evaluation takes from the means.
                const double brightness = MaxComponent(value);
                sumOfSquaredBrightness += brightness * brightness;
            }
            // Both averages divide by this, so `samples` must be positive.
            const double n = static_cast<double>(samples);
            const std::size_t e = producer::InTileElement(lx, ly);
            result.color[e] = {static_cast<float>(sum.x / n), static_cast<float>(sum.y / n),
                               static_cast<float>(sum.z / n), 0.0f};
            // Brightnesses 1 and 3 give (1 + 9) / 2 = 5, against 4 for their squared mean.
            result.secondMoment[e] = static_cast<float>(sumOfSquaredBrightness / n);
        }
    }
    return result;
}

}  // namespace orvane::render
