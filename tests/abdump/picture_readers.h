// Reading back what abdump wrote, through the formats' own libraries.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::abdump_test {

struct PngPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // top row first

    std::array<std::uint8_t, 3> At(std::uint32_t x, std::uint32_t row) const {
        const std::size_t at = (std::size_t{row} * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};
// Through libpng's simplified reader; as 8-bit RGB whatever the file holds.
PngPixels ReadPng(const std::filesystem::path& path);

// A PNG as it is stored, through libpng's own reader with no transformation:
// the samples, the colour chunks and the text chunks.
struct PngFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = -1;
    std::vector<std::uint16_t> samples;  // top row first, R G B, at the file's depth
    std::optional<int> srgbIntent;       // sRGB chunk
    std::optional<std::int32_t> gamma;   // gAMA chunk, in 1 / 100000
    bool hasChromaticities = false;      // cHRM chunk
    struct Text {
        std::string text;
        bool international = false;  // iTXt rather than tEXt
    };
    std::map<std::string, Text> texts;

    std::uint16_t Sample(std::uint32_t x, std::uint32_t row, int channel) const {
        return samples[(std::size_t{row} * width + x) * 3 + static_cast<std::size_t>(channel)];
    }
};
PngFile ReadPngFile(const std::filesystem::path& path);

struct ExrPixels {
    int width = 0;
    int height = 0;
    std::vector<char> channelNames;  // one letter per channel, as in the file
    std::vector<bool> channelIsHalf;
    std::vector<std::array<float, 4>> rgba;  // top row first; A is 0 when absent
};
// Through OpenEXR.
ExrPixels ReadExr(const std::filesystem::path& path);

}  // namespace orvane::abdump_test
