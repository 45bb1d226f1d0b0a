// A map of the tile table: one cell of 16 x 16 pixels per tile, so the map
// has the picture's size and lies over its export the same way up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "image/image_z.h"

namespace orvane::abdump {

struct RgbColour {
    std::uint8_t red, green, blue;
    bool operator==(const RgbColour&) const = default;
};

// Colours of values that are not numbers or not finite (an error score of a
// hostile or broken tile), and of open and finished tiles.
inline constexpr RgbColour kNotFiniteColour{255, 0, 255};
inline constexpr RgbColour kOpenColour{178, 24, 43};
inline constexpr RgbColour kFinishedColour{26, 152, 80};

// Linear from `low` (dark violet) to `high` (yellow), clamped at the ends.
struct HeatmapScale {
    HeatmapQuantity quantity = HeatmapQuantity::error;
    double low = 0.0;
    double high = 1.0;
};

// The value of each tile, tile t read from record t as in an accumulation
// image: its error score, its sample count, or 1 finished / 0 open.
std::vector<double> TileValues(const image::ImageZ& image, HeatmapQuantity quantity);

// The given range, or 0 (or the smallest value, when below 0) to the largest
// finite value.
HeatmapScale ChooseScale(const std::vector<double>& values, HeatmapQuantity quantity,
                         const std::optional<std::pair<double, double>>& range);

RgbColour ColourFor(double value, const HeatmapScale& scale);

// One line saying what the colours mean.
std::string DescribeScale(const HeatmapScale& scale);

struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel

    RgbColour At(std::uint32_t x, std::uint32_t row) const {
        const std::size_t at = (std::size_t{row} * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

// The map, W x H pixels, picture row 0 at the bottom like the BMP export;
// with `legend` a band below it shows the colour ramp and its end values.
RgbPicture RenderHeatmap(const image::ImageZ& image, const std::vector<double>& values, const HeatmapScale& scale,
                         bool legend);

}  // namespace orvane::abdump
