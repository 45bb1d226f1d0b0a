// The library's union, bit for bit against the plain reference, on random
// and adversarial blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "accumulate/union.h"
#include "reference/reference_union.h"
#include "support/adversarial_blocks.h"
#include "support/memory_image.h"

namespace orvane::accumulate {
namespace {

struct Parameters { float threshold; std::int32_t minSamples, maxSamples; };

// One ordinary set, then the edges: both zeros, NaN, infinity, a tiny threshold, and sample limits
// that are zero, negative or span the whole int32 range. NaN makes every ordered comparison false,
// so a kernel that tests the opposite condition would take the other branch.
constexpr Parameters kParameters[] = {
    {0.05f, 16, 1024},
    {0.0f, 0, 1},
    {-0.0f, 1, 4096},
    {std::numeric_limits<float>::quiet_NaN(), 8, 64},
    {std::numeric_limits<float>::infinity(), 0, 0},
    {1e-30f, INT32_MIN, INT32_MAX},
    {2.5f, -5, -1},
};

::testing::AssertionResult SameBytes(std::span<const std::byte> actual, std::span<const std::byte> expected) {
    // Comparing bytes instead of floats lets identical NaNs match and tells -0.0 from 0.0.
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) return ::testing::AssertionFailure() << "first difference at byte " << i;
    return ::testing::AssertionSuccess();
}

// Three sizes, seven parameter sets and three rounds make 63 unions, each on freshly filled
// images.
TEST(UnionDifferential, MatchesThePlainReferenceBitForBit) {
    struct Size { std::int32_t width, height; };
    // The fixed seed repeats the same blocks on each run, so a failure can be reproduced.
    std::mt19937 rng(20261222);
    for (const Size size : {Size{16, 16}, Size{48, 32}, Size{64, 80}}) {
        for (const Parameters& parameters : kParameters) {
            for (int round = 0; round < 3; ++round) {
                testing::MemoryImage a(size.width, size.height), b(size.width, size.height);
                testing::FillAdversarial(a.image(), rng);
                testing::FillAdversarial(b.image(), rng);
                // The copies must be taken before the union, which works in place; both
                // implementations then start from identical bytes.
                std::vector<std::byte> expectedA(a.bytes().begin(), a.bytes().end());
                std::vector<std::byte> expectedB(b.bytes().begin(), b.bytes().end());

                const float progress = UnionImages(a.image(), b.image(), parameters.threshold,
                                                   parameters.minSamples, parameters.maxSamples);
                const float expectedProgress = reference::UnionImages(
                    expectedA, expectedB, parameters.threshold, parameters.minSamples, parameters.maxSamples);

                SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", T "
                                                  << parameters.threshold << ", round " << round);
                // Compared as bits, because == would reject two equal NaNs and accept zeros of
                // different sign.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(progress), std::bit_cast<std::uint32_t>(expectedProgress));
                EXPECT_TRUE(SameBytes(a.bytes(), expectedA));
                EXPECT_TRUE(SameBytes(b.bytes(), expectedB));
            }
        }
    }
}

// The expected A is copied once and from then on changed only by the reference, so each side
// carries its own running result through all 40 batches.
TEST(UnionDifferential, MatchesTheReferenceOnOrdinaryBatchesOverManyRounds) {
    // Many unions into the same A, as in a real render: errors would compound.
    std::mt19937 rng(7);
    testing::MemoryImage a(64, 48), b(64, 48);
    std::vector<std::byte> expectedA(a.bytes().begin(), a.bytes().end());
    std::vector<std::byte> expectedB(b.bytes().begin(), b.bytes().end());
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    for (int batch = 0; batch < 40; ++batch) {
        image::ImageZ& imageB = b.image();
        std::int32_t delivered = 0;
        for (std::int32_t t = 0; t < imageB.tileCount; ++t) {
            // Leaving out about a third of the tiles makes a tile's number differ from its place
            // in the list: with tile 0 skipped, tile 1 goes into slot 0.
            if (rng() % 3 == 0) continue;
            for (std::int64_t p = std::int64_t{t} * 256; p < std::int64_t{t} * 256 + 256; ++p) {
                const float m = value(rng);
                imageB.color[p] = {m, m * 0.5f, m * 0.25f, 1.0f};
                // The factor lies between 1 and 3, so the second moment is not below the squared
                // mean, as holds for real samples.
                imageB.secondMoment[p] = m * m * (1.0f + value(rng));
            }
            imageB.tiles[delivered++] = {t, 0, 1 + static_cast<std::int32_t>(rng() % 16), 100.0f};
        }
        imageB.header->isEmpty = 0;
        // B is copied afresh for each batch, after the flag is set, so the reference sees exactly
        // what the library is given.
        std::memcpy(expectedB.data(), b.bytes().data(), expectedB.size());

        const float progress = UnionImages(a.image(), imageB, 0.05f, 32, 256);
        const float expected = reference::UnionImages(expectedA, expectedB, 0.05f, 32, 256);
        // Assertions stop at the first wrong batch, since later ones build on the same A and would
        // only repeat the failure.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(progress), std::bit_cast<std::uint32_t>(expected)) << batch;
        ASSERT_TRUE(SameBytes(a.bytes(), expectedA)) << batch;
        ASSERT_TRUE(SameBytes(b.bytes(), expectedB)) << batch;
    }
}

}  // namespace
}  // namespace orvane::accumulate
