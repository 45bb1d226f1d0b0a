// 8-bit PNG files through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane::abdump {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Rows top first, each width x 3 bytes of red, green, blue.
    std::span<const std::uint8_t> rgb;
    // Records the encoding gamma (gAMA chunk) when non-zero.
    double encodingGamma = 0.0;
    // tEXt chunks: keyword, text.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Writes the file; throws ToolError naming it on failure and removes what
// was written of it.
void WritePng(const std::filesystem::path& path, const PngImage& picture);

}  // namespace orvane::abdump
