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
// EncodeBMPToMemory are thin wrappers over it. The rows come from
// ConvertToBytes (picture_rows.h), the component rule from gamma_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "files/gamma_table.h"
#include "image/image_z.h"

namespace orvane::files {

inline constexpr std::int32_t kBmpPixelsPerMetre = 3780;  // 96 dots per inch
inline constexpr std::int32_t kBmpHeaderBytes = 54;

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

// Converts the image (BGR, first row first, ConvertToBytes) and writes it
// with WriteBMP; the native interface passes kExportGamma. Never throws.
bool SaveToBMP(const image::ImageZ& image, const std::filesystem::path& path, float gamma) noexcept;

}  // namespace orvane::files
