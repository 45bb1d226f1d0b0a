// Tiled colours into plain rows of bytes, tile by tile where the dimensions
// allow it, with the export gamma's bytes from its table.
#include "files/picture_rows.h"

#include <algorithm>

#include "files/gamma_table.h"
#include "image/morton.h"

namespace orvane::files {

namespace {

// How a conversion writes: the buffer, the order of channels and of rows.
struct Output {
    std::uint8_t* bytes;
    std::int32_t width, height;
    std::size_t redAt, blueAt;
    RowOrder rows;

    std::uint8_t* Row(std::int32_t y) const {
        const std::int32_t row = rows == RowOrder::first_row_first ? y : height - 1 - y;
        return bytes + std::size_t(row) * std::size_t(width) * 3;
    }
};

// Pixel by pixel, row by row: for any dimensions.
template <typename ToByte>
void ConvertRowByRow(const image::ImageZ& image, const Output& output, ToByte toByte) {
    const auto boundPixels = static_cast<std::size_t>(image.PixelCount());
    for (std::int32_t y = 0; y < output.height; ++y) {
        std::uint8_t* out = output.Row(y);
        for (std::int32_t x = 0; x < output.width; ++x, out += 3) {
            const std::size_t element = image::MortonIndex(x, y, output.width);
            if (element >= boundPixels) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const image::ColorElement& color = image.color[element];
            out[output.redAt] = toByte(color[0]);
            out[1] = toByte(color[1]);
            out[output.blueAt] = toByte(color[2]);
        }
    }
}

// The same pixels, tile by tile in storage order, for dimensions that are
// multiples of the tile edge: each tile's colours are read front to back and
// its 16 rows of 48 bytes land in a band of 16 output rows small enough to
// stay in cache. (Row by row, every row reads 16 scattered elements of each
// tile of its band, and a band of a wide image does not fit in cache.) The
// bound pixels are whole tiles, so a tile is converted or black as a whole.
template <typename ToByte>
void ConvertTileByTile(const image::ImageZ& image, const Output& output, ToByte toByte) {
    const std::int32_t tilesAcross = output.width / image::kTileEdge;
    const std::int32_t tilesDown = output.height / image::kTileEdge;
    const std::int64_t boundTiles = image.tileCount;
    for (std::int32_t tileY = 0; tileY < tilesDown; ++tileY) {
        std::uint8_t* rows[image::kTileEdge];
        for (std::int32_t dy = 0; dy < image::kTileEdge; ++dy) rows[dy] = output.Row(tileY * image::kTileEdge + dy);
        for (std::int32_t tileX = 0; tileX < tilesAcross; ++tileX) {
            const std::int64_t tile = std::int64_t{tileY} * tilesAcross + tileX;
            const std::size_t column = std::size_t(tileX) * image::kTileEdge * 3;
            if (tile >= boundTiles) {
                for (std::uint8_t* row : rows) std::fill_n(row + column, image::kTileEdge * 3, std::uint8_t{0});
                continue;
            }
            const image::ColorElement* colors = image.color + tile * image::kTileElements;
            for (int m = 0; m < image::kTileElements; ++m) {
                const image::InTilePosition at = image::kMortonPositions[m];
                std::uint8_t* out = rows[at.y] + column + std::size_t(at.x) * 3;
                out[output.redAt] = toByte(colors[m][0]);
                out[1] = toByte(colors[m][1]);
                out[output.blueAt] = toByte(colors[m][2]);
            }
        }
    }
}

template <typename ToByte>
void Convert(const image::ImageZ& image, const Output& output, ToByte toByte) {
    if (output.width % image::kTileEdge == 0 && output.height % image::kTileEdge == 0) {
        ConvertTileByTile(image, output, toByte);
    } else {
        ConvertRowByRow(image, output, toByte);
    }
}

}  // namespace

ConvertedPixels ConvertToBytes(const image::ImageZ& image, float gamma, ChannelOrder channels, RowOrder rows) {
    if (!image.IsAttached()) return {};
    // The dimensions are read now, as the producer may have written them; the
    // elements are bounded by what the image was bound with.
    const std::int32_t width = image.header->width;
    const std::int32_t height = image.header->height;
    if (width <= 0 || height <= 0) return {};
    const std::int64_t byteCount = std::int64_t{width} * height * 3;
    if (byteCount > kMaxPictureBytes) return {};

    ConvertedPixels converted{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(byteCount))};
    // Where red and blue go within a triplet; green is always in the middle.
    const std::size_t redAt = channels == ChannelOrder::bgr ? 2 : 0;
    const Output output{converted.bytes.data(), width, height, redAt, 2 - redAt, rows};

    // The export gamma has a table that gives ComponentToByte's bytes without
    // a power per channel; any other gamma takes the power.
    if (gamma == kExportGamma) {
        const ExportGammaTable& table = ExportGammaTable::Get();
        Convert(image, output, [&table](float component) { return table.Byte(component); });
    } else {
        const float inverseGamma = 1.0f / gamma;
        Convert(image, output, [inverseGamma](float component) { return ComponentToByte(component, inverseGamma); });
    }
    return converted;
}

}  // namespace orvane::files
