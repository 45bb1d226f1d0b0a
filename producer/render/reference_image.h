// A converged picture of the scene rendered straight to memory, without the
// shared images: per pixel the mean of N samples and the variance of a
// single sample, per channel. The end-to-end test compares the accumulated
// image with it; the variances give the statistical bound.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/random.h"
#include "render/scene.h"

namespace orvane::render {

struct ReferenceImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t samples = 0;  // per pixel
    // Pixel (x, y) at y * width + x; row y = 0 is the bottom of the picture.
    std::vector<std::array<float, 3>> mean;
    // Unbiased variance of one sample's red, green, blue.
    std::vector<std::array<float, 3>> variance;
};

// Streams of the reference purpose: no sample is shared with a progressive
// render of the same seed. Returns nothing when stopped.
std::optional<ReferenceImage> RenderReference(const Scene& scene, std::int32_t width, std::int32_t height,
                                              std::int32_t samples, std::uint64_t seed, unsigned threads,
                                              const std::atomic<bool>& stop);

}  // namespace orvane::render
