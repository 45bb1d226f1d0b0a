/*
 * Compares two dumps pixel by pixel and then record by record, and gathers the differences in one
 * DumpComparison. Each pair of values passes through Account, which uses the same difference
 * functions that are offered to callers. Tolerances affect only the count of values beyond them,
 * while the maxima cover each difference found. Equal() then draws the verdict from that count,
 * the sample lists and the finished states.
 */
#include "dump_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/morton.h"

namespace orvane::abdump {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Tested before subtracting, because infinity minus infinity would give NaN instead of 0.
bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void Account(ChannelDifference& channel, float a, float b, std::int32_t x, std::int32_t y, const Tolerance& tolerance) {
    if (SameValue(a, b)) return;
    const double absolute = AbsoluteDifference(a, b);
    // The strict comparison keeps the first pixel, in row order, among equally large differences.
    if (absolute > channel.maxAbsolute || channel.maxAbsoluteX < 0) {
        channel.maxAbsolute = absolute;
        channel.maxAbsoluteX = x;
        channel.maxAbsoluteY = y;
    }
    channel.maxRelative = std::max(channel.maxRelative, RelativeDifference(a, b));
    if (!EqualWithin(a, b, tolerance)) ++channel.beyondTolerance;
}

}  // namespace

double AbsoluteDifference(float a, float b) {
    if (SameValue(a, b)) return 0.0;
    if (std::isnan(a) || std::isnan(b)) return kInfinity;
    // Exact enough in double for any two floats; infinite when one is.
    return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}

double RelativeDifference(float a, float b) {
    const double absolute = AbsoluteDifference(a, b);
    // Also keeps 0 / 0 out of the division below: two zeros leave here.
    if (absolute == 0.0) return 0.0;
    const double magnitude = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    if (!std::isfinite(absolute) || !std::isfinite(magnitude)) return kInfinity;
    return absolute / magnitude;
}

// Either limit suffices. For 100 and 101 the relative difference is 1 / 101, about 0.0099, so a
// relative tolerance of 0.01 accepts them even with an absolute one of 0.
bool EqualWithin(float a, float b, const Tolerance& tolerance) {
    const double absolute = AbsoluteDifference(a, b);
    return absolute <= tolerance.absolute || RelativeDifference(a, b) <= tolerance.relative;
}

bool DumpComparison::Equal() const {
    for (const ChannelDifference& channel : channels)
        if (channel.beyondTolerance != 0) return false;
    return samples.empty() && finishedDiffers == 0;
}

DumpComparison CompareDumps(const image::ImageZ& first, const image::ImageZ& second, const Tolerance& tolerance) {
    DumpComparison comparison;
    const std::int32_t width = first.header->width;
    const std::int32_t height = first.header->height;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Pixels are stored in Morton order; walking x and y keeps the reported positions in
            // picture coordinates.
            const std::size_t p = image::MortonIndex(x, y, width);
            for (std::size_t k = 0; k < 4; ++k)
                Account(comparison.channels[k], first.color[p][k], second.color[p][k], x, y, tolerance);
            Account(comparison.channels[4], first.secondMoment[p], second.secondMoment[p], x, y, tolerance);
        }
    }

    for (std::int32_t t = 0; t < first.tileCount; ++t) {
        const image::TileRecord& a = first.tiles[t];
        const image::TileRecord& b = second.tiles[t];
        if (a.samples != b.samples) comparison.samples.push_back({t, a.samples, b.samples});
        // Only kTileFinished counts as finished, so two different words that both mean open are no
        // difference.
        if ((a.finished == image::kTileFinished) != (b.finished == image::kTileFinished)) ++comparison.finishedDiffers;
        comparison.maxErrorScoreDifference =
            std::max(comparison.maxErrorScoreDifference, AbsoluteDifference(a.error, b.error));
    }
    return comparison;
}

}  // namespace orvane::abdump
