// One tile's pixels as the kernels address them, and what an empty image's
// pixels and records hold (ImageZ::Tile and ImageZ::ClearRecordsAndHeader
// are the image's side of it).
//
// Everything that empties B — ImageZ::Clear, the union's single pass, the
// merging kernels that clear B's tile as they go and the producer preparing B
// for a batch — writes these values through these functions (or, for the
// SIMD kernels, is held bit for bit to the scalar kernel that calls them), so
// a change to what an empty image holds is made here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/block_format.h"

namespace orvane::image {

// What Clear leaves in every record. Index 0, not the record's own position:
// A's records learn their true index only when a tile of B is merged into them.
inline constexpr TileRecord kClearedRecord{0, 0, 0, kClearedError};

// The kTileElements colour elements (four floats each) and second moments of
// one tile, which lie contiguously in their regions.
struct TilePixels {
    float* color;
    float* secondMoment;
};

// Sets `elements` consecutive pixels, colours then second moments, to +0:
// the pixels of an empty image.
inline void ClearPixels(float* color, float* secondMoment, std::size_t elements) {
    std::memset(color, 0, elements * sizeof(ColorElement));
    std::memset(secondMoment, 0, elements * sizeof(float));
}

inline void ClearTilePixels(const TilePixels& tile) {
    ClearPixels(tile.color, tile.secondMoment, std::size_t{kTileElements});
}

}  // namespace orvane::image
