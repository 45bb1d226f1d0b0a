/*
 * Paints one flat square per tile, coloured by a number taken from the tile's record, with an
 * optional legend band underneath. The values are extracted first, a scale is chosen from them or
 * from a given range, and rendering then maps each value through ColourFor. The legend draws its
 * bar with the same ramp and state colours as the cells, so the two agree as long as they share
 * one scale. Drawing goes through Canvas, which clips to a picture buffer that must already have
 * its final size.
 */
#include "heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "accumulate/tile_eval.h"
#include "legend_font.h"
#include "picture.h"

namespace orvane::abdump {

namespace {

// A perceptually even ramp, dark to light, so that both a dark and a light
// picture still show through.
constexpr std::array<RgbColour, 5> kRamp = {{
    {68, 1, 84},
    {59, 82, 139},
    {33, 145, 140},
    {94, 201, 98},
    {253, 231, 37},
}};

constexpr RgbColour kBandColour{32, 32, 32};
constexpr RgbColour kTextColour{255, 255, 255};

// Blends linearly between neighbouring stops. Position 0.6 becomes 2.4, so stop 2 and t 0.4, which
// gives {57, 167, 123}. The position must not be NaN, which clamp lets through; ColourFor sorts
// out values that are not finite beforehand.
RgbColour RampAt(double position) {
    position = std::clamp(position, 0.0, 1.0) * static_cast<double>(kRamp.size() - 1);
    // Capped at the last but one stop so that stop + 1 exists: position 1.0 becomes stop 3 with t
    // 1, not stop 4.
    const auto stop = std::min(static_cast<std::size_t>(position), kRamp.size() - 2);
    const double t = position - static_cast<double>(stop);
    const auto mix = [t](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    const RgbColour& from = kRamp[stop];
    const RgbColour& to = kRamp[stop + 1];
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

std::string FormatValue(double value) {
    char text[32];
    // Four significant digits keep labels short: 123456 becomes 1.235e+05. Even with a sign and a
    // three-digit exponent the text fits the buffer.
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

const char* QuantityName(HeatmapQuantity quantity) {
    switch (quantity) {
        case HeatmapQuantity::error: return "error score";
        case HeatmapQuantity::samples: return "samples per pixel";
        case HeatmapQuantity::finished: return "finished state";
    }
    return "";
}

// Holds a reference, so the picture must outlive the canvas and its rgb vector must be sized
// before the first Fill.
class Canvas {
public:
    explicit Canvas(RgbPicture& picture) : picture_(picture) {}

    // Covers x0 up to but not including x0 + width, and rows likewise. Parts outside the picture
    // are cut off here; the 64-bit signed coordinates let a rectangle start at a negative position
    // without wrapping round.
    void Fill(std::int64_t x0, std::int64_t row0, std::int64_t width, std::int64_t height, RgbColour colour) {
        const std::int64_t x1 = std::min<std::int64_t>(x0 + width, picture_.width);
        const std::int64_t row1 = std::min<std::int64_t>(row0 + height, picture_.height);
        for (std::int64_t row = std::max<std::int64_t>(row0, 0); row < row1; ++row)
            for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < x1; ++x) Set(x, row, colour);
    }

    // Text in the legend font, each font pixel `scale` pixels wide; nothing
    // is drawn for a character the font lacks.
    void Text(std::int64_t x, std::int64_t row, const std::string& text, int scale, RgbColour colour) {
        for (const char c : text) {
            if (const auto glyph = GlyphFor(c)) {
                for (int gy = 0; gy < kGlyphHeight; ++gy)
                    for (int gx = 0; gx < kGlyphWidth; ++gx)
                        if (((*glyph)[static_cast<std::size_t>(gy)] >> (kGlyphWidth - 1 - gx)) & 1)
                            Fill(x + gx * scale, row + gy * scale, scale, scale, colour);
            }
            // One blank column follows each character, and a character without a glyph still takes
            // its space, so TextWidth holds for any text.
            x += (kGlyphWidth + 1) * scale;
        }
    }

private:
    // Does no bounds check of its own: it relies on Fill having clipped x and row.
    void Set(std::int64_t x, std::int64_t row, RgbColour colour) {
        const std::size_t at = (static_cast<std::size_t>(row) * picture_.width + static_cast<std::size_t>(x)) * 3;
        picture_.rgb[at] = colour.red;
        picture_.rgb[at + 1] = colour.green;
        picture_.rgb[at + 2] = colour.blue;
    }

    RgbPicture& picture_;
};

// The gap after the last character is not counted, so a right-aligned label ends flush with the
// bar. An empty text would give a negative width, but both legend labels always have characters.
std::int64_t TextWidth(const std::string& text, int scale) {
    return static_cast<std::int64_t>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

// The legend band: margins of 2 units, a bar of 6, text of 7 font pixels.
int LegendUnit(std::uint32_t width) { return std::max(1, static_cast<int>(width / 320)); }
// 19 units in all: a picture 640 wide has unit 2 and a band of 38 rows, and one below 640 has unit
// 1 and 19 rows.
std::uint32_t LegendHeight(std::uint32_t width) {
    return static_cast<std::uint32_t>(LegendUnit(width) * (2 + 6 + 2 + 7 + 2));
}

// `top` is the first row of the band, which is the map's height. The background is filled first
// because everything else is painted over it.
void DrawLegend(Canvas& canvas, std::uint32_t width, std::uint32_t top, const HeatmapScale& scale) {
    const int unit = LegendUnit(width);
    const std::int64_t margin = 2 * unit;
    const std::int64_t barTop = top + margin;
    const std::int64_t barHeight = 6 * unit;
    const std::int64_t barWidth = std::int64_t{width} - 2 * margin;
    const std::int64_t textTop = barTop + barHeight + margin;
    canvas.Fill(0, top, width, LegendHeight(width), kBandColour);
    if (barWidth <= 0) return;

    std::string left, right;
    if (scale.quantity == HeatmapQuantity::finished) {
        canvas.Fill(margin, barTop, barWidth / 2, barHeight, kOpenColour);
        // The right half takes whatever the division left over, so the two halves always cover the
        // whole bar.
        canvas.Fill(margin + barWidth / 2, barTop, barWidth - barWidth / 2, barHeight, kFinishedColour);
        left = "OPEN";
        right = "FINISHED";
    } else {
        // Dividing by barWidth - 1 puts the last column exactly at the light end; a bar of one
        // column is handled apart to avoid 0 / 0.
        for (std::int64_t x = 0; x < barWidth; ++x)
            canvas.Fill(margin + x, barTop, 1, barHeight,
                        RampAt(barWidth == 1 ? 0.0 : static_cast<double>(x) / static_cast<double>(barWidth - 1)));
        // The finishing score, where a tile's error score stops keeping it open.
        const double finishing = accumulate::kFinishingScore;
        if (scale.quantity == HeatmapQuantity::error && scale.high > scale.low && finishing >= scale.low &&
            finishing <= scale.high) {
            // The test above has ruled out an empty scale, so the divisor is above zero. On the
            // 632-column bar of a 640-wide picture, a score a quarter of the way up the scale is
            // marked from column 157.
            const auto at = static_cast<std::int64_t>((finishing - scale.low) / (scale.high - scale.low) *
                                                      static_cast<double>(barWidth - 1));
            canvas.Fill(margin + at, barTop, unit, barHeight, kTextColour);
        }
        left = FormatValue(scale.low);
        right = FormatValue(scale.high);
    }
    // Labels only where both fit side by side.
    if (TextWidth(left, unit) + TextWidth(right, unit) + 2 * unit <= barWidth) {
        canvas.Text(margin, textTop, left, unit, kTextColour);
        canvas.Text(margin + barWidth - TextWidth(right, unit), textTop, right, unit, kTextColour);
    }
}

}  // namespace

// Error scores are passed on unchanged, NaN and infinity included, for ChooseScale to skip and
// ColourFor to mark. Any state other than kTileFinished counts as open.
std::vector<double> TileValues(const image::ImageZ& image, HeatmapQuantity quantity) {
    std::vector<double> values(static_cast<std::size_t>(image.tileCount));
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        const image::TileRecord& record = image.tiles[t];
        double value = 0.0;
        switch (quantity) {
            case HeatmapQuantity::error: value = record.error; break;
            case HeatmapQuantity::samples: value = record.samples; break;
            case HeatmapQuantity::finished: value = record.finished == image::kTileFinished ? 1.0 : 0.0; break;
        }
        values[static_cast<std::size_t>(t)] = value;
    }
    return values;
}

// A finished map keeps 0..1 and ignores a given range. Otherwise the range is taken as it stands,
// so its order is the caller's to check.
HeatmapScale ChooseScale(const std::vector<double>& values, HeatmapQuantity quantity,
                         const std::optional<std::pair<double, double>>& range) {
    HeatmapScale scale{quantity, 0.0, 1.0};
    if (quantity == HeatmapQuantity::finished) return scale;
    if (range) {
        scale.low = range->first;
        scale.high = range->second;
        return scale;
    }
    // Both ends start at 0, so values 2, NaN, 7 give 0..7 and -1, 3 give -1..3. With no finite
    // value, or just zeros, the scale stays 0..0, which ColourFor accepts.
    scale.high = 0.0;
    for (const double value : values) {
        if (!std::isfinite(value)) continue;
        scale.low = std::min(scale.low, value);
        scale.high = std::max(scale.high, value);
    }
    return scale;
}

RgbColour ColourFor(double value, const HeatmapScale& scale) {
    if (scale.quantity == HeatmapQuantity::finished) return value != 0.0 ? kFinishedColour : kOpenColour;
    // Must come before the arithmetic below, since NaN would otherwise reach RampAt and its
    // conversion to an index.
    if (!std::isfinite(value)) return kNotFiniteColour;
    // A scale of one value (all tiles alike) shows it at the dark end.
    if (!(scale.high > scale.low)) return RampAt(value > scale.high ? 1.0 : 0.0);
    // On a scale of 0..5 a value of 3 lands at 0.6; values beyond a given range are clamped to the
    // end colours by RampAt.
    return RampAt((value - scale.low) / (scale.high - scale.low));
}

// The colour words are written out by hand, so they must be changed together with kRamp and the
// colour constants in the header.
std::string DescribeScale(const HeatmapScale& scale) {
    if (scale.quantity == HeatmapQuantity::finished) return "finished state: red = open, green = finished";
    std::string text = std::string(QuantityName(scale.quantity)) + ": dark violet = " + FormatValue(scale.low) +
                       " .. yellow = " + FormatValue(scale.high) + ", linear, clamped at the ends";
    if (scale.quantity == HeatmapQuantity::error)
        text += "; tiles finish at a score of " + FormatValue(accumulate::kFinishingScore) +
                " or less; magenta = not a finite number";
    return text;
}

// `values` needs an entry for each tile of the image, in tile order, as TileValues returns them.
RgbPicture RenderHeatmap(const image::ImageZ& image, const std::vector<double>& values, const HeatmapScale& scale,
                         bool legend) {
    const auto width = static_cast<std::uint32_t>(PictureWidth(image));
    const auto height = static_cast<std::uint32_t>(PictureHeight(image));
    RgbPicture picture;
    picture.width = width;
    picture.height = height + (legend ? LegendHeight(width) : 0);
    // Starting the product with a size_t keeps it from wrapping at 32 bits: 40000 x 40000 x 3 is
    // already above that limit.
    picture.rgb.assign(std::size_t{picture.width} * picture.height * 3, 0);

    Canvas canvas(picture);
    const std::int32_t tilesPerRow = PictureWidth(image) / image::kTileEdge;
    // Tiles run left to right, then upwards. In a 64 x 32 picture with 4 tiles a row, tile 5 has x
    // 16 and y 16, so its top row is 0, while tile 0 starts at row 16.
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        const std::int64_t x = std::int64_t{t % tilesPerRow} * image::kTileEdge;
        const std::int64_t y = std::int64_t{t / tilesPerRow} * image::kTileEdge;
        // Picture row y is PNG row H - 1 - y: the cell's top line is y + 15.
        const std::int64_t topRow = std::int64_t{height} - (y + image::kTileEdge);
        canvas.Fill(x, topRow, image::kTileEdge, image::kTileEdge,
                    ColourFor(values[static_cast<std::size_t>(t)], scale));
    }
    if (legend) DrawLegend(canvas, width, height, scale);
    return picture;
}

}  // namespace orvane::abdump
