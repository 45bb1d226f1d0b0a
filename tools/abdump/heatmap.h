// A map of the tile table: one cell of 16 x 16 pixels per tile, so the map
// has the picture's size and lies over its export the same way up (tile 0 at
// the bottom left, like picture row 0). Its colours are those of
// heatmap_scale.h; a legend (heatmap_legend.h) can go under it, and it can
// be laid over the picture itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "canvas.h"
#include "heatmap_legend.h"
#include "heatmap_scale.h"
#include "image/image_z.h"

namespace orvane::abdump {

struct HeatmapLook {
    bool legend = false;
    // W x H, rows top first: the map is laid over it with `opacity`.
    std::optional<RgbPicture> underlay;
    double opacity = 1.0;
    LegendFonts fonts;
};

struct Heatmap {
    RgbPicture picture;
    // Where the map's top-left pixel lies: right of 0 when the legend is
    // wider than the map and the map is centred above it.
    std::uint32_t mapLeft = 0;
    std::vector<LegendLabel> legendLabels;
};

Heatmap RenderHeatmap(const image::ImageZ& image, const std::vector<double>& values, const HeatmapScale& scale,
                      const HeatmapLook& look);

// The picture in grey (its luminance, Rec. 709 weights on the linear
// colours, sRGB-encoded), rows top first: a ground for an overlay on which
// the map's colours keep their meaning.
RgbPicture GreyPicture(const image::ImageZ& image, double exposureStops);

}  // namespace orvane::abdump
