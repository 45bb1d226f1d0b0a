// Every kernel set's tile kernels against the scalar ones, bit for bit, on
// the values where vector code most easily parts from scalar code: NaNs with
// payloads and signs, signalling NaNs, signed zeros, infinities, denormals.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "accumulate/kernel_selection.h"
#include "accumulate/tile_eval.h"
#include "accumulate/tile_kernels.h"
#include "support/kernel_sets.h"

namespace orvane::accumulate {
namespace {

constexpr int kElements = kKernelTileElements;

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

const std::vector<float> kSpecials = {
    0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), 1e-5f,
    1e-4f, 0.5f, 1.0f, 2.0f, 1e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), -1.0f,
    FromBits(0x7fc00000u), FromBits(0xffc00000u), FromBits(0x7fc12345u),  // quiet NaNs
    FromBits(0x7f800001u), FromBits(0xff812345u),                         // signalling NaNs
};

class TileKernels : public testing::KernelSetTest {};

TEST_P(TileKernels, MergeEveryPairOfSpecialValuesLikeTheScalarKernel) {
    // 19 x 19 pairs fill 361 of the tile's 1280 values; the rest repeat them.
    // Weights as the merge makes them: exact fractions, 1 and +-0 for a
    // record without samples, and the huge ones of overflowing counts.
    struct Weights { float a, b; };
    const Weights weights[] = {{0.25f, 0.75f}, {1.0f, 0.0f}, {1.0f, -0.0f}, {0.0f, 1.0f},
                               {2147483648.0f, -2147483648.0f}, {1.0f / 3.0f, 2.0f / 3.0f}};
    std::array<float, 4 * kElements> colorA{}, colorB{};
    std::array<float, kElements> momentA{}, momentB{};
    for (int v = 0; v < 5 * kElements; ++v) {
        const std::size_t pair = static_cast<std::size_t>(v) % (kSpecials.size() * kSpecials.size());
        const float a = kSpecials[pair / kSpecials.size()];
        const float b = kSpecials[pair % kSpecials.size()];
        if (v < 4 * kElements) {
            colorA[v] = a;
            colorB[v] = b;
        } else {
            momentA[v - 4 * kElements] = a;
            momentB[v - 4 * kElements] = b;
        }
    }
    for (const Weights w : weights) {
        auto expectedColor = colorA;
        auto expectedMoment = momentA;
        MergeTile_scalar(expectedColor.data(), expectedMoment.data(), colorB.data(), momentB.data(), w.a, w.b);
        auto color = colorA;
        auto moment = momentA;
        ActiveTileKernels().mergeTile(color.data(), moment.data(), colorB.data(), momentB.data(), w.a, w.b);
        for (int i = 0; i < 4 * kElements; ++i)
            ASSERT_EQ(Bits(color[i]), Bits(expectedColor[i])) << "colour value " << i << ", weights " << w.a << ", " << w.b;
        for (int i = 0; i < kElements; ++i)
            ASSERT_EQ(Bits(moment[i]), Bits(expectedMoment[i])) << "moment " << i << ", weights " << w.a << ", " << w.b;
    }
}

TEST_P(TileKernels, UniteLikeTheScalarMergeScoreAndClear) {
    // Merged values of every pair of special values, scored with thresholds
    // that count most elements, some, or none.
    std::array<float, 4 * kElements> colorA{}, colorB{};
    std::array<float, kElements> momentA{}, momentB{};
    for (int v = 0; v < 5 * kElements; ++v) {
        const std::size_t pair = static_cast<std::size_t>(v * 7) % (kSpecials.size() * kSpecials.size());
        float& a = v < 4 * kElements ? colorA[v] : momentA[v - 4 * kElements];
        float& b = v < 4 * kElements ? colorB[v] : momentB[v - 4 * kElements];
        a = kSpecials[pair / kSpecials.size()];
        b = kSpecials[pair % kSpecials.size()];
    }
    for (int p = 0; p < kElements; p += 3) {  // ordinary elements among them, so scores are not all NaN
        for (int k = 0; k < 4; ++k) colorA[4 * p + k] = 0.1f * static_cast<float>(p % 17 + k), colorB[4 * p + k] = 0.3f;
        momentA[p] = 0.05f * static_cast<float>(p % 23), momentB[p] = 0.2f;
    }
    struct Case { float weightA, weightB; std::int32_t samples; float threshold; };
    const Case cases[] = {{0.25f, 0.75f, 4, 0.05f}, {1.0f, 0.0f, 12, 0.3f}, {0.5f, 0.5f, 2, 0.0f},
                          {1.0f / 3.0f, 2.0f / 3.0f, 3, std::numeric_limits<float>::quiet_NaN()},
                          {2147483648.0f, -2147483648.0f, 1, -1.0f},
                          // Counts no real tile holds, but a hostile block may: the
                          // score of a negative count tells -infinity from NaN.
                          {0.25f, 0.75f, -3, 0.05f}, {1.0f, -0.0f, 0, -1.0f}, {2.0f, -1.0f, -1, -0.0f}};
    for (const Case& c : cases) {
        const TileErrorConstants constants = TileErrorConstantsFor(c.samples, c.threshold);
        auto expectedColorA = colorA, expectedColorB = colorB;
        auto expectedMomentA = momentA, expectedMomentB = momentB;
        const float expected = UniteTile_scalar(expectedColorA.data(), expectedMomentA.data(), expectedColorB.data(),
                                                expectedMomentB.data(), c.weightA, c.weightB, constants);
        auto actualColorA = colorA, actualColorB = colorB;
        auto actualMomentA = momentA, actualMomentB = momentB;
        const float actual = ActiveTileKernels().uniteTile(actualColorA.data(), actualMomentA.data(),
                                                           actualColorB.data(), actualMomentB.data(), c.weightA,
                                                           c.weightB, constants);
        ASSERT_EQ(Bits(actual), Bits(expected)) << "T " << c.threshold;
        ASSERT_EQ(std::memcmp(actualColorA.data(), expectedColorA.data(), sizeof colorA), 0) << "T " << c.threshold;
        ASSERT_EQ(std::memcmp(actualMomentA.data(), expectedMomentA.data(), sizeof momentA), 0) << "T " << c.threshold;
        ASSERT_EQ(std::memcmp(actualColorB.data(), expectedColorB.data(), sizeof colorB), 0) << "T " << c.threshold;
        ASSERT_EQ(std::memcmp(actualMomentB.data(), expectedMomentB.data(), sizeof momentB), 0) << "T " << c.threshold;
    }
}

TEST_P(TileKernels, MergeIntoTheSameMemoryLikeTheScalarKernel) {
    std::array<float, 4 * kElements> color{}, expectedColor{};
    std::array<float, kElements> moment{}, expectedMoment{};
    for (int i = 0; i < 4 * kElements; ++i) color[i] = expectedColor[i] = kSpecials[i % kSpecials.size()];
    for (int i = 0; i < kElements; ++i) moment[i] = expectedMoment[i] = kSpecials[(i * 7) % kSpecials.size()];
    MergeTile_scalar(expectedColor.data(), expectedMoment.data(), expectedColor.data(), expectedMoment.data(), 0.25f,
                     0.75f);
    ActiveTileKernels().mergeTile(color.data(), moment.data(), color.data(), moment.data(), 0.25f, 0.75f);
    for (int i = 0; i < 4 * kElements; ++i) ASSERT_EQ(Bits(color[i]), Bits(expectedColor[i])) << i;
    for (int i = 0; i < kElements; ++i) ASSERT_EQ(Bits(moment[i]), Bits(expectedMoment[i])) << i;
}

TEST_P(TileKernels, ScoreUniformTilesOfEverySpecialPixelLikeTheScalarKernel) {
    // A tile of 256 copies of one pixel makes that pixel's contribution, or
    // its absence, visible in the score for every threshold, also those (0,
    // -0, negative) where nearly every pixel counts and one NaN would hide the
    // rest. Colour components run over special values in all three places,
    // so MaxNum's NaN and signed-zero rules are exercised in every position.
    const float channel[] = {0.0f, -0.0f, 1e-5f, 0.5f, 2.0f, std::numeric_limits<float>::infinity(), -1.0f,
                             FromBits(0x7fc00000u), FromBits(0x7f800001u)};
    const float moment[] = {0.0f, -0.0f, 0.3f, 4.0f, std::numeric_limits<float>::infinity(), -1.0f,
                            FromBits(0xffc00000u)};
    const std::int32_t samples[] = {-3, 0, 1, 4, 1000003};
    const float thresholds[] = {0.05f, 0.0f, -0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    std::array<float, 4 * kElements> color{};
    std::array<float, kElements> moments{};
    for (const float c0 : channel)
        for (const float c1 : channel)
            for (const float c2 : channel)
                for (const float s : moment) {
                    for (int p = 0; p < kElements; ++p) {
                        color[4 * p] = c0, color[4 * p + 1] = c1, color[4 * p + 2] = c2, color[4 * p + 3] = 7.0f;
                        moments[p] = s;
                    }
                    for (const std::int32_t n : samples)
                        for (const float threshold : thresholds) {
                            const TileErrorConstants constants = TileErrorConstantsFor(n, threshold);
                            const float expected = EstimateTileError_scalar(color.data(), moments.data(), constants);
                            const float actual = ActiveTileKernels().estimateTileError(color.data(), moments.data(),
                                                                                       constants);
                            ASSERT_EQ(Bits(actual), Bits(expected))
                                << "pixel " << c0 << ' ' << c1 << ' ' << c2 << ", moment " << s << ", samples " << n
                                << ", T " << threshold;
                        }
                }
}

TEST_P(TileKernels, ScoreMixedTilesInAscendingElementOrderLikeTheScalarKernel) {
    // Contributions of very different sizes in every position: any other
    // order of addition, or any lane added out of turn, shows in the bits.
    std::array<float, 4 * kElements> color{};
    std::array<float, kElements> moments{};
    for (int tile = 0; tile < 64; ++tile) {
        for (int p = 0; p < kElements; ++p) {
            const int k = (p * 37 + tile * 11) % 97;
            const float m = k % 5 == 0 ? 1e-6f * static_cast<float>(k) : static_cast<float>(k) * 0.37f;
            color[4 * p] = m, color[4 * p + 1] = m * 0.5f, color[4 * p + 2] = (k % 7 == 0) ? m * 3.0f : m;
            moments[p] = m * m * (1.0f + static_cast<float>((p + tile) % 13)) + (k % 11 == 0 ? 1e3f : 0.0f);
        }
        for (const float threshold : {0.05f, 0.3f, 1e-3f}) {
            const TileErrorConstants constants = TileErrorConstantsFor(1 + tile, threshold);
            ASSERT_EQ(Bits(ActiveTileKernels().estimateTileError(color.data(), moments.data(), constants)),
                      Bits(EstimateTileError_scalar(color.data(), moments.data(), constants)))
                << "tile " << tile << ", T " << threshold;
        }
    }
}

// The scalar kernels are the expectation here; they are held to the plain
// reference by the union's differential test.
INSTANTIATE_TEST_SUITE_P(KernelSets, TileKernels, ::testing::Values(KernelSet::sse2, KernelSet::avx2),
                         testing::KernelSetTestName);

}  // namespace
}  // namespace orvane::accumulate
