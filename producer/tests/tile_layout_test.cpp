// Which pixels a tile holds, for renderers counting rows up or down, held to
// the block's own addressing.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include <orvane/producer/tile_layout.h>

#include "image/morton.h"

namespace orvane::producer {
namespace {

// The tile, the picture size and the row order are the input; x and row are the expected area
// start. The rows below are filled by position, so the order of the fields matters.
struct AreaRow {
    const char* behaviour;
    std::int32_t tile, width, height;
    RowOrder rows;
    std::int32_t x, row;
    friend void PrintTo(const AreaRow& r, std::ostream* out) { *out << r.behaviour; }
};

class TileAreas : public ::testing::TestWithParam<AreaRow> {};

// The area's row is its lowest buffer row in either order. A 64 x 48 picture has 4 x 3 tiles, so
// tile 11 is column 3 of tile row 2: x 48, and row 32 bottom-up or 48 - 16 - 32 = 0 top-down.
TEST_P(TileAreas, LieWhereTheTileIndexSays) {
    const AreaRow& r = GetParam();
    const TileArea area = TileAreaOf(r.tile, r.width, r.height, r.rows);
    EXPECT_EQ(area.x, r.x);
    EXPECT_EQ(area.row, r.row);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TileAreas,
    ::testing::Values(AreaRow{"TileZeroIsTheBottomLeftOne", 0, 64, 48, RowOrder::bottom_up, 0, 0},
                      AreaRow{"TileZeroIsAtTheBottomOfATopDownPicture", 0, 64, 48, RowOrder::top_down, 0, 32},
                      AreaRow{"TilesRunLeftToRight", 3, 64, 48, RowOrder::bottom_up, 48, 0},
                      AreaRow{"TheNextRowOfTilesLiesAbove", 4, 64, 48, RowOrder::bottom_up, 0, 16},
                      AreaRow{"TheLastTileIsTheTopRightOne", 11, 64, 48, RowOrder::bottom_up, 48, 32},
                      AreaRow{"TheLastTileIsTheFirstRowsOfATopDownPicture", 11, 64, 48, RowOrder::top_down, 48, 0},
                      AreaRow{"OneTilePicture", 0, 16, 16, RowOrder::top_down, 0, 0}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

// Every pixel of a picture, addressed in either row order, is the element
// the library's own MortonIndex gives the same pixel of the image, and the
// tile area holds exactly the pixels TileAt assigns to it.
TEST(TileLayout, AgreesWithTheBlocksAddressingForEveryPixelInBothRowOrders) {
    // Width and height differ, so that swapping them anywhere gives wrong results.
    constexpr std::int32_t width = 64, height = 48;
    for (const RowOrder rows : {RowOrder::bottom_up, RowOrder::top_down}) {
        std::set<std::size_t> elements;
        for (std::int32_t row = 0; row < height; ++row) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t tile = TileAt(x, row, width, height, rows);
                // Each tile owns 256 consecutive elements: x 16, row 0 of a bottom-up picture is
                // the first pixel of tile 1, element 256.
                const std::size_t element =
                    static_cast<std::size_t>(tile) * kTileElements + ElementInTileAt(x, row, height, rows);
                // MortonIndex knows nothing of row orders; its y counts up from the bottom.
                const std::int32_t y = rows == RowOrder::bottom_up ? row : height - 1 - row;
                ASSERT_EQ(element, image::MortonIndex(x, y, width)) << "x " << x << " row " << row;
                elements.insert(element);

                // Checked as half-open ranges, so a pixel on the border of two tiles can belong to
                // only one.
                const TileArea area = TileAreaOf(tile, width, height, rows);
                ASSERT_GE(x, area.x);
                ASSERT_LT(x, area.x + kTileEdge);
                ASSERT_GE(row, area.row);
                ASSERT_LT(row, area.row + kTileEdge);
            }
        }
        // 3072 distinct elements of which the largest is 3071 must be exactly 0 to 3071, so no two
        // pixels share an element and none is left out.
        EXPECT_EQ(elements.size(), static_cast<std::size_t>(width * height));
        EXPECT_EQ(*elements.rbegin(), static_cast<std::size_t>(width * height - 1));
    }
}

// 640 / 16 = 40 tiles across and 480 / 16 = 30 up give 1200; a 16 x 16 picture is the one-tile
// case.
TEST(TileLayout, CountsTilesPerRowAndInAll) {
    EXPECT_EQ(TilesPerRow(640), 40);
    EXPECT_EQ(TileCountOf(640, 480), 1'200);
    EXPECT_EQ(TileCountOf(16, 16), 1);
}

}  // namespace
}  // namespace orvane::producer
