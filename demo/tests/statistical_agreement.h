// How well an accumulated image agrees with an independent, converged render
// of the same scene, given what sampling noise alone allows.
//
// For pixel p and channel c, with n_A the samples A holds for p's tile and
// σ² the variance of one sample (estimated by the reference from its n_R
// samples), the difference d = A - R has mean 0 and variance
// σ² (1/n_A + 1/n_R) if A is the sample-weighted mean of n_A independent
// samples, whatever their distribution. So z = d / sqrt(that) has E[z²] = 1.
//
// What goes wrong shows up as follows:
// - a fold whose weights do not sum to one (an integer division, a wrong
//   denominator) biases A: the summed z of a channel over all pixels, which
//   is normal with variance 1 by the central limit theorem, moves far from 0;
// - a fold with normalised but wrong weights (each batch weighted equally
//   against the running mean, weights swapped) keeps A unbiased but throws
//   samples away: A's variance exceeds σ²/n_A by the ratio of n_A to the
//   effective sample count, e.g. about k/3 for k equal batches folded 1:1,
//   so the mean z² rises well above 1;
// - a tile whose pixels were put at another tile's elements, or whose sample
//   count was lost or doubled, shows in that tile's mean z².
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/image_z.h"
#include "render/reference_image.h"

namespace orvane::demo::testing {

struct Agreement {
    // Values compared (pixels with no samples or a noise-free reference skipped).
    std::int64_t compared = 0;
    // Mean of min(z², kZSquaredCap) over all compared values: about 1.
    double meanZSquared = 0.0;
    // Per channel: sum of d over sum of its variance's root: about N(0, 1).
    std::array<double, 3> channelBias{};
    // The largest per-tile mean of min(z², kZSquaredCap).
    double worstTileMeanZSquared = 0.0;
    std::int32_t worstTile = -1;
};

// Each z² counts at most this much (z beyond 5 sigma). The scene has
// fireflies: rare, large samples. For such pixels a reference of a few
// thousand samples underestimates the variance more often than not, and A
// itself holds a few huge deviations where it caught a firefly; uncapped, a
// handful of values would decide the mean. Capped, they cannot, while a
// variance inflated by wrong weights still moves nearly every value.
inline constexpr double kZSquaredCap = 25.0;

Agreement CompareWithReference(const image::ImageZ& accumulated, const render::ReferenceImage& reference);

// The verdict. The mean capped z² of thousands of values lies within a few
// hundredths of 1 for well-behaved noise, and within about 0.2 of it for
// this scene's fireflies (depending on how many of them the reference
// caught); a channel's bias within 3 or so of 0. The bounds keep that margin
// and still catch each fault above: k equal batches folded 1:1 give a mean
// z² near k / 3 (up to the cap), swapped weights near k, a doubled or halved
// sample count 2 or 0.5, a lost weight a bias in the hundreds.
inline constexpr double kMeanZSquaredLow = 0.6;
inline constexpr double kMeanZSquaredHigh = 1.5;
inline constexpr double kChannelBiasLimit = 5.0;
inline constexpr double kTileMeanZSquaredLimit = 3.0;
bool Agrees(const Agreement& agreement);

// The numbers, for a failure message.
std::string Explain(const Agreement& agreement);

}  // namespace orvane::demo::testing
