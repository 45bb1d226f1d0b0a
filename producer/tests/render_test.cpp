// The progressive render: the same samples whatever the threads, new samples
// per batch, the brightness measure behind the second moments, and the
// reference file's layout.
#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "render/batch_renderer.h"
#include "render/reference_image.h"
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
    for (std::size_t e = 0; e < image::kTileElements; ++e) {
        const auto& c = one.color[e];
        const double brightest = std::max({c[0], c[1], c[2]});
        ASSERT_NEAR(one.secondMoment[e], brightest * brightest, 1e-6 * (1.0 + brightest * brightest)) << e;
    }
    // With many, it is at least the square of the largest mean (the mean of
    // the largest channel is at least the largest mean).
    const auto many = RenderTile(scene, kWidth, 5, 16, {3, StreamPurpose::progressive, 0});
    for (std::size_t e = 0; e < image::kTileElements; ++e) {
        const auto& c = many.color[e];
        const float brightest = std::max({c[0], c[1], c[2]});
        ASSERT_GE(many.secondMoment[e] * (1.0f + 1e-6f), brightest * brightest) << e;
    }
}

TEST(ReferenceExr, RoundTripsWithRowsStoredTopDown) {
    ReferenceImage image;
    image.width = 16;
    image.height = 8;
    image.samples = 123;
    for (std::int32_t p = 0; p < 16 * 8; ++p) {
        image.mean.push_back({static_cast<float>(p), 0.5f, -1.0f});
        image.variance.push_back({2.0f * static_cast<float>(p), 0.25f, 3.0f});
    }
    const auto path = std::filesystem::path(::testing::TempDir()) / "reference_round_trip.exr";
    std::string error;
    ASSERT_TRUE(WriteReferenceExr(image, path, error)) << error;

    const auto back = ReadReferenceExr(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->height, 8);
    EXPECT_EQ(back->samples, 123);
    EXPECT_EQ(back->mean, image.mean);
    EXPECT_EQ(back->variance, image.variance);

    // File row 0 is the top of the picture: our row y = 7.
    Imf::InputFile file(path.string().c_str());
    std::vector<float> red(16 * 8);
    Imf::FrameBuffer frame;
    frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(red.data()), sizeof(float), 16 * sizeof(float)));
    file.setFrameBuffer(frame);
    file.readPixels(0, 7);
    EXPECT_EQ(red[0], static_cast<float>(7 * 16));
    EXPECT_EQ(red[7 * 16 + 3], 3.0f);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace orvane::render
