/*
 * Estimates each pixel's mean and single-sample variance by averaging many scene samples. Worker
 * threads and the calling thread draw row numbers from one atomic counter and write to separate
 * pixels of the shared image, so the pixels need no lock. The image is returned only after the
 * workers have been joined and the stop flag has been checked once more.
 */
#include "render/reference_image.h"

#include <algorithm>
#include <thread>

namespace orvane::render {

std::optional<ReferenceImage> RenderReference(const Scene& scene, std::int32_t width, std::int32_t height,
                                              std::int32_t samples, std::uint64_t seed, unsigned threads,
                                              const std::atomic<bool>& stop) {
    ReferenceImage image;
    image.width = width;
    image.height = height;
    image.samples = samples;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.mean.resize(pixels);
    image.variance.resize(pixels);

    // Threads take whole rows; a pixel's result depends only on its stream.
    std::atomic<std::int32_t> nextRow{0};
    auto work = [&] {
        // The increment hands each row to exactly one thread. The stop flag is looked at between
        // rows, so a row already begun is completed.
        for (std::int32_t y = nextRow++; y < height && !stop.load(std::memory_order_relaxed); y = nextRow++) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(x);
                SampleStream random(seed, StreamPurpose::reference, 0, p);
                std::array<double, 3> sum{}, sumOfSquares{};
                for (std::int32_t s = 0; s < samples; ++s) {
                    const Vec3 v = scene.SamplePixel(x, y, random);
                    const double channel[3] = {v.x, v.y, v.z};
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += channel[c];
                        sumOfSquares[c] += channel[c] * channel[c];
                    }
                }
                const double n = samples;
                for (int c = 0; c < 3; ++c) {
                    const double mean = sum[c] / n;
                    // Samples 1 and 3 give sum 4, squares 10 and mean 2, hence (10 - 8) / 1 = 2.
                    // Rounding can push the difference slightly below zero, so it is clamped; a
                    // single sample has no spread and gets 0.
                    const double variance = n > 1 ? std::max(0.0, (sumOfSquares[c] - sum[c] * mean) / (n - 1)) : 0.0;
                    image.mean[p][c] = static_cast<float>(mean);
                    image.variance[p][c] = static_cast<float>(variance);
                }
            }
        }
    };
    std::vector<std::jthread> pool;
    // The calling thread works too: 4 threads start 3 here, and 0 or 1 start none.
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) pool.emplace_back(work);
    work();
    // Destroying a jthread joins it, so every row is written before the image is read.
    pool.clear();
    if (stop.load()) return std::nullopt;
    return image;
}

}  // namespace orvane::render
