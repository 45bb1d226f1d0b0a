// One batch as a renderer hands it to the producer library: for each tile it
// rendered, the per-pixel means and second moments of this batch's samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/block_format.h"
#include "image/morton.h"

namespace orvane::producer {

// The pixels of one 16 x 16 tile, in the block's own in-tile order: element
// InTileElement(x, y) holds pixel (x, y) of the tile, so the arrays are
// copied into B's elements tile * 256 .. tile * 256 + 255 as they are.
struct TileSamples {
    std::int32_t tile = 0;
    // Mean linear red, green, blue of the batch's samples; component 3 is
    // carried through the union untouched by anything else and left 0.
    std::array<image::ColorElement, image::kTileElements> color{};
    // Mean of the squared per-sample max(r, g, b): the brightness measure the
    // tile evaluation pairs with the largest colour mean.
    std::array<float, image::kTileElements> secondMoment{};
};

struct TileBatch {
    // Samples per pixel of every tile in the batch.
    std::int32_t samples = 0;
    std::vector<TileSamples> tiles;
};

// Element of pixel (x, y), 0 <= x, y < 16, within its tile.
constexpr std::size_t InTileElement(std::int32_t x, std::int32_t y) {
    return image::kMortonSpread[static_cast<std::size_t>(x)] |
           (std::size_t{image::kMortonSpread[static_cast<std::size_t>(y)]} << 1);
}
static_assert(InTileElement(15, 15) == 255);

}  // namespace orvane::producer
