// The heatmap legend at the smallest picture the format allows (16 x 16)
// and at a large one: every label there, inside the band, clear of the
// others, and actually drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "heatmap.h"
#include "heatmap_legend.h"
#include "image/owned_image.h"

namespace orvane::abdump {
namespace {

// Has to equal the background the legend is drawn on. With any other value every blank label box
// would count as drawn, and the ink check below would prove nothing.
constexpr RgbColour kBand{28, 28, 30};

struct LegendCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    HeatmapQuantity quantity;
    // Compared as whole strings, not as parts. Labels drawn beyond these are allowed.
    std::vector<std::string> labels;  // texts that must be among those drawn
};
void PrintTo(const LegendCase& row, std::ostream* out) { *out << row.name; }

class HeatmapLegend : public ::testing::TestWithParam<LegendCase> {};

// Takes the path from tile values to scale to rendered map, then checks the label boxes the
// renderer reports against the pixels it drew.
TEST_P(HeatmapLegend, ShowsEveryLabelReadablyInsideTheBand) {
    const LegendCase& row = GetParam();
    image::OwnedImage image(row.width, row.height);
    // Samples run through 32, 64 and so on to 32 << 6 = 2048, and errors through 0, 40, 80, 120
    // and 160. A 16 x 16 picture has only tile 0, so there the values are just 32 and 0.
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        image.tiles[t].samples = 32 << (t % 7);
        image.tiles[t].error = static_cast<float>(t % 5) * 40.0f;
    }
    const std::vector<double> values = TileValues(image, row.quantity);
    // Neither a range nor a kind of scale is given, so the labels expected below depend on the
    // defaults ChooseScale picks for each quantity.
    const HeatmapScale scale = ChooseScale(values, row.quantity, std::nullopt, std::nullopt);
    HeatmapLook look;
    look.legend = true;
    const Heatmap map = RenderHeatmap(image, values, scale, look);

    const LegendSize size = LegendSizeFor(static_cast<std::uint32_t>(row.width));
    ASSERT_EQ(map.picture.width, std::max<std::uint32_t>(row.width, kLegendMinimumWidth));
    ASSERT_EQ(map.picture.height, static_cast<std::uint32_t>(row.height) + size.height);
    EXPECT_GE(size.fontSize, 11);

    std::vector<std::string> texts;
    for (const LegendLabel& label : map.legendLabels) {
        texts.push_back(label.text);
        // Boxes are half-open: left and top belong to the label, right and bottom do not. So right
        // may equal the picture's width, and top may equal row.height, the first row of the band.
        EXPECT_GE(label.left, 0) << label.text;
        EXPECT_LE(label.right, map.picture.width) << label.text;
        EXPECT_GE(label.top, row.height) << label.text;
        EXPECT_LE(label.bottom, map.picture.height) << label.text;
        EXPECT_GE(label.bottom - label.top, 11) << label.text;
        // Drawn: some pixel of its box is not the band's colour.
        bool inked = false;
        // Stops at the first pixel that differs. An empty box has no such pixel and fails as well.
        for (std::int64_t y = label.top; y < label.bottom && !inked; ++y)
            for (std::int64_t x = label.left; x < label.right && !inked; ++x)
                inked = !(map.picture.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == kBand);
        EXPECT_TRUE(inked) << label.text;
        // Labels are told apart by address, so two with the same text are still compared with each
        // other.
        for (const LegendLabel& other : map.legendLabels) {
            if (&other == &label) continue;
            // Strict comparisons let boxes touch: one ending at x = 40 and another starting at 40
            // do not overlap.
            const bool overlap = label.left < other.right && other.left < label.right && label.top < other.bottom &&
                                 other.top < label.bottom;
            EXPECT_FALSE(overlap) << label.text << " covers " << other.text;
        }
    }
    for (const std::string& expected : row.labels)
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
            << "no label \"" << expected << "\" among " << ::testing::PrintToString(texts);
    // Besides title and unit, at least three numbered ticks.
    if (row.quantity != HeatmapQuantity::finished) {
        // Title, unit and three ticks make five. The finished map is left out because it shows two
        // counts instead of ticks.
        EXPECT_GE(texts.size(), 5u);
    }
}

// The smallest pictures hold a single value, yet their scale must still have two ends: 16 and 32
// for samples, 0 and 100 for error. The wide picture has 120 * 4 = 480 tiles, so all the values
// occur; its largest error, 160, needs a scale reaching beyond 100, hence the label 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeatmapLegend,
    ::testing::Values(
        LegendCase{"ErrorAtTheSmallestPicture", 16, 16, HeatmapQuantity::error,
                   {"Tile error score", "\u03a3 r/T over the pixels with r \u2265 T \u00b7 linear to 8, log above",
                    "finishing score 8", "0", "100"}},
        LegendCase{"SamplesAtTheSmallestPicture", 16, 16, HeatmapQuantity::samples,
                   {"Samples per pixel", "accumulated in each tile \u00b7 log scale", "16", "32"}},
        LegendCase{"FinishedAtTheSmallestPicture", 16, 16, HeatmapQuantity::finished,
                   {"Finished tiles", "open: 1", "finished: 0"}},
        LegendCase{"ErrorAtAWidePicture", 1920, 64, HeatmapQuantity::error,
                   {"Tile error score", "finishing score 8", "0", "1", "10", "100", "200"}},
        LegendCase{"SamplesAtAWidePicture", 1920, 64, HeatmapQuantity::samples,
                   {"32", "100", "1000", "2048"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Four tiles in one row against a range of 1 to 20: 0.5 lies below it, 5 inside, 40 above, and the
// last is not a number.
TEST(HeatmapLegendFacts, MarkClampedEndsAndValuesThatAreNotFinite) {
    image::OwnedImage image(64, 16);
    const float scores[4] = {0.5f, 5.0f, 40.0f, std::numeric_limits<float>::quiet_NaN()};
    for (std::int32_t t = 0; t < 4; ++t) image.tiles[t].error = scores[t];
    const std::vector<double> values = TileValues(image, HeatmapQuantity::error);
    const HeatmapScale scale =
        ChooseScale(values, HeatmapQuantity::error, std::make_pair(1.0, 20.0), ScaleKind::logarithmic);
    HeatmapLook look;
    look.legend = true;
    const Heatmap map = RenderHeatmap(image, values, scale, look);
    std::vector<std::string> texts;
    for (const LegendLabel& label : map.legendLabels) texts.push_back(label.text);
    // An end that hides clamped values carries a sign: 0.5 turns the low label into "at most 1",
    // and 40 the high one into "at least 20". The NaN is counted apart from the scale.
    for (const char* expected : {"\u2264 1", "\u2265 20", "not finite: 1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
            << expected << " among " << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace orvane::abdump
