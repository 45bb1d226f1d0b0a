// How two dumps of the same dimensions differ, value by value.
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
inline constexpr std::array<const char*, kComparedChannels> kChannelNames = {"red", "green", "blue", "alpha",
                                                                             "second moment"};

struct ChannelDifference {
    double maxAbsolute = 0.0;  // infinite where one value is not finite and the other differs
    double maxRelative = 0.0;
    std::int32_t maxAbsoluteX = -1;  // pixel of the largest absolute difference; -1 when none
    std::int32_t maxAbsoluteY = -1;
    std::int64_t beyondTolerance = 0;  // values that are not equal within the tolerance
};

struct SampleDifference {
    std::int32_t tile;
    std::int32_t first;
    std::int32_t second;
};

struct DumpComparison {
    std::array<ChannelDifference, kComparedChannels> channels;
    std::vector<SampleDifference> samples;  // tiles whose sample counts differ, by tile
    std::int32_t finishedDiffers = 0;       // tiles finished in one and open in the other
    double maxErrorScoreDifference = 0.0;   // reported, not part of the verdict

    // Pixels, sample counts and finished states agree.
    bool Equal() const;
};

// Both images attached, with the same dimensions. Pixels are compared over
// W x H, records t with t.
DumpComparison CompareDumps(const image::ImageZ& first, const image::ImageZ& second, const Tolerance& tolerance);

// The absolute and relative difference of two values as defined above.
double AbsoluteDifference(float a, float b);
double RelativeDifference(float a, float b);
bool EqualWithin(float a, float b, const Tolerance& tolerance);

}  // namespace orvane::abdump
