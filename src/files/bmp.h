// Export of an image as an uncompressed 24-bit Windows bitmap.
//
// Contract: pixels are 3 bytes each, blue, green, red; rows are given and
// written in the order y = 0, 1, ..., H - 1 under a positive height, so row 0
// is the bottom line of the displayed picture. Each colour component becomes
// a byte through ComponentToByte (gamma, clamp at 1, truncation), the same
// rule any other exporter of this project uses. The file is 54 bytes of
// headers followed by the rows, each padded to a multiple of 4 bytes; for the
// widths of the image format (multiples of 16) there is no padding and the
// file is W * H * 3 + 54 bytes. Functions returning bool return false on
// failure, and then nothing (or nothing more) has been written.
//
// One encoder, EncodeBMP, writes to a ByteSink; WriteBMP (a file) and
// EncodeBMPToMemory are thin wrappers over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "image/image_z.h"

namespace orvane::files {

inline constexpr float kExportGamma = 2.2f;
inline constexpr std::int32_t kBmpPixelsPerMetre = 3780;  // 96 dots per inch
inline constexpr std::int32_t kBmpHeaderBytes = 54;

// One linear colour component as an 8-bit value:
//   v = min(c ^ inverseGamma, 1.0) with the binary32 power function,
//   v = 1.0 when the power is not a number (a negative or NaN component),
//   byte = integer part of v * 255 (binary32 product, truncated).
// So 1.0 and more give 255, 0 and -0 give 0, +infinity gives 255.
std::uint8_t ComponentToByte(float component, float inverseGamma);

enum class ChannelOrder { bgr, rgb };
enum class RowOrder {
    first_row_first,  // y = 0 first, as a bottom-up BMP stores it
    last_row_first,   // y = H - 1 first, as top-down formats (PNG) store it
};

struct ConvertedPixels {
    std::int32_t width = 0;  // as the header held them at the conversion
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// W * H * 3 bytes of the image with W and H read from its header now, each
// pixel's components 0..2 through ComponentToByte(c, 1 / gamma), rows packed
// without padding. Pixels are read only from the elements the image was
// bound with: a header changed since (by another process) that would reach
// beyond them reads those pixels as black. Empty (no bytes, dimensions 0)
// when the image is not attached, the header's dimensions are not positive
// or W * H * 3 + 54 would not fit 32 bits. Throws std::bad_alloc when the
// buffer cannot be had.
ConvertedPixels ConvertToBytes(const image::ImageZ& image, float gamma, ChannelOrder channels, RowOrder rows);

// Where the encoder's bytes go: `write` is called with consecutive pieces of
// the file; it returns false to stop the encoding.
struct ByteSink {
    void* context;
    bool (*write)(void* context, std::span<const std::uint8_t> bytes);
};

// Writes headers and rows of a W x H picture whose packed BGR rows are
// `pixels` (at least W * H * 3 bytes). False, with nothing written, when W
// or H is not positive, `pixels` is too short or the file size would not fit
// 32 bits; false when the sink refuses a piece.
bool EncodeBMP(const ByteSink& sink, std::span<const std::uint8_t> pixels, std::int32_t width,
               std::int32_t height);

// The encoded picture in memory; empty on failure.
std::vector<std::uint8_t> EncodeBMPToMemory(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height);

// The encoded picture as a file, created or truncated. False when the file
// cannot be opened or written, or the arguments are refused as above (then
// the file is not opened at all).
bool WriteBMP(const std::filesystem::path& path, std::span<const std::uint8_t> pixels, std::int32_t width,
              std::int32_t height) noexcept;

// Converts the image (BGR, first row first) and writes it with WriteBMP; the
// only caller of the native interface passes kExportGamma. Never throws.
bool SaveToBMP(const image::ImageZ& image, const std::filesystem::path& path, float gamma) noexcept;

}  // namespace orvane::files
