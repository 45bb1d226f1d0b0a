// What a heatmap's colours mean: the quantity shown per tile, the scale that
// places a value between the two ends, and the colour at each place.
//
// One design for every map: error scores on a diverging ramp split at the
// finishing score (blues at or below it: the tile may finish; reds above:
// still too noisy), by default linear up to the finishing score and
// logarithmic above it, so a single firefly tile cannot push every other
// tile into one colour; sample counts on a
// perceptually even dark-to-light ramp, also logarithmic by default;
// finished and open tiles in the blue and red of the error map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas.h"
#include "commands.h"
#include "image/image_z.h"

namespace orvane::abdump {

// Colours of values that are not finite numbers (the score of a hostile or
// broken tile), and of open and finished tiles.
inline constexpr RgbColour kNotFiniteColour{255, 0, 255};
inline constexpr RgbColour kOpenColour{214, 96, 77};
inline constexpr RgbColour kFinishedColour{67, 147, 195};

struct HeatmapScale {
    HeatmapQuantity quantity = HeatmapQuantity::error;
    ScaleKind kind = ScaleKind::logarithmic;
    double low = 0.0;
    double high = 1.0;
};

// The value of each tile, tile t read from record t as in an accumulation
// image: its error score, its sample count, or 1 finished / 0 open.
std::vector<double> TileValues(const image::ImageZ& image, HeatmapQuantity quantity);

// The given range and kind, or the defaults: error scores from 0 to the
// larger of 100 (the score of a cleared tile) and the largest finite score
// rounded up to 1, 2 or 5 times a power of ten; sample counts from the
// smallest to the largest; both logarithmic.
HeatmapScale ChooseScale(const std::vector<double>& values, HeatmapQuantity quantity,
                         const std::optional<std::pair<double, double>>& range, std::optional<ScaleKind> kind);

// Where a value lies between the ends, 0 to 1, clamped. The logarithmic
// scale of sample counts places log(1 + v), so that 0 has a place; that of
// error scores places v / 8 up to the finishing score 8 and 1 + ln(v / 8)
// above it. Negative values count as 0 there.
double ScalePosition(double value, const HeatmapScale& scale);
// The value at a position, the inverse of ScalePosition within the ends.
double ValueAt(double position, const HeatmapScale& scale);

RgbColour ColourFor(double value, const HeatmapScale& scale);

// The smallest of 1, 2 and 5 times a power of ten that is at least `value`
// (1 for anything not above 0).
double RoundUpToNiceValue(double value);

// Values worth a labelled tick, most important first: the two ends, then
// round values (powers of ten before their doubles and fives, coarse steps
// before fine ones). The legend labels as many as fit.
std::vector<double> TickCandidates(const HeatmapScale& scale);

// A tick's number as the legend prints it: "0", "8", "2048", "0.5", "2.5e+06".
std::string FormatTickValue(double value);

// One line saying what the colours mean, for the command's output and the
// PNG's Description text.
std::string DescribeScale(const HeatmapScale& scale);

}  // namespace orvane::abdump
