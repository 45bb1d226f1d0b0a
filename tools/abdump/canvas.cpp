/*
 * Paints colours onto a picture of three bytes per pixel that starts as plain background. Blend
 * mixes a colour into what the pixel already holds, so drawing order matters, while Fill replaces
 * it. Both take signed coordinates and drop what falls outside.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace orvane::abdump {

RgbColour Mix(RgbColour a, RgbColour b, double alpha) {
    const auto mix = [alpha](std::uint8_t top, std::uint8_t bottom) {
        // Top 200 over bottom 100 at alpha 0.25 gives 125. Alpha must lie within 0 and 1, which
        // Blend ensures by clamping.
        return static_cast<std::uint8_t>(std::lround(bottom + (top - bottom) * alpha));
    };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

RgbPicture::RgbPicture(std::uint32_t w, std::uint32_t h, RgbColour background) : width(w), height(h) {
    rgb.resize(std::size_t{w} * h * 3);
    for (std::size_t at = 0; at < rgb.size(); at += 3) {
        rgb[at] = background.red;
        rgb[at + 1] = background.green;
        rgb[at + 2] = background.blue;
    }
}

void RgbPicture::Blend(std::int64_t x, std::int64_t row, RgbColour colour, double alpha) {
    if (x < 0 || row < 0 || x >= width || row >= height) return;
    const auto px = static_cast<std::uint32_t>(x);
    const auto py = static_cast<std::uint32_t>(row);
    Set(px, py, Mix(colour, At(px, py), std::clamp(alpha, 0.0, 1.0)));
}

void RgbPicture::Fill(std::int64_t x0, std::int64_t row0, std::int64_t w, std::int64_t h, RgbColour colour) {
    // The end comes from the unclipped start: x0 = -3 with w = 5 paints columns 0 and 1.
    const std::int64_t x1 = std::min<std::int64_t>(x0 + w, width);
    const std::int64_t row1 = std::min<std::int64_t>(row0 + h, height);
    for (std::int64_t row = std::max<std::int64_t>(row0, 0); row < row1; ++row)
        for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < x1; ++x)
            Set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row), colour);
}

}  // namespace orvane::abdump
