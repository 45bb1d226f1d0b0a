#include "heatmap_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "accumulate/tile_eval.h"
#include "image/block_format.h"

namespace orvane::abdump {

namespace {

template <std::size_t N>
RgbColour RampAt(const std::array<RgbColour, N>& ramp, double position) {
    position = std::clamp(position, 0.0, 1.0) * static_cast<double>(N - 1);
    const auto stop = std::min(static_cast<std::size_t>(position), N - 2);
    return Mix(ramp[stop + 1], ramp[stop], position - static_cast<double>(stop));
}

// ColorBrewer's RdBu, split at its white middle: the blues run from dark (a
// score of 0) to light (the finishing score), the reds from light (just
// above it) to dark (the top of the scale).
constexpr std::array<RgbColour, 5> kFinishableRamp = {{
    {5, 48, 97},
    {33, 102, 172},
    {67, 147, 195},
    {146, 197, 222},
    {209, 229, 240},
}};
constexpr std::array<RgbColour, 5> kTooNoisyRamp = {{
    {253, 219, 199},
    {244, 165, 130},
    {214, 96, 77},
    {178, 24, 43},
    {103, 0, 31},
}};
// Viridis: perceptually even, dark to light, readable in grey.
constexpr std::array<RgbColour, 9> kSampleRamp = {{
    {68, 1, 84},
    {71, 45, 123},
    {59, 82, 139},
    {44, 114, 142},
    {33, 145, 140},
    {40, 174, 128},
    {94, 201, 98},
    {173, 220, 48},
    {253, 231, 37},
}};

// Where a value lies before the ends are applied. Sample counts on the
// logarithmic scale place log(1 + v). Error scores place v / f up to the
// finishing score f and 1 + ln(v / f) above it: every score a tile can
// finish with keeps its own even shade however high a firefly lies, and the
// scores above f are spread by their ratio to it. The two pieces meet at f
// with the same slope, so the bar shows no kink.
double Transformed(double value, const HeatmapScale& scale) {
    if (scale.kind != ScaleKind::logarithmic) return value;
    value = std::max(value, 0.0);
    if (scale.quantity != HeatmapQuantity::error) return std::log1p(value);
    const double finishing = accumulate::kFinishingScore;
    return value <= finishing ? value / finishing : 1.0 + std::log(value / finishing);
}

double Untransformed(double transformed, const HeatmapScale& scale) {
    if (scale.kind != ScaleKind::logarithmic) return transformed;
    if (scale.quantity != HeatmapQuantity::error) return std::expm1(transformed);
    const double finishing = accumulate::kFinishingScore;
    return transformed <= 1.0 ? transformed * finishing : finishing * std::exp(transformed - 1.0);
}

// Each multiple of `step` within [low, high], appended.
void AddMultiples(std::vector<double>& values, double step, double low, double high) {
    if (!(step > 0.0)) return;
    const double first = std::ceil(low / step);
    for (double k = first; k * step <= high * (1 + 1e-12) && values.size() < 4096; k += 1.0) values.push_back(k * step);
}

}  // namespace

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

double RoundUpToNiceValue(double value) {
    if (!(value > 0.0)) return 1.0;
    if (!std::isfinite(value)) return value;
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double multiple : {1.0, 2.0, 5.0, 10.0})
        if (multiple * decade >= value * (1 - 1e-12)) return multiple * decade;
    return 10.0 * decade;
}

HeatmapScale ChooseScale(const std::vector<double>& values, HeatmapQuantity quantity,
                         const std::optional<std::pair<double, double>>& range, std::optional<ScaleKind> kind) {
    HeatmapScale scale{quantity, kind.value_or(ScaleKind::logarithmic), 0.0, 1.0};
    if (quantity == HeatmapQuantity::finished) return scale;
    if (range) {
        scale.low = range->first;
        scale.high = range->second;
        return scale;
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const double value : values) {
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    if (!std::isfinite(low)) low = high = 0.0;  // no finite value at all
    if (quantity == HeatmapQuantity::error) {
        scale.low = std::min(0.0, low);
        scale.high = std::max(static_cast<double>(image::kClearedError), RoundUpToNiceValue(high));
        if (scale.kind == ScaleKind::logarithmic) scale.low = 0.0;
    } else {
        scale.low = scale.kind == ScaleKind::logarithmic ? std::max(low, 0.0) : low;
        scale.high = high;
        // All tiles alike: a range that shows them at its top.
        if (!(scale.high > scale.low)) scale.low = scale.high > 1.0 ? scale.high / 2 : scale.high - 1.0;
        if (scale.kind == ScaleKind::logarithmic) scale.low = std::max(scale.low, 0.0);
    }
    return scale;
}

double ScalePosition(double value, const HeatmapScale& scale) {
    const double low = Transformed(scale.low, scale);
    const double high = Transformed(scale.high, scale);
    if (!(high > low)) return value > scale.high ? 1.0 : 0.0;
    return std::clamp((Transformed(value, scale) - low) / (high - low), 0.0, 1.0);
}

double ValueAt(double position, const HeatmapScale& scale) {
    const double low = Transformed(scale.low, scale);
    const double high = Transformed(scale.high, scale);
    return Untransformed(low + std::clamp(position, 0.0, 1.0) * (high - low), scale);
}

RgbColour ColourFor(double value, const HeatmapScale& scale) {
    if (scale.quantity == HeatmapQuantity::finished) return value != 0.0 ? kFinishedColour : kOpenColour;
    if (!std::isfinite(value)) return kNotFiniteColour;
    const double position = ScalePosition(value, scale);
    if (scale.quantity == HeatmapQuantity::samples) return RampAt(kSampleRamp, position);

    // Error scores: which side of the finishing score decides the hue, the
    // place on that side the shade.
    const double finishing = accumulate::kFinishingScore;
    const double split = finishing < scale.low ? 0.0 : finishing >= scale.high ? 1.0 : ScalePosition(finishing, scale);
    if (value <= finishing) return RampAt(kFinishableRamp, split > 0.0 ? position / split : 1.0);
    return RampAt(kTooNoisyRamp, split < 1.0 ? (position - split) / (1.0 - split) : 0.0);
}

std::vector<double> TickCandidates(const HeatmapScale& scale) {
    std::vector<double> values = {scale.low, scale.high};
    if (scale.quantity == HeatmapQuantity::finished || !(scale.high > scale.low)) return values;
    const double low = scale.low, high = scale.high;
    if (scale.kind == ScaleKind::logarithmic) {
        if (low <= 0.0) values.push_back(0.0);
        // Powers of ten, then their doubles and fives.
        for (const double multiple : {1.0, 2.0, 5.0})
            for (int exponent = -6; exponent <= 12; ++exponent) {
                const double value = multiple * std::pow(10.0, exponent);
                if (value >= low && value <= high) values.push_back(value);
            }
    } else {
        // Coarse steps first: 1, 2 and 5 times powers of ten, from about a
        // half of the range down to about a fiftieth.
        const double span = high - low;
        double step = RoundUpToNiceValue(span / 2);
        for (int i = 0; i < 8; ++i) {
            AddMultiples(values, step, low, high);
            const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            const double leading = std::round(step / decade);
            step = leading == 1.0 ? decade / 2 : leading == 5.0 ? 2 * decade : decade;
        }
    }
    return values;
}

std::string FormatTickValue(double value) {
    char text[32];
    if (value == 0.0) return "0";
    if (std::fabs(value) < 1e7 && value == std::round(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.3g", value);
    }
    return text;
}

std::string DescribeScale(const HeatmapScale& scale) {
    const std::string kind = scale.kind == ScaleKind::logarithmic ? "logarithmic" : "linear";
    const std::string range = FormatTickValue(scale.low) + " .. " + FormatTickValue(scale.high);
    const std::string errorKind = scale.kind == ScaleKind::logarithmic
                                      ? "linear up to " + FormatTickValue(accumulate::kFinishingScore) +
                                            " and logarithmic above,"
                                      : kind;
    switch (scale.quantity) {
        case HeatmapQuantity::error:
            return "tile error score, " + errorKind + " " + range + ", clamped at the ends: blue at or below the finishing score " +
                   FormatTickValue(accumulate::kFinishingScore) +
                   " (dark: 0), red above it (dark: the top); magenta = not a finite number";
        case HeatmapQuantity::samples:
            return "samples per pixel, " + kind + " " + range + ", clamped at the ends: dark violet .. yellow";
        case HeatmapQuantity::finished: return "finished state: blue = finished, red = open";
    }
    return "";
}

}  // namespace orvane::abdump
