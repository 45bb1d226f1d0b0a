// abdump heatmap: one cell per tile, laid out like the picture.
#include <gtest/gtest.h>

#include <limits>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The ends of the colour ramp, and the finished map's two colours.
constexpr Rgb kRampLow{68, 1, 84};
constexpr Rgb kRampHigh{253, 231, 37};
constexpr Rgb kOpen{178, 24, 43};
constexpr Rgb kFinished{26, 152, 80};
constexpr Rgb kNotFinite{255, 0, 255};

constexpr std::int32_t kWidth = 64;   // 4 tiles a row
constexpr std::int32_t kHeight = 48;  // 3 rows of tiles

// Every pixel of tile t's cell, where picture row 0 is the PNG's bottom row.
void ExpectCell(const PngPixels& map, std::int32_t tile, Rgb colour) {
    const std::uint32_t x0 = static_cast<std::uint32_t>(tile % 4) * 16;
    const std::uint32_t y0 = static_cast<std::uint32_t>(tile / 4) * 16;
    for (std::uint32_t y = y0; y < y0 + 16; ++y)
        for (std::uint32_t x = x0; x < x0 + 16; ++x)
            ASSERT_EQ(map.At(x, kHeight - 1 - y), colour) << "tile " << tile << " pixel " << x << ", " << y;
}

struct Fixture {
    TempDir scratch;
    std::unique_ptr<image::OwnedImage> state = RenderState(kWidth, kHeight, 21);
    image::TileRecord* tiles = state->tiles;
    std::string dump = File(scratch, "render.dump");
    std::string map = File(scratch, "map.png");

    PngPixels Run(const std::vector<std::string>& options) {
        WriteDump(dump, *state);
        std::vector<std::string> arguments = {"heatmap", dump, map};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunAbdump(arguments, scratch.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadPng(map);
    }
};

TEST(AbdumpHeatmap, SampleMapHasThePicturesSizeWithTileZeroAtTheBottomLeft) {
    Fixture fixture;
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].samples = 10;
    fixture.tiles[0].samples = 0;
    fixture.tiles[11].samples = 80;

    const PngPixels map = fixture.Run({"--show", "samples"});
    ASSERT_EQ(map.width, 64u);
    ASSERT_EQ(map.height, 48u);
    ExpectCell(map, 0, kRampLow);
    ExpectCell(map, 11, kRampHigh);
    EXPECT_NE(map.At(20, 20), kRampLow);  // tile 5 lies between the ends
    EXPECT_NE(map.At(20, 20), kRampHigh);
}

TEST(AbdumpHeatmap, FinishedMapShowsFinishedAndOpenTiles) {
    Fixture fixture;
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].finished = t % 3 == 0 ? image::kTileFinished : 0;

    const PngPixels map = fixture.Run({"--show", "finished"});
    for (std::int32_t t = 0; t < 12; ++t) ExpectCell(map, t, t % 3 == 0 ? kFinished : kOpen);
}

TEST(AbdumpHeatmap, ErrorMapUsesTheGivenRangeAndMarksScoresThatAreNotFinite) {
    Fixture fixture;
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].error = 5.0f;
    fixture.tiles[1].error = 0.5f;
    fixture.tiles[2].error = 40.0f;
    fixture.tiles[3].error = std::numeric_limits<float>::quiet_NaN();

    const PngPixels map = fixture.Run({"--range", "1", "20"});
    ExpectCell(map, 1, kRampLow);   // clamped at the low end
    ExpectCell(map, 2, kRampHigh);  // and at the high end
    ExpectCell(map, 3, kNotFinite);
}

TEST(AbdumpHeatmap, LegendAddsABandBelowTheMap) {
    Fixture fixture;
    const PngPixels map = fixture.Run({"--legend"});
    EXPECT_EQ(map.width, 64u);
    EXPECT_GT(map.height, 48u);
}

TEST(AbdumpHeatmap, RefusesAnOutputThatIsNotPngNamingIt) {
    TempDir scratch;
    const auto state = RenderState(kWidth, kHeight, 2);
    const std::string dump = File(scratch, "render.dump");
    WriteDump(dump, *state);
    const std::string output = File(scratch, "map.bmp");
    const ToolRun run = RunAbdump({"heatmap", dump, output}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(output + ": "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orvane::abdump_test
