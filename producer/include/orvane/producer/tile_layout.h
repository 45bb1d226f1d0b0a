// Where a renderer's pixels live in the shared images: tiles of 16 x 16
// pixels, and the order of the 256 pixels inside a tile.
//
// The shared image stores its pixels tile by tile. Tile t of an image W
// pixels wide covers the pixels
//     x = (t mod (W / 16)) * 16 ... + 15,   y = (t div (W / 16)) * 16 ... + 15
// so tiles run left to right, then row of tiles by row of tiles, starting at
// the bottom-left corner: y counts upwards, and row y = 0 is the bottom row
// of the picture (the row a BMP export of the image writes first). A
// renderer whose rows run downwards gives its row r as y = H - 1 - r.
//
// Inside a tile, pixel (x, y), 0 <= x, y < 16, is element InTileElement(x, y)
// of the tile's 256 elements: the Z (Morton) code with the bits of x in the
// even and the bits of y in the odd positions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::producer {

inline constexpr std::int32_t kTileEdge = 16;
inline constexpr std::int32_t kTileElements = kTileEdge * kTileEdge;  // 256

// One pixel's colour: linear red, green, blue and a fourth component that
// the accumulation carries along (merged like the others, read by nothing).
using Color = std::array<float, 4>;

// Bit i of v moved to bit 2i, for v < 256.
constexpr std::uint32_t SpreadBits(std::uint32_t v) {
    std::uint32_t spread = 0;
    for (std::uint32_t bit = 0; bit < 8; ++bit) spread |= ((v >> bit) & 1u) << (2 * bit);
    return spread;
}

// Element of pixel (x, y), 0 <= x, y < 16, within its tile.
constexpr std::size_t InTileElement(std::int32_t x, std::int32_t y) {
    return SpreadBits(static_cast<std::uint32_t>(x)) | (SpreadBits(static_cast<std::uint32_t>(y)) << 1);
}
static_assert(InTileElement(1, 3) == 11);
static_assert(InTileElement(15, 15) == 255);

}  // namespace orvane::producer
