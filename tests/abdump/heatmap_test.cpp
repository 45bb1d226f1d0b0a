// abdump heatmap: one cell per tile, laid out like the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The ends of the sample ramp, the finished map's two colours, and the ends
// of the error map's two halves: dark blue at 0, light blue at the
// finishing score, light red just above it, dark red at the top.
constexpr Rgb kRampLow{68, 1, 84};
constexpr Rgb kRampHigh{253, 231, 37};
constexpr Rgb kOpen{214, 96, 77};
constexpr Rgb kFinished{67, 147, 195};
constexpr Rgb kNotFinite{255, 0, 255};
constexpr Rgb kErrorZero{5, 48, 97};
constexpr Rgb kErrorAtFinishing{209, 229, 240};
constexpr Rgb kErrorJustAboveFinishing{253, 219, 199};
constexpr Rgb kErrorTop{103, 0, 31};

constexpr std::int32_t kWidth = 64;   // 4 tiles a row
constexpr std::int32_t kHeight = 48;  // 3 rows of tiles

// Every pixel of tile t's cell, where picture row 0 is the PNG's bottom row.
void ExpectCell(const PngPixels& map, std::int32_t tile, Rgb colour) {
    // Tiles are numbered along the row and then upwards: tile 5 is in column 1 of row 1, so its
    // cell starts at x = 16, y = 16.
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

    // Writes the dump at the time of the call, so changes to tiles must be made before it to reach
    // the tool.
    PngPixels Run(const std::vector<std::string>& options) {
        WriteDump(dump, *state);
        std::vector<std::string> arguments = {"heatmap", dump, map};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunAbdump(arguments, scratch.path());
        // An ASSERT macro cannot be used here, because it returns without a value and this
        // function returns the pixels.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadPng(map);
    }
};

TEST(AbdumpHeatmap, SampleMapHasThePicturesSizeWithTileZeroAtTheBottomLeft) {
    Fixture fixture;
    // Giving all 12 tiles a count removes the random ones, so tile 0 holds the minimum and tile
    // 11, at the top right, the maximum.
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].samples = 10;
    fixture.tiles[0].samples = 0;
    fixture.tiles[11].samples = 80;

    const PngPixels map = fixture.Run({"--show", "samples"});
    ASSERT_EQ(map.width, 64u);
    ASSERT_EQ(map.height, 48u);
    ExpectCell(map, 0, kRampLow);
    ExpectCell(map, 11, kRampHigh);
    // PNG row 20 is picture row 47 - 20 = 27, which is in tile row 1; column 20 is in tile column
    // 1. Its 10 samples lie between 0 and 80.
    EXPECT_NE(map.At(20, 20), kRampLow);  // tile 5 lies between the ends
    EXPECT_NE(map.At(20, 20), kRampHigh);
}

TEST(AbdumpHeatmap, FinishedMapShowsFinishedAndOpenTiles) {
    Fixture fixture;
    // Tiles 0, 3, 6 and 9 are finished. With four tiles a row, the pattern shifts from row to row,
    // so swapped rows would show.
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
    ExpectCell(map, 1, kErrorZero);  // clamped at the low end
    ExpectCell(map, 2, kErrorTop);   // and at the high end
    ExpectCell(map, 3, kNotFinite);
}

TEST(AbdumpHeatmap, LegendAddsABandBelowTheMapNoNarrowerThanItsMinimum) {
    Fixture fixture;
    const PngPixels map = fixture.Run({"--legend"});
    // 64 pixels could not hold a legend anyone reads: the band is wider and
    // the map centred above it.
    EXPECT_EQ(map.width, 360u);
    EXPECT_GT(map.height, 48u);
    const std::uint32_t left = (360 - 64) / 2;
    const PngPixels plain = fixture.Run({});
    for (std::uint32_t row = 0; row < 48; ++row)
        for (std::uint32_t x = 0; x < 64; ++x) ASSERT_EQ(map.At(left + x, row), plain.At(x, row)) << x << ", " << row;
    EXPECT_EQ(map.At(0, 0), (Rgb{28, 28, 30}));  // beside the map
}

TEST(AbdumpHeatmap, ErrorMapSplitsItsColoursAtTheFinishingScore) {
    Fixture fixture;
    const float scores[12] = {0.0f, 8.0f, 8.01f, 100.0f, 1.0f, 7.0f, 9.0f, 50.0f, 2.0f, 4.0f, 16.0f, 30.0f};
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].error = scores[t];

    // From 0 to 100 (the cleared score) by default.
    const PngPixels map = fixture.Run({});
    ExpectCell(map, 0, kErrorZero);
    ExpectCell(map, 1, kErrorAtFinishing);
    ExpectCell(map, 3, kErrorTop);
    // Just above 8 the hue turns: red dominates where blue did.
    const auto cell = [&map](std::int32_t tile) {
        return map.At(static_cast<std::uint32_t>(tile % 4) * 16 + 8, kHeight - 1 - (tile / 4) * 16 - 8);
    };
    const Rgb justAbove = cell(2);
    EXPECT_GT(justAbove[0], justAbove[2]);
    EXPECT_LE(std::abs(justAbove[0] - kErrorJustAboveFinishing[0]), 2);
    for (const std::int32_t tile : {4, 5, 8, 9}) EXPECT_GT(cell(tile)[2], cell(tile)[0]) << "tile " << tile;
    for (const std::int32_t tile : {6, 7, 10, 11}) EXPECT_GT(cell(tile)[0], cell(tile)[2]) << "tile " << tile;
}

// Brightness as the eye weighs it, to order the shades of one hue.
double Lightness(const Rgb& colour) { return 0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2]; }

TEST(AbdumpHeatmap, OneFireflyTileDoesNotFlattenTheOthers) {
    Fixture fixture;
    const float scores[12] = {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 7.5f, 0.0f, 0.0f, 307.0f};
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].error = scores[t];
    const PngPixels map = fixture.Run({});
    // Every score up to the finishing score has a shade of its own, lighter
    // as it grows, however far the one firefly lies above.
    double previous = -1.0;
    for (std::int32_t t = 0; t < 9; ++t) {
        const Rgb colour = map.At(static_cast<std::uint32_t>(t % 4) * 16 + 8, kHeight - 1 - (t / 4) * 16 - 8);
        EXPECT_GT(Lightness(colour), previous + 5.0) << "tile " << t << " score " << scores[t];
        previous = Lightness(colour);
    }
}

TEST(AbdumpHeatmap, SampleMapIsLogarithmicByDefaultAndLinearOnRequest) {
    Fixture fixture;
    const std::int32_t counts[12] = {32, 64, 128, 256, 512, 1024, 2048, 32, 32, 32, 32, 32};
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].samples = counts[t];
    const auto lightness = [](const PngPixels& map, std::int32_t t) {
        return Lightness(map.At(static_cast<std::uint32_t>(t % 4) * 16 + 8, kHeight - 1 - (t / 4) * 16 - 8));
    };
    // Each doubling is a step of its own on the log scale ...
    const PngPixels logarithmic = fixture.Run({"--show", "samples"});
    ExpectCell(logarithmic, 0, kRampLow);
    ExpectCell(logarithmic, 6, kRampHigh);
    for (std::int32_t t = 1; t < 7; ++t) EXPECT_GT(lightness(logarithmic, t), lightness(logarithmic, t - 1) + 5.0);
    // ... where a linear scale gives the first doubling a tenth of the
    // shades of the last: the small counts crowd at the dark end.
    const PngPixels linear = fixture.Run({"--show", "samples", "--scale", "linear"});
    EXPECT_LT(lightness(linear, 1) - lightness(linear, 0), (lightness(linear, 6) - lightness(linear, 5)) / 10.0);
}

TEST(AbdumpHeatmap, OverlayBlendsTheMapOverThePictureInGrey) {
    Fixture fixture;
    image::ImageZ& image = *fixture.state;
    for (std::int64_t p = 0; p < image.PixelCount(); ++p) image.color[p] = {0.18f, 0.18f, 0.18f, 1.0f};
    for (std::int32_t t = 0; t < 12; ++t) fixture.tiles[t].error = 0.0f;

    const PngPixels map = fixture.Run({"--overlay", "--opacity", "0.25"});
    ASSERT_EQ(map.width, 64u);
    ASSERT_EQ(map.height, 48u);
    // The grey: luminance 0.18 through the sRGB curve; then a quarter of
    // the map's colour over three quarters of it.
    const float luminance = 0.2126f * 0.18f + 0.7152f * 0.18f + 0.0722f * 0.18f;
    const double grey = std::floor((1.055 * std::pow(static_cast<double>(luminance), 1 / 2.4) - 0.055) * 255 + 0.5);
    const auto blend = [grey](int mapValue) {
        return static_cast<std::uint8_t>(std::lround(grey + (mapValue - grey) * 0.25));
    };
    ExpectCell(map, 5, Rgb{blend(kErrorZero[0]), blend(kErrorZero[1]), blend(kErrorZero[2])});
}

TEST(AbdumpHeatmap, RefusesOptionsThatContradictEachOther) {
    Fixture fixture;
    WriteDump(fixture.dump, *fixture.state);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--opacity", "0.5"}, {"--range", "-1", "5"}, {"--range", "5", "1"},
          {"--overlay", "--opacity", "2"}}) {
        std::vector<std::string> arguments = {"heatmap", fixture.dump, fixture.map};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunAbdump(arguments, fixture.scratch.path());
        EXPECT_EQ(run.exitCode, 2) << options[0] << " " << options[1];
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(AbdumpHeatmap, RefusesAnOutputThatIsNotPngNamingIt) {
    TempDir scratch;
    const auto state = RenderState(kWidth, kHeight, 2);
    const std::string dump = File(scratch, "render.dump");
    WriteDump(dump, *state);
    // A .bmp name is accepted by export, yet heatmap has to refuse it.
    const std::string output = File(scratch, "map.bmp");
    const ToolRun run = RunAbdump({"heatmap", dump, output}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(output + ": "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orvane::abdump_test
