// Where a renderer's pixels live in the shared images: tiles of 16 x 16
// pixels, and the order of the 256 pixels inside a tile.
//
// The shared image's width W and height H are multiples of 16. Its pixel
// (x, y) has x counted from the left and y counted upwards: y = 0 is the
// bottom row of the picture (the row a BMP export writes first). Tile t of
// the W / 16 tiles per row covers
//     x = 16 * (t mod (W / 16))  ...  that + 15
//     y = 16 * (t div (W / 16))  ...  that + 15
// so tile 0 is the bottom-left one, tiles run left to right, then row of
// tiles by row of tiles upwards; there are (W / 16) * (H / 16) of them.
//
// A renderer whose rows run downwards (row 0 at the top, as most renderers
// and image files have it) gives its row r as y = H - 1 - r: RowOrder says
// which of the two a buffer uses, and the functions below convert.
//
// Inside a tile, pixel (x, y) of the tile, 0 <= x, y < 16 counted from the
// tile's bottom-left pixel, is element InTileElement(x, y) of the tile's 256
// elements: the Z (Morton) code with the bits of x in the even and the bits
// of y in the odd positions. So element 0 is (0, 0), 1 is (1, 0), 2 is (0, 1),
// 3 is (1, 1), 4 is (2, 0), and pixel (x = 5, y = 2) is element 25.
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
static_assert(InTileElement(5, 2) == 25);
static_assert(InTileElement(15, 15) == 255);

// Which way a renderer's rows run.
enum class RowOrder {
    // Row 0 is the bottom row of the picture: rows are the image's own y.
    bottom_up,
    // Row 0 is the top row of the picture: row r is the image's y = H - 1 - r.
    top_down,
};

constexpr std::int32_t TilesPerRow(std::int32_t width) { return width / kTileEdge; }
constexpr std::int32_t TileCountOf(std::int32_t width, std::int32_t height) {
    return TilesPerRow(width) * (height / kTileEdge);
}

// The image's own y of a renderer's `row` in a picture `height` rows tall.
constexpr std::int32_t ImageY(std::int32_t row, std::int32_t height, RowOrder rows) {
    return rows == RowOrder::bottom_up ? row : height - 1 - row;
}

// The 16 x 16 pixels of one tile as a renderer addresses them: columns
// x .. x + 15 and its rows row .. row + 15, in the renderer's row order.
struct TileArea {
    std::int32_t x = 0;
    std::int32_t row = 0;
};

// Where tile `tile` of a width x height picture lies, 0 <= tile < TileCountOf.
constexpr TileArea TileAreaOf(std::int32_t tile, std::int32_t width, std::int32_t height,
                              RowOrder rows = RowOrder::bottom_up) {
    const std::int32_t x = (tile % TilesPerRow(width)) * kTileEdge;
    const std::int32_t y = (tile / TilesPerRow(width)) * kTileEdge;  // the tile's bottom row
    return {x, rows == RowOrder::bottom_up ? y : height - kTileEdge - y};
}

// The tile holding the renderer's pixel (x, row), and that pixel's element
// within the tile.
constexpr std::int32_t TileAt(std::int32_t x, std::int32_t row, std::int32_t width, std::int32_t height,
                              RowOrder rows = RowOrder::bottom_up) {
    return (ImageY(row, height, rows) / kTileEdge) * TilesPerRow(width) + x / kTileEdge;
}
constexpr std::size_t ElementInTileAt(std::int32_t x, std::int32_t row, std::int32_t height,
                                      RowOrder rows = RowOrder::bottom_up) {
    return InTileElement(x % kTileEdge, ImageY(row, height, rows) % kTileEdge);
}

// A 64 x 32 picture has four tiles per row: tile 5 is the second of the
// upper row, its bottom-left pixel (16, 16); a top-down renderer reaches it
// at rows 0 .. 15.
static_assert(TileAreaOf(5, 64, 32).x == 16 && TileAreaOf(5, 64, 32).row == 16);
static_assert(TileAreaOf(5, 64, 32, RowOrder::top_down).row == 0);
static_assert(TileAt(17, 3, 64, 32) == 1 && ElementInTileAt(17, 3, 32) == 11);
static_assert(TileAt(17, 28, 64, 32, RowOrder::top_down) == 1);

}  // namespace orvane::producer
