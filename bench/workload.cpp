/*
 * Builds a pair of images and keeps a byte copy of each, from which Restore resets them. The
 * constructor fills both with pixels, then chooses which tiles B delivers, packs their records at
 * the front and zeroes the pixels of the others. WorkloadFor hands one shared pair to all callers
 * with the same size and delivery, so a caller must run Restore before relying on the contents.
 */
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <tuple>

#include <benchmark/benchmark.h>

namespace orvane::bench {
namespace {

constexpr std::int32_t kSamplesA = 64;
constexpr std::int32_t kSamplesB = 16;

// Fills every tile of an image with a noisy rendering: per pixel a
// brightness from 1e-3 to 1e3, channels in fixed ratios, and a second moment
// whose spread decides the pixel's noise.
void FillPixels(image::ImageZ& image, std::mt19937& rng) {
    std::uniform_real_distribution<float> exponent(-3.0f, 3.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::int64_t p = 0; p < image.PixelCount(); ++p) {
        const float m = std::pow(10.0f, exponent(rng));
        image.color[p] = {m * (0.5f + 0.5f * unit(rng)), m, m * (0.25f + 0.5f * unit(rng)), 1.0f};
        // The variance is 0.4 * u * m * m for a draw u, so over 64 samples the relative standard
        // error is sqrt(0.4 * u / 64), which reaches 0.05 at u = 0.4.
        image.secondMoment[p] = m * m * (1.0f + 0.4f * unit(rng));
    }
}

}  // namespace

const char* DeliveryName(Delivery delivery) {
    switch (delivery) {
    case Delivery::everyTileInOrder: return "every_tile";
    case Delivery::everyTileShuffled: return "every_tile_shuffled";
    case Delivery::halfAscending: return "half_ascending";
    case Delivery::sparseAscending: return "sparse_5pc_ascending";
    case Delivery::sparseShuffled: return "sparse_5pc_shuffled";
    }
    return "unknown";
}

Workload::Workload(Size size_, Delivery delivery) : size(size_), a_(size_.width, size_.height), b_(size_.width, size_.height) {
    // The seed depends on the size alone, so deliveries of one size start from equal pixels, and
    // the two sparse ones pick the same tiles in different order.
    std::mt19937 rng(static_cast<std::uint32_t>(size.width * 31 + size.height));
    image::ImageZ& a = a_;
    image::ImageZ& b = b_;
    FillPixels(a, rng);
    FillPixels(b, rng);
    for (std::int32_t t = 0; t < a.tileCount; ++t) a.tiles[t] = {t, 0, kSamplesA, 100.0f};

    std::vector<std::int32_t> tiles(static_cast<std::size_t>(b.tileCount));
    std::iota(tiles.begin(), tiles.end(), 0);
    if (delivery != Delivery::everyTileInOrder) std::shuffle(tiles.begin(), tiles.end(), rng);
    // Cutting a shuffled list leaves a random subset: 32400 tiles give 1620 at 5%, and fewer than
    // 20 give none.
    const std::size_t delivered = delivery == Delivery::halfAscending ? tiles.size() / 2
                                  : delivery == Delivery::sparseAscending || delivery == Delivery::sparseShuffled
                                      ? tiles.size() / 20
                                      : tiles.size();
    tiles.resize(delivered);
    if (delivery == Delivery::halfAscending || delivery == Delivery::sparseAscending)
        std::sort(tiles.begin(), tiles.end());
    // B's undelivered tiles are zero and their records as Clear made them
    // ({index 0, samples 0}), as the producer leaves them.
    for (std::size_t i = 0; i < delivered; ++i) b.tiles[i] = {tiles[i], 0, kSamplesB, 100.0f};
    std::vector<bool> isDelivered(static_cast<std::size_t>(b.tileCount));
    for (const std::int32_t t : tiles) isDelivered[static_cast<std::size_t>(t)] = true;
    for (std::int32_t t = 0; t < b.tileCount; ++t) {
        if (isDelivered[static_cast<std::size_t>(t)]) continue;
        // Pixels lie at their tile's own place, whichever record names it: tile 3 covers pixels
        // 768 to 1023.
        for (std::int64_t p = std::int64_t{t} * 256; p < std::int64_t{t} * 256 + 256; ++p) {
            b.color[p] = {0.0f, 0.0f, 0.0f, 0.0f};
            b.secondMoment[p] = 0.0f;
        }
    }
    b.header->isEmpty = 0;

    // Taken only once both images are complete, since Restore brings back exactly these bytes.
    pristineA_.assign(a_.bytes().begin(), a_.bytes().end());
    pristineB_.assign(b_.bytes().begin(), b_.bytes().end());
}

void Workload::Restore() {
    std::memcpy(a_.bytes().data(), pristineA_.data(), pristineA_.size());
    std::memcpy(b_.bytes().data(), pristineB_.data(), pristineB_.size());
    // Last, because the copying itself brings the bytes into the caches.
    EvictCaches();
}

Workload& WorkloadFor(Size size, Delivery delivery) {
    static std::map<std::tuple<std::int32_t, std::int32_t, Delivery>, std::unique_ptr<Workload>> workloads;
    auto& workload = workloads[{size.width, size.height, delivery}];
    // Null on the first use of a key, or if an earlier construction threw.
    if (!workload) workload = std::make_unique<Workload>(size, delivery);
    return *workload;
}

}  // namespace orvane::bench
