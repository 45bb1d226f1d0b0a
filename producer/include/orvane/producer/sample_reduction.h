// Turning what a renderer has into a batch: its samples, or per-pixel means it
// accumulated itself, laid out row after row as renderers keep them, become
// the per-tile arrays in the block's own order (tile_layout.h) that
// DeliverBatch writes.
//
// From samples, every pixel gets
//   colour[k]     = the mean of the samples' channel k, k = 0 .. 3 (alpha 0
//                   when the samples carry only red, green and blue);
//   second moment = the mean of the square of each sample's largest colour
//                   channel, max(r, g, b): the brightness measure the tile
//                   evaluation pairs with the largest colour mean.
// Each sum runs in double precision over the samples in their order
// 0 .. S - 1; the mean is that sum divided by S, rounded once to float. A
// sample's largest channel is taken among its three float values as they are.
//
// A failure names what is wrong (Failure::sample_layout_invalid,
// sample_buffer_size_wrong, batch_tile_out_of_range, ...) and produces no
// batch. Values are not checked here; DeliverBatch refuses a batch that holds
// a value that is not finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <orvane/producer/export.h>
#include <orvane/producer/result.h>
#include <orvane/producer/tile_batch.h>
#include <orvane/producer/tile_layout.h>

namespace orvane::producer {

// Where sample s of the pixel in column c, row r of a buffer `columns` wide
// and `rowCount` tall begins, in floats from the buffer's start.
enum class SampleOrder {
    // The S samples of one pixel lie together, pixel after pixel:
    //   ((r * columns + c) * S + s) * channels
    pixel_major,
    // One whole frame per sample, frame after frame:
    //   ((s * rowCount + r) * columns + c) * channels
    frame_major,
};

struct SampleLayout {
    // S, the samples per pixel in the buffer; also the batch's sample count.
    std::int32_t samplesPerPixel = 1;
    // Floats per sample: 3 (red, green, blue) or 4 (and alpha).
    std::int32_t channels = 4;
    SampleOrder order = SampleOrder::pixel_major;
    // Which way the buffer's rows run (tile_layout.h).
    RowOrder rows = RowOrder::bottom_up;
};

// One tile's samples: a buffer of 16 x 16 pixels holding exactly the pixels
// of tile `tile` (TileAreaOf), columns left to right, rows in layout.rows
// order, samplesPerPixel * channels * 256 floats in all. Whether `tile`
// lies in the picture is checked when the batch is delivered.
ORVANE_PRODUCER_EXPORT Result<TileSamples> ReduceTileSamples(std::int32_t tile, const float* samples,
                                                             std::size_t floatCount, const SampleLayout& layout);

// A whole picture's samples, width x height pixels (positive multiples of
// 16), samplesPerPixel * channels * width * height floats: the batch of the
// tiles listed, in that order, with samplesPerPixel samples.
ORVANE_PRODUCER_EXPORT Result<TileBatch> ReduceImageSamples(const float* samples, std::size_t floatCount,
                                                            std::int32_t width, std::int32_t height,
                                                            const SampleLayout& layout,
                                                            const std::vector<std::int32_t>& tiles);

// Per-pixel means a renderer accumulated itself, for a picture of width x
// height pixels: `color` holds `channels` (3 or 4) floats per pixel and
// `secondMoment` one float per pixel, pixel after pixel, row after row in
// `rows` order. The batch of the tiles listed, in that order, counted as
// `samplesPerPixel` samples.
struct ImageMeans {
    const float* color = nullptr;
    std::size_t colorFloatCount = 0;
    const float* secondMoment = nullptr;
    std::size_t secondMomentFloatCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 4;
    RowOrder rows = RowOrder::bottom_up;
};
ORVANE_PRODUCER_EXPORT Result<TileBatch> GatherImageMeans(const ImageMeans& means, std::int32_t samplesPerPixel,
                                                          const std::vector<std::int32_t>& tiles);

// Every tile of a width x height picture, 0 .. TileCountOf - 1.
ORVANE_PRODUCER_EXPORT std::vector<std::int32_t> AllTiles(std::int32_t width, std::int32_t height);

}  // namespace orvane::producer
