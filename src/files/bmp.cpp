// The 24-bit BMP encoder over a byte sink, its wrappers, and the conversion
// of an image's tiled colours into plain rows.
#include "files/bmp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "files/gamma_table.h"
#include "files/plain_file.h"
#include "image/morton.h"

namespace orvane::files {

std::uint8_t ComponentToByte(float component, float inverseGamma) {
    const float power = std::pow(component, inverseGamma);
    // std::min would hand a NaN straight through; a NaN power (negative or
    // NaN component) counts as full brightness.
    const float v = std::isnan(power) ? 1.0f : std::min(power, 1.0f);
    // 0 <= v <= 1, so the product lies in [0, 255] and truncates to a byte.
    return static_cast<std::uint8_t>(v * 255.0f);
}

namespace {

// Where element m of a tile lies within it: x from the even bits of m, y
// from the odd ones (image/morton.h).
struct InTileOffset {
    std::uint8_t x, y;
};

constexpr std::array<InTileOffset, image::kTileElements> kInTileOffsets = [] {
    std::array<InTileOffset, image::kTileElements> offsets{};
    for (unsigned m = 0; m < offsets.size(); ++m) {
        unsigned x = 0, y = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            x |= ((m >> (2 * bit)) & 1u) << bit;
            y |= ((m >> (2 * bit + 1)) & 1u) << bit;
        }
        offsets[m] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
    }
    return offsets;
}();
static_assert(kInTileOffsets[11].x == 1 && kInTileOffsets[11].y == 3);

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
                const InTileOffset at = kInTileOffsets[m];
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
    if (byteCount > std::numeric_limits<std::int32_t>::max() - kBmpHeaderBytes) return {};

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

namespace {

// One little-endian field of the headers: its width in bytes and its value.
struct HeaderField {
    std::uint8_t bytes;
    std::uint32_t value;
};

template <std::size_t N>
constexpr std::size_t TotalBytes(const std::array<HeaderField, N>& fields) {
    std::size_t total = 0;
    for (const auto& field : fields) total += field.bytes;
    return total;
}

constexpr std::array<HeaderField, 16> BmpHeaders(std::uint32_t fileSize, std::int32_t width, std::int32_t height) {
    return {{
        // file header
        {2, 0x4D42},  // bfType "BM"
        {4, fileSize},
        {2, 0},  // bfReserved1
        {2, 0},  // bfReserved2
        {4, static_cast<std::uint32_t>(kBmpHeaderBytes)},  // bfOffBits
        // bitmap header
        {4, 40},  // biSize
        {4, static_cast<std::uint32_t>(width)},
        {4, static_cast<std::uint32_t>(height)},  // positive: bottom-up
        {2, 1},   // biPlanes
        {2, 24},  // biBitCount
        {4, 0},   // biCompression BI_RGB
        {4, 0},   // biSizeImage, may be 0 for BI_RGB
        {4, static_cast<std::uint32_t>(kBmpPixelsPerMetre)},
        {4, static_cast<std::uint32_t>(kBmpPixelsPerMetre)},
        {4, 0},  // biClrUsed
        {4, 0},  // biClrImportant
    }};
}
static_assert(TotalBytes(BmpHeaders(0, 0, 0)) == kBmpHeaderBytes);

}  // namespace

namespace {

// The shape of the file for a W x H picture, once its arguments are known to
// be acceptable.
struct BmpLayout {
    std::size_t rowBytes;  // W * 3 pixel bytes per row
    std::size_t padding;   // zero bytes after each row
    std::uint32_t fileSize;
};

std::optional<BmpLayout> LayoutFor(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::size_t rowBytes = std::size_t(width) * 3;
    // Rows of a BMP start on 4-byte boundaries; zero for widths that are
    // multiples of 4, so every image of the block format is unpadded.
    const std::size_t padding = (4 - rowBytes % 4) % 4;
    const std::uint64_t fileSize = kBmpHeaderBytes + std::uint64_t(rowBytes + padding) * std::uint64_t(height);
    if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    if (pixels.size() < rowBytes * std::size_t(height)) return std::nullopt;
    return BmpLayout{rowBytes, padding, static_cast<std::uint32_t>(fileSize)};
}

bool Encode(const ByteSink& sink, const BmpLayout& layout, std::span<const std::uint8_t> pixels,
            std::int32_t width, std::int32_t height) {
    std::array<std::uint8_t, kBmpHeaderBytes> headers{};
    std::size_t at = 0;
    for (const auto& field : BmpHeaders(layout.fileSize, width, height)) {
        for (unsigned i = 0; i < field.bytes; ++i) headers[at++] = static_cast<std::uint8_t>(field.value >> (8 * i));
    }
    if (!sink.write(sink.context, headers)) return false;

    if (layout.padding == 0) return sink.write(sink.context, pixels.first(layout.rowBytes * std::size_t(height)));
    static constexpr std::array<std::uint8_t, 3> kPadding{};
    for (std::int32_t y = 0; y < height; ++y) {
        if (!sink.write(sink.context, pixels.subspan(std::size_t(y) * layout.rowBytes, layout.rowBytes))) return false;
        if (!sink.write(sink.context, std::span(kPadding).first(layout.padding))) return false;
    }
    return true;
}

}  // namespace

bool EncodeBMP(const ByteSink& sink, std::span<const std::uint8_t> pixels, std::int32_t width,
               std::int32_t height) {
    const auto layout = LayoutFor(pixels, width, height);
    return layout && Encode(sink, *layout, pixels, width, height);
}

std::vector<std::uint8_t> EncodeBMPToMemory(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height) {
    std::vector<std::uint8_t> encoded;
    const ByteSink sink{&encoded, [](void* context, std::span<const std::uint8_t> bytes) {
                            auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
                            out.insert(out.end(), bytes.begin(), bytes.end());
                            return true;
                        }};
    if (!EncodeBMP(sink, pixels, width, height)) encoded.clear();
    return encoded;
}

bool WriteBMP(const std::filesystem::path& path, std::span<const std::uint8_t> pixels, std::int32_t width,
              std::int32_t height) noexcept {
    // Refused arguments are found before the file is opened, so they leave
    // an existing file as it was.
    const auto layout = LayoutFor(pixels, width, height);
    if (!layout) return false;
    WritableFile file(path);
    if (!file.IsOpen()) return false;
    const ByteSink sink{&file, [](void* context, std::span<const std::uint8_t> bytes) {
                            return static_cast<WritableFile*>(context)->Write(std::as_bytes(bytes));
                        }};
    if (!Encode(sink, *layout, pixels, width, height)) return false;
    return file.Close();
}

bool SaveToBMP(const image::ImageZ& image, const std::filesystem::path& path, float gamma) noexcept {
    ConvertedPixels converted;
    try {
        converted = ConvertToBytes(image, gamma, ChannelOrder::bgr, RowOrder::first_row_first);
    } catch (const std::bad_alloc&) {
        // No buffer for the picture, the one thing the conversion can lack:
        // nothing is written.
        return false;
    }
    if (converted.bytes.empty()) return false;
    return WriteBMP(path, converted.bytes, converted.width, converted.height);
}

}  // namespace orvane::files
