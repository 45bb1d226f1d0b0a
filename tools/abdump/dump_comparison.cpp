/*
 * Compares two equally sized dumps value by value and gathers the figures behind the diff verdict.
 * One pass over the pixels, top row first, feeds two sets of results: per-channel maxima and
 * counts that respect the tolerance, and picture-wide error sums that ignore it. Mean, RMS and
 * peak SNR are derived from the sums afterwards, and a second loop compares the tiles. The
 * difference functions at the bottom level decide how NaN and infinity count, so the figures agree
 * on them.
 */
#include "dump_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/morton.h"
#include "picture.h"

namespace orvane::abdump {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// NaN never equals itself, so a pair of NaNs needs its own test to count as unchanged. Equal
// infinities and 0 with -0 pass the plain comparison.
bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Accounts one value pair to its channel; true when beyond the tolerance.
bool Account(ChannelDifference& channel, float a, float b, std::int32_t x, std::int32_t y, const Tolerance& tolerance) {
    if (SameValue(a, b)) return false;
    const double absolute = AbsoluteDifference(a, b);
    // A negative x means no position yet, so the first differing pair is always recorded. Later
    // ones must be strictly larger, which keeps the first position among equals.
    if (absolute > channel.maxAbsolute || channel.maxAbsoluteX < 0) {
        channel.maxAbsolute = absolute;
        channel.maxAbsoluteX = x;
        channel.maxAbsoluteY = y;
    }
    channel.maxRelative = std::max(channel.maxRelative, RelativeDifference(a, b));
    // The maxima above already include this pair: they show differences within the tolerance too.
    if (EqualWithin(a, b, tolerance)) return false;
    ++channel.beyondTolerance;
    return true;
}

// Sums for the picture's figures, over red, green and blue.
struct PictureSums {
    double absolute = 0.0;
    double squared = 0.0;
    std::int64_t finite = 0;
};

void AccountPicture(PictureDifference& picture, PictureSums& sums, const image::ColorElement& a,
                    const image::ColorElement& b, std::int32_t x, std::int32_t y) {
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double error = AbsoluteDifference(a[i], b[i]);
        // Only finite pairs may raise the peak; a single infinity would otherwise make the peak
        // SNR meaningless.
        if (std::isfinite(a[i]) && std::isfinite(b[i]))
            picture.peak = std::max({picture.peak, static_cast<double>(a[i]), static_cast<double>(b[i])});
        if (std::isfinite(error)) {
            sums.absolute += error;
            sums.squared += error * error;
            ++sums.finite;
        } else {
            // Kept out of the sums, where one infinite error would swamp the mean and RMS of all
            // the others.
            ++picture.notFinite;
        }
        PictureDifference::Largest& largest = picture.largest;
        if (error > largest.error || (largest.x < 0 && error > 0.0)) {
            largest = {error, x, y, k, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
        }
    }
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
    // Also keeps two zeros from reaching the division as 0 / 0.
    if (absolute == 0.0) return 0.0;
    const double magnitude = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    if (!std::isfinite(absolute) || !std::isfinite(magnitude)) return kInfinity;
    // Relative to the larger magnitude, so swapping the arguments changes nothing: 2.0 and 2.5
    // give 0.5 / 2.5 = 0.2.
    return absolute / magnitude;
}

bool EqualWithin(float a, float b, const Tolerance& tolerance) {
    const double absolute = AbsoluteDifference(a, b);
    // Either limit is enough: 100 and 101 fail an absolute 0.5 but pass a relative 0.01, as 1 /
    // 101 is about 0.0099.
    return absolute <= tolerance.absolute || RelativeDifference(a, b) <= tolerance.relative;
}

double DumpComparison::PercentOverTolerance() const {
    return pixels == 0 ? 0.0 : 100.0 * static_cast<double>(pixelsOverTolerance) / static_cast<double>(pixels);
}

bool DumpComparison::Equal(double failPercent) const {
    // The fail percentage forgives pixels only; one tile with other samples or another finished
    // state is enough to differ.
    if (!samples.empty() || finishedDiffers != 0) return false;
    return pixelsOverTolerance == 0 || PercentOverTolerance() <= failPercent;
}

// Both dumps must have the same width, height and tiling, as the first one's sizes index both.
DumpComparison CompareDumps(const image::ImageZ& first, const image::ImageZ& second, const Tolerance& tolerance) {
    DumpComparison comparison;
    const std::int32_t width = PictureWidth(first);
    const std::int32_t height = PictureHeight(first);
    comparison.pixels = std::int64_t{width} * height;
    comparison.picture.values = comparison.pixels * 3;

    const LinearPicture a = PictureOf(first);
    const LinearPicture b = PictureOf(second);
    std::vector<image::ColorElement> rowA(static_cast<std::size_t>(width)), rowB(rowA.size());
    PictureSums sums;
    for (std::int32_t y = 0; y < height; ++y) {
        a.readRow(y, rowA);
        b.readRow(y, rowB);
        // The second moments, like the colours, from picture row H - 1 - y.
        const std::int32_t pictureRow = height - 1 - y;
        for (std::int32_t x = 0; x < width; ++x) {
            const image::ColorElement& ca = rowA[static_cast<std::size_t>(x)];
            const image::ColorElement& cb = rowB[static_cast<std::size_t>(x)];
            bool pictureOver = false;
            for (std::size_t k = 0; k < 3; ++k)
                pictureOver |= Account(comparison.channels[k], ca[k], cb[k], x, y, tolerance);
            bool over = pictureOver;
            over |= Account(comparison.channels[3], ca[3], cb[3], x, y, tolerance);
            // The second moments are read straight from the dump, so the flipped row is turned
            // into a Morton index here; readRow has already done so for the colours.
            const std::size_t p = image::MortonIndex(x, pictureRow, width);
            over |= Account(comparison.channels[4], first.secondMoment[p], second.secondMoment[p], x, y, tolerance);
            AccountPicture(comparison.picture, sums, ca, cb, x, y);
            comparison.picture.pixelsOverTolerance += pictureOver ? 1 : 0;
            comparison.pixelsOverTolerance += over ? 1 : 0;
        }
    }
    PictureDifference& picture = comparison.picture;
    if (sums.finite > 0) {
        picture.meanError = sums.absolute / static_cast<double>(sums.finite);
        picture.rmsError = std::sqrt(sums.squared / static_cast<double>(sums.finite));
    }
    // A peak of 1 with an RMS error of 0.01 gives 20 * log10(100) = 40 dB.
    picture.peakSignalToNoise =
        picture.rmsError > 0.0 ? 20.0 * std::log10(picture.peak / picture.rmsError) : kInfinity;

    for (std::int32_t t = 0; t < first.tileCount; ++t) {
        const image::TileRecord& ta = first.tiles[t];
        const image::TileRecord& tb = second.tiles[t];
        if (ta.samples != tb.samples) comparison.samples.push_back({t, ta.samples, tb.samples});
        // Compares finished or not, so two different values that both mean unfinished do not
        // count.
        if ((ta.finished == image::kTileFinished) != (tb.finished == image::kTileFinished)) ++comparison.finishedDiffers;
        comparison.maxErrorScoreDifference =
            std::max(comparison.maxErrorScoreDifference, AbsoluteDifference(ta.error, tb.error));
    }
    return comparison;
}

}  // namespace orvane::abdump
