// Rendering one tile's share of a batch: `samples` samples per pixel, reduced
// to the per-pixel means and second moments the shared image carries.
#pragma once

#include <cstdint>

#include <orvane/producer/tile_batch.h>

#include "render/random.h"
#include "render/scene.h"

namespace orvane::render {

struct RenderKey {
    std::uint64_t seed = 0;
    StreamPurpose purpose = StreamPurpose::progressive;
    std::uint64_t batch = 0;
};

// Pixel (x, y) of the tile draws from the stream keyed by `key` and its
// pixel number y * width + x, so the result depends on nothing but the
// arguments.
producer::TileSamples RenderTile(const Scene& scene, std::int32_t width, std::int32_t tile, std::int32_t samples,
                                 const RenderKey& key);

}  // namespace orvane::render
