/*
 * Turns a renderer's float buffers into tile batches holding, per pixel, a mean colour and a mean
 * squared brightness. Raw samples are averaged by ReduceArea, for one tile or for a list of tiles
 * cut from a whole picture; images that are averaged already are only rearranged by
 * GatherImageMeans. Both routes store pixels in in-tile element order with y counted from the
 * bottom, whichever way the buffer's rows run. Layout, picture, tile numbers and buffer size are
 * checked before the first float is read, so a failure never leaves a partial batch.
 */
#include <orvane/producer/sample_reduction.h>

#include <algorithm>
#include <optional>

namespace orvane::producer {

namespace {

// Dimensions a shared image can have, so that every tile named below lies
// inside the buffer: positive multiples of the tile edge whose pixel count
// fits the 32-bit tile arithmetic.
bool UsablePicture(std::int32_t width, std::int32_t height) {
    // Widening width first makes the product 64-bit: 65536 x 32768 gives 2147483648 and is
    // refused, where a 32-bit product would overflow.
    return width > 0 && height > 0 && width % kTileEdge == 0 && height % kTileEdge == 0 &&
           std::int64_t{width} * height <= INT32_MAX;
}

bool UsableChannels(std::int32_t channels) { return channels == 3 || channels == 4; }

// A buffer of `columns` x `rowCount` pixels of S samples of `channels` floats,
// as described in the header, and the tile of it being reduced.
struct SampleBuffer {
    const float* data;
    std::size_t columns, rowCount, samples, channels;
    SampleOrder order;

    const float* Sample(std::size_t column, std::size_t row, std::size_t s) const {
        // Pixel-major keeps all samples of a pixel together; frame-major stores one whole picture
        // per sample. With 32 columns, 16 rows, 4 samples and 3 channels, sample 1 of column 2,
        // row 1 starts at float 411 in the first order and at 1638 in the second.
        const std::size_t index = order == SampleOrder::pixel_major
                                      ? ((row * columns + column) * samples + s) * channels
                                      : ((s * rowCount + row) * columns + column) * channels;
        return data + index;
    }
};

// Reduces the 16 x 16 pixels whose first column is `x` and first buffer row
// `firstRow`; `rows` says which way the buffer's rows run.
TileSamples ReduceArea(const SampleBuffer& buffer, std::int32_t tile, std::size_t x, std::size_t firstRow,
                       RowOrder rows) {
    TileSamples result;
    result.tile = tile;
    // CheckLayout has already refused a sample count below 1, so the divisions by this are sound.
    const double count = static_cast<double>(buffer.samples);
    for (std::int32_t localRow = 0; localRow < kTileEdge; ++localRow) {
        // Tile rows counted upwards from the tile's bottom row.
        const std::int32_t localY = rows == RowOrder::bottom_up ? localRow : kTileEdge - 1 - localRow;
        for (std::int32_t localX = 0; localX < kTileEdge; ++localX) {
            // Sums are kept in double so that adding many float samples loses little precision.
            // With three channels the last slot is never added to and stays 0.
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            double sumOfSquaredBrightness = 0.0;
            for (std::size_t s = 0; s < buffer.samples; ++s) {
                const float* sample = buffer.Sample(x + static_cast<std::size_t>(localX),
                                                    firstRow + static_cast<std::size_t>(localRow), s);
                for (std::size_t k = 0; k < buffer.channels; ++k) sum[k] += sample[k];
                // Takes the largest of the first three channels; a fourth one never counts.
                // Squaring happens per sample, before averaging: brightnesses 1 and 3 give a
                // second moment of 5, not the 4 that squaring their mean would give.
                const double brightness = std::max(sample[0], std::max(sample[1], sample[2]));
                sumOfSquaredBrightness += brightness * brightness;
            }
            const std::size_t e = InTileElement(localX, localY);
            // Runs over all four components, not just the buffer's channels, so a three-channel
            // buffer writes 0 into component 3.
            for (std::size_t k = 0; k < 4; ++k) result.color[e][k] = static_cast<float>(sum[k] / count);
            result.secondMoment[e] = static_cast<float>(sumOfSquaredBrightness / count);
        }
    }
    return result;
}

std::optional<Failure> CheckLayout(const SampleLayout& layout) {
    if (layout.samplesPerPixel <= 0) return Failure::batch_samples_not_positive;
    if (!UsableChannels(layout.channels)) return Failure::sample_layout_invalid;
    // An enum can hold a value outside its enumerators. Without these tests the two-way choices
    // further on would read an unknown order as frame-major and unknown rows as top-down.
    if (layout.order != SampleOrder::pixel_major && layout.order != SampleOrder::frame_major)
        return Failure::sample_layout_invalid;
    if (layout.rows != RowOrder::bottom_up && layout.rows != RowOrder::top_down) return Failure::sample_layout_invalid;
    return std::nullopt;
}

// Needs dimensions that passed UsablePicture. An empty list passes and leads to an empty batch; a
// repeated tile passes too and appears twice in it.
std::optional<Failure> CheckTiles(const std::vector<std::int32_t>& tiles, std::int32_t width, std::int32_t height) {
    const std::int32_t tileCount = TileCountOf(width, height);
    for (const std::int32_t tile : tiles)
        if (tile < 0 || tile >= tileCount) return Failure::batch_tile_out_of_range;
    return std::nullopt;
}

// floats = pixels * samples * channels, or nothing when that overflows.
std::optional<std::size_t> FloatsFor(std::size_t pixels, std::size_t samples, std::size_t channels) {
    const std::size_t limit = static_cast<std::size_t>(-1);
    // The order matters: the first test proves that samples * channels fits, and only then does
    // the second divide by it. Callers pass at least 1 sample and 3 or 4 channels, so neither
    // divisor is zero.
    if (samples > limit / channels || pixels > limit / (samples * channels)) return std::nullopt;
    return pixels * samples * channels;
}

}  // namespace

// The buffer holds just this tile, so 4 samples of 3 channels need exactly 256 * 4 * 3 = 3072
// floats. The tile number is only copied into the result; with no picture size given, its range is
// not checked here.
Result<TileSamples> ReduceTileSamples(std::int32_t tile, const float* samples, std::size_t floatCount,
                                      const SampleLayout& layout) {
    if (const auto failure = CheckLayout(layout)) return *failure;
    const auto expected = FloatsFor(kTileElements, static_cast<std::size_t>(layout.samplesPerPixel),
                                    static_cast<std::size_t>(layout.channels));
    if (samples == nullptr || !expected || floatCount != *expected) return Failure::sample_buffer_size_wrong;
    const SampleBuffer buffer{samples,
                              kTileEdge,
                              kTileEdge,
                              static_cast<std::size_t>(layout.samplesPerPixel),
                              static_cast<std::size_t>(layout.channels),
                              layout.order};
    return ReduceArea(buffer, tile, 0, 0, layout.rows);
}

Result<TileBatch> ReduceImageSamples(const float* samples, std::size_t floatCount, std::int32_t width,
                                     std::int32_t height, const SampleLayout& layout,
                                     const std::vector<std::int32_t>& tiles) {
    if (const auto failure = CheckLayout(layout)) return *failure;
    // Must come before CheckTiles and the casts to size_t, which rely on positive dimensions.
    if (!UsablePicture(width, height)) return Failure::sample_layout_invalid;
    if (const auto failure = CheckTiles(tiles, width, height)) return *failure;
    // The buffer has to cover the whole picture even when only a few tiles are asked for.
    const auto expected =
        FloatsFor(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                  static_cast<std::size_t>(layout.samplesPerPixel), static_cast<std::size_t>(layout.channels));
    if (samples == nullptr || !expected || floatCount != *expected) return Failure::sample_buffer_size_wrong;

    const SampleBuffer buffer{samples,
                              static_cast<std::size_t>(width),
                              static_cast<std::size_t>(height),
                              static_cast<std::size_t>(layout.samplesPerPixel),
                              static_cast<std::size_t>(layout.channels),
                              layout.order};
    TileBatch batch;
    batch.samples = layout.samplesPerPixel;
    batch.tiles.reserve(tiles.size());
    for (const std::int32_t tile : tiles) {
        // ReduceArea counts upwards from area.row in buffer order and flips rows only inside the
        // tile, so the area has to be looked up with the same row order.
        const TileArea area = TileAreaOf(tile, width, height, layout.rows);
        batch.tiles.push_back(ReduceArea(buffer, tile, static_cast<std::size_t>(area.x),
                                         static_cast<std::size_t>(area.row), layout.rows));
    }
    return batch;
}

// The buffers do not reveal how many samples went into the means, so the caller states it and it
// is recorded in the batch without rescaling anything.
Result<TileBatch> GatherImageMeans(const ImageMeans& means, std::int32_t samplesPerPixel,
                                   const std::vector<std::int32_t>& tiles) {
    if (samplesPerPixel <= 0) return Failure::batch_samples_not_positive;
    if (!UsablePicture(means.width, means.height) || !UsableChannels(means.channels) ||
        (means.rows != RowOrder::bottom_up && means.rows != RowOrder::top_down))
        return Failure::sample_layout_invalid;
    if (const auto failure = CheckTiles(tiles, means.width, means.height)) return *failure;
    const std::size_t width = static_cast<std::size_t>(means.width);
    const std::size_t pixels = width * static_cast<std::size_t>(means.height);
    const std::size_t channels = static_cast<std::size_t>(means.channels);
    if (means.color == nullptr || means.secondMoment == nullptr || means.colorFloatCount != pixels * channels ||
        means.secondMomentFloatCount != pixels)
        return Failure::sample_buffer_size_wrong;

    TileBatch batch;
    batch.samples = samplesPerPixel;
    batch.tiles.reserve(tiles.size());
    for (const std::int32_t tile : tiles) {
        TileSamples& out = batch.tiles.emplace_back();
        out.tile = tile;
        const TileArea area = TileAreaOf(tile, means.width, means.height, means.rows);
        for (std::int32_t localRow = 0; localRow < kTileEdge; ++localRow) {
            // In a top-down image local row 0 is the tile's top row and maps to y 15; row 15 maps
            // to y 0.
            const std::int32_t localY = means.rows == RowOrder::bottom_up ? localRow : kTileEdge - 1 - localRow;
            const std::size_t row = static_cast<std::size_t>(area.row + localRow);
            for (std::int32_t localX = 0; localX < kTileEdge; ++localX) {
                const std::size_t pixel = row * width + static_cast<std::size_t>(area.x + localX);
                const std::size_t e = InTileElement(localX, localY);
                // With three channels component 3 is not assigned here and keeps its initial
                // value.
                for (std::size_t k = 0; k < channels; ++k) out.color[e][k] = means.color[pixel * channels + k];
                out.secondMoment[e] = means.secondMoment[pixel];
            }
        }
    }
    return batch;
}

std::vector<std::int32_t> AllTiles(std::int32_t width, std::int32_t height) {
    // A negative count is raised to 0 first, because the cast to size_t would turn it into an
    // enormous length.
    std::vector<std::int32_t> tiles(static_cast<std::size_t>(std::max(TileCountOf(width, height), 0)));
    for (std::size_t t = 0; t < tiles.size(); ++t) tiles[t] = static_cast<std::int32_t>(t);
    return tiles;
}

}  // namespace orvane::producer
