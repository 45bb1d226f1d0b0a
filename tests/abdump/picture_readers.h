// Reading back what abdump wrote, through the formats' own libraries.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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
// Through libpng; as 8-bit RGB whatever the file holds.
PngPixels ReadPng(const std::filesystem::path& path);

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
