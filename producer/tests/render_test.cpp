// The progressive render: the same samples whatever the threads, new samples
// per batch, and the brightness measure behind the second moments.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>

#include "render/batch_renderer.h"
#include "render/scene.h"

namespace orvane::render {
namespace {

constexpr std::int32_t kWidth = 64, kHeight = 32;

std::vector<std::int32_t> AllTiles() {
    std::vector<std::int32_t> tiles(kWidth * kHeight / 256);
    std::iota(tiles.begin(), tiles.end(), 0);
    return tiles;
}

bool SameBits(const producer::TileBatch& a, const producer::TileBatch& b) {
    if (a.samples != b.samples || a.tiles.size() != b.tiles.size()) return false;
    for (std::size_t i = 0; i < a.tiles.size(); ++i) {
        if (a.tiles[i].tile != b.tiles[i].tile) return false;
        if (std::memcmp(a.tiles[i].color.data(), b.tiles[i].color.data(), sizeof a.tiles[i].color) != 0) return false;
        if (std::memcmp(a.tiles[i].secondMoment.data(), b.tiles[i].secondMoment.data(),
                        sizeof a.tiles[i].secondMoment) != 0)
            return false;
    }
    return true;
}

TEST(RenderBatch, GivesTheSameBitsOnAnyNumberOfThreads) {
    const Scene scene(kWidth, kHeight);
    const std::atomic<bool> running{false};
    const RenderKey key{7, StreamPurpose::progressive, 3};
    const auto alone = RenderBatch(scene, kWidth, AllTiles(), 4, key, 1, running);
    ASSERT_EQ(alone.tiles.size(), 8u);
    for (unsigned threads : {2u, 5u, 16u})
        EXPECT_TRUE(SameBits(alone, RenderBatch(scene, kWidth, AllTiles(), 4, key, threads, running)))
            << threads << " threads";
}

TEST(RenderBatch, DrawsNewSamplesForEveryBatchSeedAndPurpose) {
    const Scene scene(kWidth, kHeight);
    const std::atomic<bool> running{false};
    const RenderKey base{7, StreamPurpose::progressive, 3};
    const auto reference = RenderBatch(scene, kWidth, AllTiles(), 4, base, 2, running);
    struct Case {
        const char* name;
        RenderKey key;
    };
    const Case cases[] = {
        {"NextBatch", {7, StreamPurpose::progressive, 4}},
        {"OtherSeed", {8, StreamPurpose::progressive, 3}},
        {"ReferencePurpose", {7, StreamPurpose::reference, 3}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SameBits(reference, RenderBatch(scene, kWidth, AllTiles(), 4, c.key, 2, running))) << c.name;
}

TEST(RenderBatch, DeliversNothingOfABatchThatWasStopped) {
    const Scene scene(kWidth, kHeight);
    const std::atomic<bool> stopped{true};
    const auto batch = RenderBatch(scene, kWidth, AllTiles(), 4, {}, 3, stopped);
    EXPECT_TRUE(batch.tiles.empty());
}

TEST(RenderTile, SecondMomentIsTheMeanSquareOfEachSamplesLargestChannel) {
    const Scene scene(kWidth, kHeight);
    // With one sample the mean is the sample, so the moment is exactly the
    // square of its largest channel (up to rounding to float).
    const auto one = RenderTile(scene, kWidth, 5, 1, {3, StreamPurpose::progressive, 0});
    for (std::size_t e = 0; e < producer::kTileElements; ++e) {
        const auto& c = one.color[e];
        const double brightest = std::max({c[0], c[1], c[2]});
        ASSERT_NEAR(one.secondMoment[e], brightest * brightest, 1e-6 * (1.0 + brightest * brightest)) << e;
    }
    // With many, it is at least the square of the largest mean (the mean of
    // the largest channel is at least the largest mean).
    const auto many = RenderTile(scene, kWidth, 5, 16, {3, StreamPurpose::progressive, 0});
    for (std::size_t e = 0; e < producer::kTileElements; ++e) {
        const auto& c = many.color[e];
        const float brightest = std::max({c[0], c[1], c[2]});
        ASSERT_GE(many.secondMoment[e] * (1.0f + 1e-6f), brightest * brightest) << e;
    }
}

}  // namespace
}  // namespace orvane::render
