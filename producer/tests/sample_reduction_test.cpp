// A renderer's row-ordered samples and means turned into batches: the
// means and second moments, where each pixel lands, and the refusals. Then
// a top-down picture delivered and folded, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include <orvane/producer/delivery.h>
#include <orvane/producer/sample_reduction.h>

#include "image/morton.h"
#include "java_side_stand_in.h"

namespace orvane::producer {
namespace {

using testing::JavaSideStandIn;

// Samples of a picture, held as the test's own table value(column, row, s, k)
// and written out in any layout.
struct Picture {
    // The constructor sizes the table from these four numbers, and At, Laid and the expected means
    // index by them, so they must not change once it is filled.
    std::int32_t columns, rows, samples, channels;
    std::vector<float> values;  // pixel_major, for the test's own lookups

    // A fixed seed gives the same picture on every run. The distribution's exact values may differ
    // between standard libraries, which does no harm: the expected means come from this same
    // table.
    Picture(std::int32_t c, std::int32_t r, std::int32_t s, std::int32_t k, unsigned seed)
        : columns(c), rows(r), samples(s), channels(k), values(static_cast<std::size_t>(c * r * s * k)) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(0.0f, 4.0f);
        for (float& v : values) v = value(random);
    }

    // Channels vary fastest, then samples, then columns, then rows. With 48 columns, 3 samples and
    // 4 channels, column 2, row 1, sample 1, channel 3 is ((48 + 2) * 3 + 1) * 4 + 3 = 607.
    float At(std::int32_t column, std::int32_t row, std::int32_t s, std::int32_t k) const {
        return values[static_cast<std::size_t>(((row * columns + column) * samples + s) * channels + k)];
    }

    // Only the place of the sample index changes: frame_major puts one whole picture after
    // another. In a 48 x 32 picture with 4 channels, the value At finds at 607 for column 2, row
    // 1, sample 1, channel 3 goes to ((32 + 1) * 48 + 2) * 4 + 3 = 6347. Rows are not flipped
    // here; a row is a buffer row, and the tests apply the RowOrder when they look up the element.
    std::vector<float> Laid(SampleOrder order) const {
        if (order == SampleOrder::pixel_major) return values;
        std::vector<float> out(values.size());
        for (std::int32_t s = 0; s < samples; ++s)
            for (std::int32_t row = 0; row < rows; ++row)
                for (std::int32_t column = 0; column < columns; ++column)
                    for (std::int32_t k = 0; k < channels; ++k)
                        out[static_cast<std::size_t>(((s * rows + row) * columns + column) * channels + k)] =
                            At(column, row, s, k);
        return out;
    }

    // The means as the library defines them: double sums in sample order.
    Color MeanColor(std::int32_t column, std::int32_t row) const {
        // Starting from zeros leaves the fourth channel 0 for a three-channel picture, which the
        // comparisons of whole Colors rely on.
        Color mean{};
        for (std::int32_t k = 0; k < channels; ++k) {
            double sum = 0.0;
            for (std::int32_t s = 0; s < samples; ++s) sum += At(column, row, s, k);
            // Divided in double and rounded to float once. The tests compare with exact equality,
            // so summing in float or rounding earlier could fail them in the last bit.
            mean[static_cast<std::size_t>(k)] = static_cast<float>(sum / samples);
        }
        return mean;
    }
    // The largest of the first three channels is taken per sample and squared before averaging; a
    // fourth channel has no part in it. Samples (1, 3, 2) and (2, 0, 1) give (9 + 4) / 2 = 6.5,
    // whereas squaring the largest mean, 1.5, would give 2.25.
    float MeanSquaredBrightness(std::int32_t column, std::int32_t row) const {
        double sum = 0.0;
        for (std::int32_t s = 0; s < samples; ++s) {
            // Widened to double before it is squared, so the square of a float is held without
            // rounding.
            const double b = std::max({At(column, row, s, 0), At(column, row, s, 1), At(column, row, s, 2)});
            sum += b * b;
        }
        return static_cast<float>(sum / samples);
    }
};

// The behaviour string is also the test's name suffix, so it must be unique and made of letters
// and digits. PrintTo makes GoogleTest show it instead of the struct's bytes.
struct LayoutRow {
    const char* behaviour;
    std::int32_t channels;
    SampleOrder order;
    RowOrder rows;
    friend void PrintTo(const LayoutRow& r, std::ostream* out) { *out << r.behaviour; }
};

// Holds no state; it only ties the two tests below to the same table of layouts.
class SampleLayouts : public ::testing::TestWithParam<LayoutRow> {};

// Pixel (column, buffer row) of the tile ends at the element of its place in
// the image: counted from the tile's bottom row whichever way rows run.
std::size_t ElementOf(std::int32_t column, std::int32_t bufferRow, RowOrder rows) {
    // In a top-down buffer row 0 is the tile's top row, 15 counted from the bottom, and row 15 is
    // its bottom row, 0.
    return InTileElement(column, rows == RowOrder::bottom_up ? bufferRow : kTileEdge - 1 - bufferRow);
}

TEST_P(SampleLayouts, TileReductionGivesEachPixelsMeansAtItsElement) {
    const LayoutRow& row = GetParam();
    const Picture tile(kTileEdge, kTileEdge, 5, row.channels, 7);
    const std::vector<float> buffer = tile.Laid(row.order);
    const SampleLayout layout{5, row.channels, row.order, row.rows};

    // The buffer holds this one tile's pixels and no picture size is passed, so 9 is just a label
    // that must come back unchanged.
    const auto reduced = ReduceTileSamples(9, buffer.data(), buffer.size(), layout);
    ASSERT_TRUE(reduced) << Describe(reduced.error());
    EXPECT_EQ(reduced->tile, 9);
    for (std::int32_t r = 0; r < kTileEdge; ++r)
        for (std::int32_t c = 0; c < kTileEdge; ++c) {
            const std::size_t e = ElementOf(c, r, row.rows);
            // Exact equality is meant here: MeanColor and MeanSquaredBrightness round in the same
            // steps as the reduction is required to.
            ASSERT_EQ(reduced->color[e], tile.MeanColor(c, r)) << "column " << c << " row " << r;
            ASSERT_EQ(reduced->secondMoment[e], tile.MeanSquaredBrightness(c, r)) << "column " << c << " row " << r;
        }
    // States the rule with a literal, independent of MeanColor: three-channel input leaves the
    // fourth channel 0.
    if (row.channels == 3) {
        EXPECT_EQ(reduced->color[0][3], 0.0f);
    }
}

// Compares with the picture's own pixels, so a wrong stride or tile offset shows up as another
// pixel's mean.
TEST_P(SampleLayouts, ImageReductionEqualsReducingEachTilesOwnPixels) {
    const LayoutRow& row = GetParam();
    constexpr std::int32_t width = 48, height = 32;
    const Picture picture(width, height, 3, row.channels, 11);
    const std::vector<float> buffer = picture.Laid(row.order);
    const SampleLayout layout{3, row.channels, row.order, row.rows};

    // The picture has 3 x 2 tiles, 0 to 5. A partial list out of order shows that only the
    // requested tiles are reduced and that the batch keeps the order of the request.
    const std::vector<std::int32_t> tiles = {4, 0, 5};
    const auto batch = ReduceImageSamples(buffer.data(), buffer.size(), width, height, layout, tiles);
    ASSERT_TRUE(batch) << Describe(batch.error());
    EXPECT_EQ(batch->samples, 3);
    ASSERT_EQ(batch->tiles.size(), 3u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TileSamples& tile = batch->tiles[i];
        EXPECT_EQ(tile.tile, tiles[i]);
        // For tile 4, the middle one of the upper row, the area starts at x 16 and at row 16
        // bottom-up, but at row 0 top-down.
        const TileArea area = TileAreaOf(tile.tile, width, height, row.rows);
        for (std::int32_t r = 0; r < kTileEdge; ++r)
            for (std::int32_t c = 0; c < kTileEdge; ++c) {
                // TileAreaOf accounts for the row order between tiles and ElementOf for the order
                // within one; a top-down picture needs both.
                const std::size_t e = ElementOf(c, r, row.rows);
                ASSERT_EQ(tile.color[e], picture.MeanColor(area.x + c, area.row + r)) << "tile " << tile.tile;
                ASSERT_EQ(tile.secondMoment[e], picture.MeanSquaredBrightness(area.x + c, area.row + r));
            }
    }
}

// Five of the eight combinations, chosen so that each pairing of two settings occurs: both channel
// counts with both sample orders and both row orders, and both sample orders with both row orders.
INSTANTIATE_TEST_SUITE_P(
    Rows, SampleLayouts,
    ::testing::Values(LayoutRow{"RgbaPixelMajorBottomUp", 4, SampleOrder::pixel_major, RowOrder::bottom_up},
                      LayoutRow{"RgbaPixelMajorTopDown", 4, SampleOrder::pixel_major, RowOrder::top_down},
                      LayoutRow{"RgbFrameMajorBottomUp", 3, SampleOrder::frame_major, RowOrder::bottom_up},
                      LayoutRow{"RgbaFrameMajorTopDown", 4, SampleOrder::frame_major, RowOrder::top_down},
                      LayoutRow{"RgbPixelMajorTopDown", 3, SampleOrder::pixel_major, RowOrder::top_down}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(GatherImageMeans, PutsEachPixelsMeansAtItsElement) {
    constexpr std::int32_t width = 32, height = 32;
    for (const RowOrder rows : {RowOrder::bottom_up, RowOrder::top_down}) {
        std::vector<float> color(width * height * 3), moment(width * height);
        // Each float is its own index, at most 3071 and so exact, which makes a misplaced value
        // identify where it came from.
        for (std::size_t i = 0; i < color.size(); ++i) color[i] = static_cast<float>(i);
        // Negative values cannot be mean squares, so they pass only if the moments are taken over
        // as given and not recomputed from the colours.
        for (std::size_t i = 0; i < moment.size(); ++i) moment[i] = -static_cast<float>(i);
        const ImageMeans means{color.data(), color.size(), moment.data(), moment.size(), width, height, 3, rows};

        const auto batch = GatherImageMeans(means, 6, AllTiles(width, height));
        ASSERT_TRUE(batch) << Describe(batch.error());
        EXPECT_EQ(batch->samples, 6);
        ASSERT_EQ(batch->tiles.size(), 4u);
        for (std::int32_t row = 0; row < height; ++row)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t tile = TileAt(x, row, width, height, rows);
                const std::size_t e = ElementInTileAt(x, row, height, rows);
                const auto pixel = static_cast<std::size_t>(row * width + x);
                // Indexing by tile number relies on AllTiles listing the tiles in ascending order
                // from 0.
                const TileSamples& samples = batch->tiles[static_cast<std::size_t>(tile)];
                // For x 5, row 2 the pixel is 2 * 32 + 5 = 69: colour (207, 208, 209, 0) and
                // moment -69.
                ASSERT_EQ(samples.color[e], (Color{color[pixel * 3], color[pixel * 3 + 1], color[pixel * 3 + 2], 0.0f}));
                ASSERT_EQ(samples.secondMoment[e], moment[pixel]);
            }
    }
}

// An accepted input becomes nullopt, which differs from any expected Failure, so a missing refusal
// fails its case without error() being read from a success.
template <class T>
std::optional<Failure> FailureOf(const Result<T>& result) {
    if (result) return std::nullopt;
    return result.error();
}

TEST(SampleReduction, RefusesWhatItCannotReadWholly) {
    const std::vector<float> tileBuffer(kTileElements * 2 * 4, 1.0f);
    const std::vector<float> imageBuffer(32 * 16 * 2 * 4, 1.0f);
    const std::vector<float> moment(32 * 16, 1.0f);
    struct Case {
        const char* name;
        Failure failure;
        std::optional<Failure> got;
    };
    const SampleLayout good{2, 4, SampleOrder::pixel_major, RowOrder::bottom_up};
    // The floats argument is only the claimed length; the pointer stays the same. The claims below
    // do not exceed the real buffer.
    auto tileWith = [&](SampleLayout layout, std::size_t floats) {
        return FailureOf(ReduceTileSamples(0, tileBuffer.data(), floats, layout));
    };
    auto imageWith = [&](std::int32_t width, std::int32_t height, SampleLayout layout, std::size_t floats,
                         std::vector<std::int32_t> tiles) {
        return FailureOf(ReduceImageSamples(imageBuffer.data(), floats, width, height, layout, tiles));
    };
    auto meansWith = [&](ImageMeans means, std::int32_t samples) {
        return FailureOf(GatherImageMeans(means, samples, {0}));
    };
    const ImageMeans goodMeans{imageBuffer.data(), 32 * 16 * 4, moment.data(), moment.size(), 32, 16, 4,
                               RowOrder::bottom_up};
    // The copies share the buffers of goodMeans and change one field each, here claiming 511
    // moments for 512 pixels.
    ImageMeans shortMoments = goodMeans;
    shortMoments.secondMomentFloatCount -= 1;
    ImageMeans twoChannels = goodMeans;
    twoChannels.channels = 2;
    // Apart from the cases about length, the claimed length mostly fits the stated layout, so that
    // the named fault is the only one. MeansWithTwoChannels keeps its four-channel colour count,
    // and so also requires the channel count to be reported ahead of the size.
    const Case cases[] = {
        {"TileWithNoSamples", Failure::batch_samples_not_positive, tileWith({0, 4}, 0)},
        {"TileWithTwoChannels", Failure::sample_layout_invalid, tileWith({2, 2}, kTileElements * 2 * 2)},
        {"TileBufferOneFloatShort", Failure::sample_buffer_size_wrong, tileWith(good, tileBuffer.size() - 1)},
        {"TileBufferOfThreeChannelsReadAsFour", Failure::sample_buffer_size_wrong,
         tileWith(good, kTileElements * 2 * 3)},
        {"ImageWidthNotAMultipleOf16", Failure::sample_layout_invalid, imageWith(24, 16, good, 24 * 16 * 8, {0})},
        {"ImageWithNoRows", Failure::sample_layout_invalid, imageWith(32, 0, good, 0, {})},
        {"ImageTileBeyondThePicture", Failure::batch_tile_out_of_range,
         imageWith(32, 16, good, imageBuffer.size(), {0, 2})},
        {"ImageTileNegative", Failure::batch_tile_out_of_range, imageWith(32, 16, good, imageBuffer.size(), {-1})},
        {"ImageBufferTooLong", Failure::sample_buffer_size_wrong, imageWith(16, 16, good, imageBuffer.size(), {0})},
        {"MeansWithNoSamples", Failure::batch_samples_not_positive, meansWith(goodMeans, 0)},
        {"MeansWithTwoChannels", Failure::sample_layout_invalid, meansWith(twoChannels, 1)},
        {"MeansOneMomentShort", Failure::sample_buffer_size_wrong, meansWith(shortMoments, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.failure) << c.name;
}

// A renderer whose rows run top-down reduces its picture, delivers it, and
// the Java side's union puts each of its pixels where it belongs: its row r
// is the image's y = H - 1 - r.
TEST(SampleReduction, ATopDownPictureArrivesTheRightWayUp) {
    constexpr std::int32_t width = 32, height = 48;
    // Creates the images that Attach then opens by name, so it has to come first. Being declared
    // first, it is also destroyed after the attached images.
    JavaSideStandIn java(width, height);
    ASSERT_TRUE(java.Created());
    auto images = SharedImages::Attach(java.Names());
    ASSERT_TRUE(images) << Describe(images.error());

    const Picture picture(width, height, 4, 4, 3);
    const SampleLayout layout{4, 4, SampleOrder::pixel_major, RowOrder::top_down};
    const auto batch = ReduceImageSamples(picture.values.data(), picture.values.size(), width, height, layout,
                                          AllTiles(width, height));
    ASSERT_TRUE(batch) << Describe(batch.error());
    // Delivery must come before the fold, which has to find a full buffer to return true; only
    // then does A hold the picture.
    ASSERT_TRUE(DeliverBatch(*images, *batch, {}));
    ASSERT_TRUE(java.FoldIfFull());

    const image::ImageZ& a = java.A();
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t e = image::MortonIndex(x, height - 1 - row, width);
            // A's tiles end with just this batch's 4 samples, so its means carry the full weight
            // and are expected back bit for bit.
            ASSERT_EQ(a.color[e], picture.MeanColor(x, row)) << "x " << x << " row " << row;
            ASSERT_EQ(a.secondMoment[e], picture.MeanSquaredBrightness(x, row)) << "x " << x << " row " << row;
        }
    // A tile that was missed would not show 4 samples, and one folded twice would show 8.
    for (std::int32_t t = 0; t < a.tileCount; ++t) EXPECT_EQ(a.tiles[t].samples, 4) << "tile " << t;
}

}  // namespace
}  // namespace orvane::producer
