// The 24-bit BMP encoder over a byte sink, and its wrappers.
#include "files/bmp.h"

#include <array>
#include <limits>
#include <new>
#include <optional>

#include "files/picture_rows.h"
#include "files/plain_file.h"

namespace orvane::files {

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
// Every converted picture fits a BMP.
static_assert(kMaxPictureBytes + kBmpHeaderBytes == std::numeric_limits<std::int32_t>::max());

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
