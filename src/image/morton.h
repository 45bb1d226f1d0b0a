// Pixel addressing: tiles of 16 x 16 pixels stored one after another, left to
// right then row of tiles by row of tiles, each tile's 256 elements in Z
// (Morton) order with x in the even bits and y in the odd bits of the code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/block_format.h"

namespace orvane::image {

// Entry v moves bit i of v to bit 2i; a table so that an index costs a few
// loads and shifts instead of a loop over bits.
inline constexpr std::array<std::uint16_t, 256> kMortonSpread = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned spread = 0;
        for (unsigned bit = 0; bit < 8; ++bit) spread |= ((v >> bit) & 1u) << (2 * bit);
        table[v] = static_cast<std::uint16_t>(spread);
    }
    return table;
}();

// Element index of pixel (x, y) in an image `width` pixels wide. The caller
// keeps 0 <= x < width, 0 <= y < height with usable dimensions, so the
// result lies below W * H.
constexpr std::size_t MortonIndex(std::int32_t x, std::int32_t y, std::int32_t width) {
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    const std::size_t tile = std::size_t{uy / kTileEdge} * (static_cast<std::uint32_t>(width) / kTileEdge) +
                             ux / kTileEdge;
    const std::size_t code = kMortonSpread[ux % kTileEdge] | (kMortonSpread[uy % kTileEdge] << 1);
    return tile * kTileElements + code;
}

// The other way round: where element m of a tile lies within it, x from the
// even bits of m and y from the odd ones. For code that walks a tile's
// elements in storage order and needs each one's pixel.
struct InTilePosition {
    std::uint8_t x, y;
};

inline constexpr std::array<InTilePosition, kTileElements> kMortonPositions = [] {
    std::array<InTilePosition, kTileElements> positions{};
    for (unsigned m = 0; m < positions.size(); ++m) {
        unsigned x = 0, y = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            x |= ((m >> (2 * bit)) & 1u) << bit;
            y |= ((m >> (2 * bit + 1)) & 1u) << bit;
        }
        positions[m] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
    }
    return positions;
}();

static_assert(kMortonSpread[15] == 85);
static_assert(kMortonPositions[11].x == 1 && kMortonPositions[11].y == 3);
static_assert(MortonIndex(17, 3, 64) == 267);

}  // namespace orvane::image
