// PNG files through libpng: RGB at 8 or 16 bits, tagged with the transfer
// their samples are encoded with, and text chunks saying where they came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "colour_encoding.h"

namespace orvane::abdump {

// One text chunk: keyword (1 to 79 Latin-1 characters, here always ASCII)
// and text. ASCII texts go into tEXt chunks, any other (a path in UTF-8)
// into iTXt, the chunk that holds UTF-8.
using PngText = std::pair<std::string, std::string>;

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;  // 8 or 16
    // Rows top first, red, green, blue; 16-bit samples big-endian.
    std::span<const std::uint8_t> samples;
    // sRGB: an sRGB chunk, with the gAMA and cHRM chunks the PNG format
    // recommends beside it for decoders that know no sRGB chunk. gamma 2.2:
    // gAMA 0.45455 and cHRM with the sRGB primaries and white point.
    Transfer transfer = Transfer::srgb;
    std::vector<PngText> texts;
};

// Writes the file; throws ToolError naming it on failure and removes what
// was written of it.
void WritePng(const std::filesystem::path& path, const PngImage& picture);

}  // namespace orvane::abdump
