/*
 * Paints one coloured square per tile, optionally mixed over a grey version of the render and with
 * a legend below. The tile table counts from the bottom left while pictures store their top row
 * first, so RenderHeatmap flips the rows of tiles. The values, the scale and the underlay must all
 * belong to the same image.
 */
#include "heatmap.h"

#include "colour_encoding.h"
#include "picture.h"

namespace orvane::abdump {

namespace {

// What lies beside a map narrower than its legend.
constexpr RgbColour kSurroundColour{28, 28, 30};

}  // namespace

RgbPicture GreyPicture(const image::ImageZ& image, double exposureStops) {
    const LinearPicture picture = PictureOf(image);
    const float factor = ExposureFactor(exposureStops);
    RgbPicture grey(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height), {0, 0, 0});
    std::vector<image::ColorElement> row(static_cast<std::size_t>(picture.width));
    for (std::int32_t line = 0; line < picture.height; ++line) {
        picture.readRow(line, row);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const image::ColorElement& c = row[static_cast<std::size_t>(x)];
            // Exposure is applied to the linear colours, before the sRGB encoding. The weights add
            // up to 1, so a grey input keeps its level.
            const float luminance = 0.2126f * (c[0] * factor) + 0.7152f * (c[1] * factor) + 0.0722f * (c[2] * factor);
            const std::uint8_t value = EncodeByte(luminance, Transfer::srgb);
            grey.Set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(line), {value, value, value});
        }
    }
    return grey;
}

Heatmap RenderHeatmap(const image::ImageZ& image, const std::vector<double>& values, const HeatmapScale& scale,
                      const HeatmapLook& look) {
    const auto width = static_cast<std::uint32_t>(image.header->width);
    const auto height = static_cast<std::uint32_t>(image.header->height);
    const LegendSize legend = LegendSizeFor(width);
    Heatmap map;
    map.picture = RgbPicture(look.legend ? legend.width : width, height + (look.legend ? legend.height : 0),
                             kSurroundColour);
    // A map 256 wide above a legend 360 wide starts at column 52; without a legend this is 0.
    map.mapLeft = (map.picture.width - width) / 2;

    // Width and height must be whole multiples of kTileEdge, or the tile positions below do not
    // cover the map.
    const std::uint32_t tilesPerRow = width / image::kTileEdge;
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        // Takes one value per tile in tile order; the index is not checked.
        const RgbColour colour = ColourFor(values[static_cast<std::size_t>(t)], scale);
        const std::uint32_t x0 = static_cast<std::uint32_t>(t) % tilesPerRow * image::kTileEdge;
        // In a 64 x 64 image tile 5 has x0 = 16 and y0 = 16, so it fills picture rows 32 to 47.
        const std::uint32_t y0 = static_cast<std::uint32_t>(t) / tilesPerRow * image::kTileEdge;
        // Picture row y is the map's row H - 1 - y: the cell's top line is y0 + 15.
        const std::uint32_t topRow = height - (y0 + image::kTileEdge);
        for (std::uint32_t row = topRow; row < topRow + image::kTileEdge; ++row) {
            for (std::uint32_t x = x0; x < x0 + image::kTileEdge; ++x) {
                // The underlay has the map's own size, so it is read without the mapLeft offset
                // that the write needs.
                const RgbColour shown = look.underlay ? Mix(colour, look.underlay->At(x, row), look.opacity) : colour;
                map.picture.Set(map.mapLeft + x, row, shown);
            }
        }
    }
    if (look.legend)
        map.legendLabels = DrawLegend(map.picture, height, scale, FactsOf(values, scale), look.fonts);
    return map;
}

}  // namespace orvane::abdump
