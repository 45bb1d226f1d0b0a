// An 8-bit RGB picture to draw on: the heatmap, its legend and its text.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane::abdump {

struct RgbColour {
    std::uint8_t red, green, blue;
    bool operator==(const RgbColour&) const = default;
};

// `a` over `b` with opacity `alpha` (0: b, 1: a), per 8-bit value, rounded.
RgbColour Mix(RgbColour a, RgbColour b, double alpha);

struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel

    RgbPicture() = default;
    RgbPicture(std::uint32_t w, std::uint32_t h, RgbColour background);

    RgbColour At(std::uint32_t x, std::uint32_t row) const {
        const std::size_t at = (std::size_t{row} * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    void Set(std::uint32_t x, std::uint32_t row, RgbColour colour) {
        const std::size_t at = (std::size_t{row} * width + x) * 3;
        rgb[at] = colour.red;
        rgb[at + 1] = colour.green;
        rgb[at + 2] = colour.blue;
    }
    // Covers `colour` over the pixel with the given opacity; outside the
    // picture nothing happens.
    void Blend(std::int64_t x, std::int64_t row, RgbColour colour, double alpha);
    // The rectangle, clipped to the picture.
    void Fill(std::int64_t x, std::int64_t row, std::int64_t width, std::int64_t height, RgbColour colour);
};

}  // namespace orvane::abdump
