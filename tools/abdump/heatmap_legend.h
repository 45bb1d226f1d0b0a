// The band under a heatmap that says what its colours mean: a title, the
// unit and scale, the colour bar with labelled ticks, and for error scores
// a labelled mark at the finishing score. Set in a real font (FreeType) at a
// size that follows the picture's width, and never narrower than
// kLegendMinimumWidth: a map of a small picture is centred above a legend
// wider than itself rather than given a legend no one can read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "canvas.h"
#include "font.h"
#include "heatmap_scale.h"

namespace orvane::abdump {

inline constexpr std::uint32_t kLegendMinimumWidth = 360;

// What the legend tells beyond the scale itself.
struct LegendFacts {
    bool valuesAboveScale = false;  // some tile lies beyond the high end ("≥" on its label)
    bool valuesBelowScale = false;
    std::int64_t notFinite = 0;     // tiles whose value is not a finite number
    std::int64_t finished = 0;      // for the finished map
    std::int64_t open = 0;
};

LegendFacts FactsOf(const std::vector<double>& values, const HeatmapScale& scale);

// The band's size for a picture `pictureWidth` wide.
struct LegendSize {
    std::uint32_t width;   // max(pictureWidth, kLegendMinimumWidth)
    std::uint32_t height;
    int fontSize;          // pixels per em of the labels
};
LegendSize LegendSizeFor(std::uint32_t pictureWidth);

// Where each text went, for checking that every label is there, inside the
// band and clear of the others.
struct LegendLabel {
    std::string text;
    std::int64_t left, top, right, bottom;  // picture pixels, right and bottom exclusive
};

struct LegendFonts {
    std::filesystem::path regular = LegendFontFile(false);
    std::filesystem::path bold = LegendFontFile(true);
};

// Draws the legend across the whole width of `picture` from row `top`
// (LegendSizeFor(picture.width).height rows) and returns its labels.
// Throws ToolError when a font cannot be loaded.
std::vector<LegendLabel> DrawLegend(RgbPicture& picture, std::uint32_t top, const HeatmapScale& scale,
                                    const LegendFacts& facts, const LegendFonts& fonts);

}  // namespace orvane::abdump
