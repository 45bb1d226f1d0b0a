// Random image blocks full of the values that break careless float code.
#pragma once

#include <cstdint>
#include <limits>
#include <bit>
#include <cmath>
#include <iterator>
#include <random>

#include "image/image_z.h"

namespace orvane::testing {

// A float drawn from ordinary values spread over many orders of magnitude,
// and now and then one of NaN, +-infinity, -0, +0, a denormal or an extreme.
inline float AdversarialFloat(std::mt19937& rng) {
    static constexpr float kSpecial[] = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
        0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        1e-40f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(), 1.0f, 1e-4f,
    };
    std::uniform_int_distribution<int> pick(0, 99);
    const int roll = pick(rng);
    if (roll < 8) return kSpecial[std::uniform_int_distribution<int>(0, std::size(kSpecial) - 1)(rng)];
    if (roll < 12) {  // any bit pattern at all, signalling NaNs included
        return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    }
    const float magnitude = std::pow(10.0f, std::uniform_real_distribution<float>(-6.0f, 4.0f)(rng));
    return roll < 16 ? -magnitude : magnitude;
}

// Fills every pixel of `image` and its tile table with adversarial content:
// sample counts from 0 to huge and negative, indices in and out of range,
// repeated tiles and any finished word.
inline void FillAdversarial(image::ImageZ& image, std::mt19937& rng) {
    for (std::int64_t p = 0; p < image.PixelCount(); ++p) {
        for (float& c : image.color[p]) c = AdversarialFloat(rng);
        image.secondMoment[p] = AdversarialFloat(rng);
    }
    std::uniform_int_distribution<int> pick(0, 99);
    for (std::int32_t j = 0; j < image.tileCount; ++j) {
        image::TileRecord& record = image.tiles[j];
        const int roll = pick(rng);
        record.index = roll < 80 ? std::uniform_int_distribution<std::int32_t>(0, image.tileCount - 1)(rng)
                       : roll < 90 ? j
                                   : static_cast<std::int32_t>(rng());
        const int samples = pick(rng);
        record.samples = samples < 20   ? 0
                         : samples < 80 ? std::uniform_int_distribution<std::int32_t>(1, 4096)(rng)
                         : samples < 90 ? static_cast<std::int32_t>(rng())
                                        : INT32_MAX - std::uniform_int_distribution<std::int32_t>(0, 3)(rng);
        record.finished = pick(rng) < 70 ? 0 : pick(rng) < 80 ? -1 : static_cast<std::int32_t>(rng());
        record.error = AdversarialFloat(rng);
    }
}

}  // namespace orvane::testing
