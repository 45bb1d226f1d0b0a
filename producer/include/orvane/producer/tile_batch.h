// One batch as a renderer hands it to the producer library: for each tile it
// rendered, the per-pixel means and second moments of this batch's samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <orvane/producer/tile_layout.h>

namespace orvane::producer {

// The pixels of one 16 x 16 tile, in the block's own in-tile order: element
// InTileElement(x, y) holds pixel (x, y) of the tile, so the arrays are
// copied into B's elements tile * 256 .. tile * 256 + 255 as they are.
struct TileSamples {
    std::int32_t tile = 0;
    // Mean linear red, green, blue of the batch's samples; component 3 is
    // carried through the union untouched by anything else and left 0.
    std::array<Color, kTileElements> color{};
    // Mean of the squared per-sample max(r, g, b): the brightness measure the
    // tile evaluation pairs with the largest colour mean.
    std::array<float, kTileElements> secondMoment{};
};

struct TileBatch {
    // Samples per pixel of every tile in the batch.
    std::int32_t samples = 0;
    std::vector<TileSamples> tiles;
};

}  // namespace orvane::producer
