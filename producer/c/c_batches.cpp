// Making batches from a renderer's buffers, the tile layout and Java names,
// for the C interface.
#include <orvane/producer/orvane_producer.h>

#include <orvane/producer/java_names.h>
#include <orvane/producer/sample_reduction.h>
#include <orvane/producer/tile_layout.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c/c_results.h"

using namespace orvane::producer;
using namespace orvane::producer::c_interface;

namespace {

// Tells whether the tile layout functions can be asked about this picture: positive sides, whole
// tiles, and a pixel count that fits in 32 bits. The product is formed in 64 bits so that it can
// be compared at all; 65536 x 65536 gives 4,294,967,296 and is refused, where a 32-bit product
// would overflow.
bool UsablePicture(std::int32_t width, std::int32_t height) {
    return width > 0 && height > 0 && width % kTileEdge == 0 && height % kTileEdge == 0 &&
           std::int64_t{width} * height <= INT32_MAX;
}

std::string PictureText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Translates by name rather than by cast, so the C constants and the C++ enumerators need not
// share values. For an unknown value, rows is not written and must not be read.
bool RowOrderOf(std::int32_t value, RowOrder& rows) {
    if (value == ORVANE_PRODUCER_ROWS_BOTTOM_UP) rows = RowOrder::bottom_up;
    else if (value == ORVANE_PRODUCER_ROWS_TOP_DOWN) rows = RowOrder::top_down;
    else return false;
    return true;
}

// The batch's tiles copied into the caller's flat arrays, tile after tile.
void CopyOut(const TileBatch& batch, float* colorOut, float* secondMomentOut) {
    // An empty batch touches neither output, which is why callers may pass null outputs together
    // with zero tiles.
    for (std::size_t i = 0; i < batch.tiles.size(); ++i) {
        const TileSamples& tile = batch.tiles[i];
        // Colour has four floats per element and the second moment one, so the two offsets differ.
        // Taking 256 elements per tile, tile 2 starts at float 2048 of colorOut and at float 512
        // of secondMomentOut. sizeof is the byte size of the whole fixed-size array.
        std::memcpy(colorOut + i * kTileElements * 4, tile.color.data(), sizeof tile.color);
        std::memcpy(secondMomentOut + i * kTileElements, tile.secondMoment.data(), sizeof tile.secondMoment);
    }
}

// The C layout as the C++ one; false for values no layout has.
bool LayoutOf(const orvane_producer_sample_layout& given, SampleLayout& layout) {
    // The two counts are copied as given; only an unknown sample_order or row_order makes this
    // function return false.
    layout.samplesPerPixel = given.samples_per_pixel;
    layout.channels = given.channels;
    if (given.sample_order == ORVANE_PRODUCER_PIXEL_MAJOR) layout.order = SampleOrder::pixel_major;
    else if (given.sample_order == ORVANE_PRODUCER_FRAME_MAJOR) layout.order = SampleOrder::frame_major;
    else return false;
    // On false the layout may be partly filled, so callers return before using it.
    return RowOrderOf(given.row_order, layout.rows);
}

// Takes the C struct because the C++ layout cannot hold an unknown order; the message thus shows
// the raw number the caller passed.
std::string LayoutText(const orvane_producer_sample_layout& layout) {
    return "samples_per_pixel " + std::to_string(layout.samples_per_pixel) + ", channels " +
           std::to_string(layout.channels) + ", sample_order " + std::to_string(layout.sample_order) +
           ", row_order " + std::to_string(layout.row_order);
}

// A null list is fine when the count is 0: the later tiles + tile_count then adds 0 to null, which
// C++ allows, and yields an empty list.
bool TilesUsable(const int32_t* tiles, int32_t tileCount) { return tileCount >= 0 && (tileCount == 0 || tiles != nullptr); }

}  // namespace

// Reduces a whole image's samples to per-tile colour and second moment for the listed tiles. The
// arguments are checked, the layout is translated, ReduceImageSamples does the arithmetic, and
// CopyOut flattens its batch. The output arrays come without a length, so the caller must provide,
// for each tile, kTileElements * 4 floats of colour and kTileElements of second moment.
extern "C" orvane_producer_result orvane_producer_reduce_samples(const float* samples, size_t float_count,
                                                                 int32_t width, int32_t height,
                                                                 const orvane_producer_sample_layout* layout,
                                                                 const int32_t* tiles, int32_t tile_count,
                                                                 float* color_out, float* second_moment_out) {
    constexpr const char* kFunction = "orvane_producer_reduce_samples";
    return Guarded(kFunction, [&] {
        // Has to come before *layout is read. The samples pointer is required even when no tile is
        // listed.
        if (samples == nullptr || layout == nullptr || !TilesUsable(tiles, tile_count) ||
            (tile_count > 0 && (color_out == nullptr || second_moment_out == nullptr)))
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT,
                        std::string(kFunction) + ": a pointer is null or tile_count is negative");
        SampleLayout cppLayout;
        if (!LayoutOf(*layout, cppLayout))
            return Fail(ORVANE_PRODUCER_LAYOUT_INVALID, std::string(kFunction) + ": " + LayoutText(*layout));
        const std::vector<std::int32_t> wanted(tiles, tiles + tile_count);
        auto batch = ReduceImageSamples(samples, float_count, width, height, cppLayout, wanted);
        // This form of Fail takes the library's own error instead of a result code; the text adds
        // the sizes and the layout needed to see which input did not fit.
        if (!batch)
            return Fail(kFunction, batch.error(),
                        PictureText(width, height) + ", " + LayoutText(*layout) + ", " + std::to_string(float_count) +
                            " floats");
        // Copying comes last, so on each failure returned above the caller's arrays are unchanged.
        CopyOut(*batch, color_out, second_moment_out);
        return Succeed();
    });
}

// The single-tile counterpart of orvane_producer_reduce_samples: the buffer holds one tile's
// samples, so there is no picture size or tile list. It writes kTileElements * 4 floats of colour
// and kTileElements of second moment.
extern "C" orvane_producer_result orvane_producer_reduce_tile_samples(const float* samples, size_t float_count,
                                                                      const orvane_producer_sample_layout* layout,
                                                                      float* color_out, float* second_moment_out) {
    constexpr const char* kFunction = "orvane_producer_reduce_tile_samples";
    return Guarded(kFunction, [&] {
        if (samples == nullptr || layout == nullptr || color_out == nullptr || second_moment_out == nullptr)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": a pointer is null");
        SampleLayout cppLayout;
        if (!LayoutOf(*layout, cppLayout))
            return Fail(ORVANE_PRODUCER_LAYOUT_INVALID, std::string(kFunction) + ": " + LayoutText(*layout));
        // The tile number 0 is a filler; CopyOut passes on only colour and second moment, so the
        // number never reaches the caller.
        auto tile = ReduceTileSamples(0, samples, float_count, cppLayout);
        if (!tile)
            return Fail(kFunction, tile.error(), LayoutText(*layout) + ", " + std::to_string(float_count) + " floats");
        // Wrapping the tile in a batch of one lets CopyOut serve here too, with both offsets 0.
        TileBatch batch;
        batch.tiles.push_back(std::move(*tile));
        CopyOut(batch, color_out, second_moment_out);
        return Succeed();
    });
}

// For renderers that have already averaged their samples: picks the listed tiles out of
// whole-image colour and second-moment buffers and writes them in the same flat form as
// orvane_producer_reduce_samples.
extern "C" orvane_producer_result orvane_producer_gather_means(const float* color, size_t color_float_count,
                                                               const float* second_moment,
                                                               size_t second_moment_float_count, int32_t width,
                                                               int32_t height, int32_t channels, int32_t row_order,
                                                               const int32_t* tiles, int32_t tile_count,
                                                               float* color_out, float* second_moment_out) {
    constexpr const char* kFunction = "orvane_producer_gather_means";
    return Guarded(kFunction, [&] {
        if (color == nullptr || second_moment == nullptr || !TilesUsable(tiles, tile_count) ||
            (tile_count > 0 && (color_out == nullptr || second_moment_out == nullptr)))
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT,
                        std::string(kFunction) + ": a pointer is null or tile_count is negative");
        // The struct refers to the caller's buffers rather than copying them; each buffer carries
        // its own float count because colour has a variable number of channels.
        ImageMeans means;
        means.color = color;
        means.colorFloatCount = color_float_count;
        means.secondMoment = second_moment;
        means.secondMomentFloatCount = second_moment_float_count;
        means.width = width;
        means.height = height;
        means.channels = channels;
        // Only the row order is judged here; width, height and channels go to GatherImageMeans as
        // given, and its error is reported below.
        if (!RowOrderOf(row_order, means.rows))
            return Fail(ORVANE_PRODUCER_LAYOUT_INVALID,
                        std::string(kFunction) + ": row_order " + std::to_string(row_order));
        const std::vector<std::int32_t> wanted(tiles, tiles + tile_count);
        // The sample count only labels the batch, which is not kept here.
        auto batch = GatherImageMeans(means, 1, wanted);
        if (!batch)
            return Fail(kFunction, batch.error(),
                        PictureText(width, height) + ", channels " + std::to_string(channels) + ", " +
                            std::to_string(color_float_count) + " and " + std::to_string(second_moment_float_count) +
                            " floats");
        CopyOut(*batch, color_out, second_moment_out);
        return Succeed();
    });
}

// Finds the tile holding a pixel and the pixel's element within that tile, with row counted in the
// given row order. Either result pointer may be null when the caller wants only the other value.
extern "C" orvane_producer_result orvane_producer_tile_at(int32_t x, int32_t row, int32_t width, int32_t height,
                                                          int32_t row_order, int32_t* tile, int32_t* element) {
    constexpr const char* kFunction = "orvane_producer_tile_at";
    return Guarded(kFunction, [&] {
        RowOrder rows;
        // The picture is judged before the pixel, so the bounds below are known to be positive.
        // One result code covers both a bad size and an unknown row order, and the text therefore
        // names both.
        if (!UsablePicture(width, height) || !RowOrderOf(row_order, rows))
            return Fail(ORVANE_PRODUCER_LAYOUT_INVALID, std::string(kFunction) + ": picture " + PictureText(width, height) +
                                                            ", row_order " + std::to_string(row_order));
        // Valid columns run from 0 to width - 1: in a picture 1920 wide, 1919 is accepted and 1920
        // refused.
        if (x < 0 || x >= width || row < 0 || row >= height)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": pixel (" + std::to_string(x) + ", " +
                                                              std::to_string(row) + ") outside " +
                                                              PictureText(width, height));
        if (tile != nullptr) *tile = TileAt(x, row, width, height, rows);
        if (element != nullptr) *element = static_cast<std::int32_t>(ElementInTileAt(x, row, height, rows));
        return Succeed();
    });
}

// Goes the other way from orvane_producer_tile_at: from a tile number to the tile's position in
// the picture, in the given row order. Here too, either result pointer may be null.
extern "C" orvane_producer_result orvane_producer_tile_area(int32_t tile, int32_t width, int32_t height,
                                                            int32_t row_order, int32_t* x, int32_t* row) {
    constexpr const char* kFunction = "orvane_producer_tile_area";
    return Guarded(kFunction, [&] {
        RowOrder rows;
        if (!UsablePicture(width, height) || !RowOrderOf(row_order, rows))
            return Fail(ORVANE_PRODUCER_LAYOUT_INVALID, std::string(kFunction) + ": picture " + PictureText(width, height) +
                                                            ", row_order " + std::to_string(row_order));
        // TileCountOf is reached only with a picture that passed UsablePicture. A tile number
        // equal to the count is already out of range, since numbering starts at 0.
        if (tile < 0 || tile >= TileCountOf(width, height))
            return Fail(ORVANE_PRODUCER_TILE_OUT_OF_RANGE, std::string(kFunction) + ": tile " + std::to_string(tile) +
                                                               " of " + std::to_string(TileCountOf(width, height)));
        const TileArea area = TileAreaOf(tile, width, height, rows);
        if (x != nullptr) *x = area.x;
        if (row != nullptr) *row = area.row;
        return Succeed();
    });
}

// Converts a UTF-8 name to the bytes Java uses, with a terminating zero. It can be called twice:
// first with a null out and capacity 0, which returns ORVANE_PRODUCER_BUFFER_SIZE_WRONG but fills
// in needed, then with a buffer of that size. Guessing the size from length is not enough, because
// modified UTF-8 can be longer: a character of 4 bytes in UTF-8 takes 6, so needed is 7.
extern "C" orvane_producer_result orvane_producer_java_name_from_utf8(const char* utf8, size_t length, char* out,
                                                                      size_t capacity, size_t* needed) {
    constexpr const char* kFunction = "orvane_producer_java_name_from_utf8";
    return Guarded(kFunction, [&] {
        // A null pointer is accepted only with a size of 0; the sizing call depends on that for
        // out.
        if ((utf8 == nullptr && length > 0) || (out == nullptr && capacity > 0))
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": a pointer is null");
        const auto bytes = JavaNameBytesFromUtf8(std::string_view(utf8 == nullptr ? "" : utf8, length));
        if (!bytes)
            return Fail(ORVANE_PRODUCER_NAME_NOT_UTF8,
                        std::string(kFunction) + ": the " + std::to_string(length) + " bytes are not UTF-8");
        // Set before the capacity test so that a call with too small a buffer still learns the
        // size. It is not written when the input is not UTF-8.
        if (needed != nullptr) *needed = bytes->size() + 1;
        if (capacity < bytes->size() + 1)
            return Fail(ORVANE_PRODUCER_BUFFER_SIZE_WRONG, std::string(kFunction) + ": " + std::to_string(capacity) +
                                                               " bytes given, " + std::to_string(bytes->size() + 1) +
                                                               " needed");
        // The capacity is at least 1 by now, so out cannot be null. The extra byte is the
        // terminator that c_str() supplies.
        std::memcpy(out, bytes->c_str(), bytes->size() + 1);
        return Succeed();
    });
}
