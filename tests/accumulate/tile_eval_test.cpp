// The per-tile convergence score, the finishing rule and the progress.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accumulate/kernel_selection.h"
#include "accumulate/tile_eval.h"
#include "image/owned_image.h"

namespace orvane::accumulate {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The score of the tile of `image` starting at element `firstElement`, as
// the evaluation computes it: the installed kernel from the tile's constants.
float EstimateTileError(const image::ImageZ& image, std::int64_t firstElement, std::int32_t samples,
                        float threshold) {
    return ActiveTileKernels().estimateTileError(image.color[firstElement].data(), image.secondMoment + firstElement,
                                                 TileErrorConstantsFor(samples, threshold));
}

// Fills every pixel of tile `tile` with the same colour and second moment.
void FillTile(image::ImageZ& image, std::int32_t tile, image::ColorElement color, float moment) {
    for (std::int64_t p = std::int64_t{tile} * 256; p < std::int64_t{tile} * 256 + 256; ++p) {
        image.color[p] = color;
        image.secondMoment[p] = moment;
    }
}

float ScoreOfOnePixel(image::ColorElement color, float moment, std::int32_t samples, float threshold) {
    image::OwnedImage memory(16, 16);
    image::ImageZ& image = memory;
    image.color[37] = color;
    image.secondMoment[37] = moment;
    return EstimateTileError(image, 0, samples, threshold);
}

TEST(EstimateTileError, MatchesHandComputedBinary32Results) {
    // Expected bits computed step by step, each operation rounded to binary32:
    // m = 0.5, s = 0.3, T = 0.05.
    struct Case { const char* name; std::int32_t samples; std::uint32_t expected; };
    const Case cases[] = {
        {"four samples: r = 0.258199, adds 5.16398", 4, 0x40a53f50u},
        {"one sample uses d = 1: r = 0.447214, adds 8.94427", 1, 0x410f1bbeu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bits(ScoreOfOnePixel({0.5f, 0.2f, 0.1f, 7.0f}, 0.3f, c.samples, 0.05f)), c.expected) << c.name;
        // The largest channel is the brightness, wherever it sits.
        EXPECT_EQ(Bits(ScoreOfOnePixel({0.1f, 0.2f, 0.5f, 0.0f}, 0.3f, c.samples, 0.05f)), c.expected) << c.name;
    }
}

TEST(EstimateTileError, CountsNothingWhereTheRelativeErrorIsNotANumberOrBelowThreshold) {
    struct Case { const char* name; image::ColorElement color; float moment; std::int32_t samples; float threshold; float expected; };
    const Case cases[] = {
        {"no samples: every r is not a number", {0.5f, 0.5f, 0.5f, 0}, 0.3f, 0, 0.05f, 0.0f},
        {"black pixel with samples", {0, 0, 0, 0}, 0.0f, 16, 0.05f, 0.0f},
        {"threshold not a number", {0.5f, 0.2f, 0.1f, 0}, 0.3f, 4, kNaN, 0.0f},
        {"converged pixel below threshold", {0.5f, 0.5f, 0.5f, 0}, 0.25f, 64, 0.05f, 0.0f},
        {"negative variance clamps to zero", {0.5f, 0.5f, 0.5f, 0}, 0.1f, 8, 0.05f, 0.0f},
        {"moment not a number: variance clamps to zero", {0.5f, 0.5f, 0.5f, 0}, kNaN, 8, 0.05f, 0.0f},
        {"all channels not numbers", {kNaN, kNaN, kNaN, 0}, 0.3f, 8, 0.05f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bits(ScoreOfOnePixel(c.color, c.moment, c.samples, c.threshold)), Bits(c.expected)) << c.name;
}

TEST(EstimateTileError, PassesOverChannelsThatAreNotNumbers) {
    const float expected = ScoreOfOnePixel({0.5f, 0.2f, 0.1f, 0}, 0.3f, 4, 0.05f);
    EXPECT_EQ(Bits(ScoreOfOnePixel({kNaN, 0.5f, kNaN, 0}, 0.3f, 4, 0.05f)), Bits(expected));
    EXPECT_EQ(Bits(ScoreOfOnePixel({0.5f, kNaN, 0.1f, 0}, 0.3f, 4, 0.05f)), Bits(expected));
}

TEST(EstimateTileError, ZeroThresholdNeverLetsANoisyTileFinishByItsScore) {
    const float score = ScoreOfOnePixel({0.5f, 0.2f, 0.1f, 0}, 0.3f, 4, 0.0f);
    EXPECT_TRUE(std::isinf(score) || std::isnan(score));
    EXPECT_FALSE(score <= kFinishingScore);
}

TEST(EstimateTileError, AccumulatesInAscendingElementOrder) {
    // Contributions of very different size: binary32 addition is not
    // associative, so any other order gives other bits.
    image::OwnedImage memory(16, 16);
    image::ImageZ& image = memory;
    const float moments[] = {0.3f, 1e6f, 0.2500001f, 3.0f, 0.31f, 40.0f};
    float expected = 0.0f;
    const float n = 4.0f, threshold = 0.05f;
    for (int p = 0; p < 256; ++p) {
        image.color[p] = {0.5f, 0.0f, 0.0f, 0.0f};
        image.secondMoment[p] = moments[p % 6] * (1.0f + static_cast<float>(p) / 256.0f);
        const float s = image.secondMoment[p];
        const float v = std::fmax((1.0f / 3.0f) * (n * s - (0.5f * n) * (0.5f * n) * (1.0f / n)), 0.0f);
        const float r = std::sqrt(v * (1.0f / n)) / 0.5f;
        if (r >= threshold) expected += r * (1.0f / threshold);
    }
    EXPECT_EQ(Bits(EstimateTileError(image, 0, 4, threshold)), Bits(expected));
}

struct EvaluationCase {
    const char* name;
    std::int32_t samples;
    std::int32_t finished;  // record's word before the evaluation
    float color;            // every pixel's channels
    float moment;           // every pixel's second moment
    std::int32_t minSamples, maxSamples;
    bool expectFinished;
    float expectProgress;
};

TEST(EvaluateTiles, AppliesTheFinishingRuleAndComputesProgress) {
    // A one-tile image. A pixel with colour 0.5 and moment 0.3 at four samples
    // adds 5.16 to the score, so a noisy tile (all 256 pixels) scores ~1322.
    const EvaluationCase cases[] = {
        {"open tile below the minimum: progress 64 / 256", 64, 0, 0.5f, 0.25f, 128, 256, false, 0.25f},
        {"quiet tile at the minimum finishes", 128, 0, 0.5f, 0.25f, 128, 256, true, 1.0f},
        {"noisy tile stays open", 4, 0, 0.5f, 0.3f, 1, 256, false, 4.0f / 256.0f},
        {"noisy tile at the maximum finishes", 256, 0, 0.5f, 0.3f, 1, 256, true, 1.0f},
        {"marked tile stays finished and counts the budget", 4, -1, 0.5f, 0.3f, 1, 256, true, 1.0f},
        {"other finished words do not count as marked", 4, 1, 0.5f, 0.3f, 1, 256, false, 4.0f / 256.0f},
        {"no samples with minimum 0 finishes at once", 0, 0, 0.0f, 0.0f, 0, 256, true, 1.0f},
        {"maximum 0 finishes everything, progress 0 / 0", 0, 0, 0.0f, 0.0f, 1, 0, true, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image::OwnedImage memory(16, 16);
        image::ImageZ& image = memory;
        FillTile(image, 0, {c.color, c.color, c.color, 0}, c.moment);
        image.tiles[0] = {0, c.finished, c.samples, 100.0f};

        const float progress = EvaluateTiles(image, 0.05f, c.minSamples, c.maxSamples);

        EXPECT_EQ(image.tiles[0].finished == -1, c.expectFinished);
        if (!c.expectFinished) {
            EXPECT_EQ(image.tiles[0].finished, c.finished);
        }
        if (std::isnan(c.expectProgress)) {
            EXPECT_TRUE(std::isnan(progress));  // 0 / 0: the processor's default NaN
        } else {
            EXPECT_EQ(Bits(progress), Bits(c.expectProgress));
        }
        EXPECT_EQ(Bits(image.header->progress), Bits(progress));
        EXPECT_EQ(Bits(image.tiles[0].error), Bits(EstimateTileError(image, 0, c.samples, 0.05f)));
    }
}

TEST(EvaluateTiles, FinishesAtAScoreOfExactlyEightButNotAboveUnlessAtTheMaximum) {
    // With one sample, colour 0.5 and moment 0.5 a pixel's relative error is
    // exactly 1; with T = 1 each such pixel adds exactly 1 to the score.
    struct Case { const char* name; int noisyPixels; std::int32_t maxSamples; bool finished; };
    const Case cases[] = {
        {"score 8 at the minimum", 8, 1000, true},
        {"score 9", 9, 1000, false},
        {"score 9 at the maximum", 9, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image::OwnedImage memory(16, 16);
        image::ImageZ& image = memory;
        for (int p = 0; p < c.noisyPixels; ++p) {
            image.color[p] = {0.5f, 0.5f, 0.5f, 0};
            image.secondMoment[p] = 0.5f;
        }
        image.tiles[0] = {0, 0, 1, 100.0f};
        EvaluateTiles(image, 1.0f, 1, c.maxSamples);
        EXPECT_EQ(image.tiles[0].error, static_cast<float>(c.noisyPixels));
        EXPECT_EQ(image.tiles[0].finished == -1, c.finished);
    }
}

TEST(EvaluateTiles, LocatesPixelsThroughTheRecordsIndex) {
    image::OwnedImage memory(32, 16);
    image::ImageZ& image = memory;
    FillTile(image, 1, {0.5f, 0.5f, 0.5f, 0}, 0.3f);  // noisy pixels live in tile 1
    image.tiles[0] = {1, 0, 4, 100.0f};               // record 0 describes tile 1
    image.tiles[1] = {0, 0, 4, 100.0f};               // record 1 describes quiet tile 0
    EvaluateTiles(image, 0.05f, 1, 1000);
    EXPECT_GT(image.tiles[0].error, 1000.0f);
    EXPECT_EQ(image.tiles[0].finished, 0);
    EXPECT_EQ(image.tiles[1].error, 0.0f);
    EXPECT_EQ(image.tiles[1].finished, -1);
}

TEST(EvaluateTiles, JudgesARecordNamingNoTileByItsCountsAlone) {
    image::OwnedImage memory(16, 16);
    image::ImageZ& image = memory;
    struct Case { std::int32_t index, samples; bool finished; };
    for (const Case c : {Case{5, 4, false}, Case{-1, 4, false}, Case{INT32_MAX, 300, true}}) {
        image.tiles[0] = {c.index, 0, c.samples, 42.0f};
        EvaluateTiles(image, 0.05f, 0, 256);
        EXPECT_EQ(image.tiles[0].finished == -1, c.finished) << c.index;
        EXPECT_EQ(image.tiles[0].error, 42.0f) << c.index;
    }
}

TEST(EvaluateTiles, KeepsTheRunningTotalDefinedForHostileSampleCounts) {
    image::OwnedImage memory(32, 16);
    image::ImageZ& image = memory;
    image.tiles[0] = {0, 0, INT32_MAX, 100.0f};
    image.tiles[1] = {1, 0, INT32_MAX, 100.0f};
    // Both finish at the maximum and add it: the int32 total wraps to -2,
    // exactly as the format's two's-complement sum does.
    const float progress = EvaluateTiles(image, 0.0f, INT32_MAX, INT32_MAX);
    EXPECT_EQ(image.tiles[0].finished, -1);
    EXPECT_EQ(image.tiles[1].finished, -1);
    EXPECT_EQ(Bits(progress), Bits(static_cast<float>(-2) / (2.0f * static_cast<float>(INT32_MAX))));
}

}  // namespace
}  // namespace orvane::accumulate
