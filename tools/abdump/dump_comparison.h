// How two dumps of the same dimensions differ, value by value, and by the
// figures an image comparison tool gives for their pictures.
//
// Pixel coordinates count from the top-left pixel, x to the right and y
// down, as in every exported picture and every image tool: picture row 0
// (the BMP's first row) is y = H - 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/image_z.h"

namespace orvane::abdump {

// When two values count as equal: their difference is at most `absolute`,
// or at most `relative` times the larger of their magnitudes. Two NaNs are
// equal; so are +0 and -0, and two infinities of one sign.
struct Tolerance {
    double absolute = 0.0;
    double relative = 0.0;
};

// Red, green, blue, colour component 3, second moment.
inline constexpr int kComparedChannels = 5;
inline constexpr std::array<const char*, kComparedChannels> kChannelNames = {"red", "green", "blue", "component 3",
                                                                             "second moment"};

struct ChannelDifference {
    double maxAbsolute = 0.0;  // infinite where one value is not finite and the other differs
    double maxRelative = 0.0;
    std::int32_t maxAbsoluteX = -1;  // pixel of the largest absolute difference; -1 when none
    std::int32_t maxAbsoluteY = -1;
    std::int64_t beyondTolerance = 0;  // values that are not equal within the tolerance
};

// The pictures' red, green and blue, compared as an image tool compares two
// exported pictures: over all 3 W H values.
struct PictureDifference {
    std::int64_t values = 0;
    // Values whose difference is not a finite number (a NaN against a
    // number, an infinity against anything but itself); left out of the
    // mean and RMS, counted here, and always beyond any tolerance.
    std::int64_t notFinite = 0;
    double meanError = 0.0;  // mean absolute difference
    double rmsError = 0.0;   // root of the mean squared difference
    // 20 log10(peak / RMS) in decibels, infinite when the pictures are
    // equal. The peak is the largest finite value of either picture, but at
    // least 1.0: a render's values run past 1, and an image tool comparing
    // the exported EXRs takes the same peak, so the figures agree.
    double peak = 1.0;
    double peakSignalToNoise = 0.0;

    // The largest absolute difference (infinite ones first), where it is and
    // the pixel's red, green and blue in each dump; x is -1 when none.
    struct Largest {
        double error = 0.0;
        std::int32_t x = -1;
        std::int32_t y = -1;
        int channel = 0;  // 0 red, 1 green, 2 blue
        std::array<float, 3> first{};
        std::array<float, 3> second{};
    } largest;

    // Pixels whose red, green or blue is beyond the tolerance.
    std::int64_t pixelsOverTolerance = 0;
};

struct SampleDifference {
    std::int32_t tile;
    std::int32_t first;
    std::int32_t second;
};

struct DumpComparison {
    std::int64_t pixels = 0;  // W H
    std::array<ChannelDifference, kComparedChannels> channels;
    PictureDifference picture;
    // Pixels any of whose five values is beyond the tolerance: what the
    // verdict counts.
    std::int64_t pixelsOverTolerance = 0;
    std::vector<SampleDifference> samples;  // tiles whose sample counts differ, by tile
    std::int32_t finishedDiffers = 0;       // tiles finished in one and open in the other
    double maxErrorScoreDifference = 0.0;   // reported, not part of the verdict

    double PercentOverTolerance() const;
    // Sample counts and finished states agree, and at most `failPercent` per
    // cent of the pixels are over the tolerance (with 0: none).
    bool Equal(double failPercent) const;
};

// Both images attached, with the same dimensions. Pixels are compared over
// W x H, records t with t.
DumpComparison CompareDumps(const image::ImageZ& first, const image::ImageZ& second, const Tolerance& tolerance);

// The absolute and relative difference of two values as defined above.
double AbsoluteDifference(float a, float b);
double RelativeDifference(float a, float b);
bool EqualWithin(float a, float b, const Tolerance& tolerance);

}  // namespace orvane::abdump
