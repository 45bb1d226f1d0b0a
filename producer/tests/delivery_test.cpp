// Delivering batches into image B: where each part of a batch lands, waiting
// for the Java side to consume the previous batch, and every way a delivery
// can fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <thread>

#include <orvane/producer/delivery.h>

#include "java_side_connection.h"

namespace orvane::producer {
namespace {

using namespace std::chrono_literals;
using image::ImageZ;
using image::TileRecord;
using testing::Exchange;
using testing::JavaSideConnection;

// A value no other tile or pixel of a test batch has, so a pixel found in
// the wrong element is caught.
float PixelValue(std::int32_t tile, std::size_t element, int channel) {
    return static_cast<float>(tile) + static_cast<float>(element) / 256.0f + 0.001f * static_cast<float>(channel + 1);
}

TileBatch MakeBatch(std::int32_t samples, std::initializer_list<std::int32_t> tiles) {
    TileBatch batch;
    batch.samples = samples;
    for (std::int32_t t : tiles) {
        TileSamples& tile = batch.tiles.emplace_back();
        tile.tile = t;
        for (std::size_t e = 0; e < image::kTileElements; ++e) {
            tile.color[e] = {PixelValue(t, e, 0), PixelValue(t, e, 1), PixelValue(t, e, 2), 0.0f};
            tile.secondMoment[e] = PixelValue(t, e, 3);
        }
    }
    return batch;
}

bool IsCleared(const TileRecord& record) {
    return record.index == 0 && record.finished == 0 && record.samples == 0 && record.error == image::kClearedError;
}

// Whether another thread could take B's mutex now (it is thread-owned, so
// the owning thread itself would always get it again).
bool LockIsFree(ImageZ& b) {
    bool free = false;
    std::thread([&] {
        free = b.TryLock(0);
        if (free) b.Unlock();
    }).join();
    return free;
}

TEST(DeliverBatch, WritesRecordsAtTheFrontAndPixelsAtTheTilesOwnElements) {
    Exchange exchange;  // 64 x 32: eight tiles
    ImageZ& b = exchange.java.B();

    const auto receipt = DeliverBatch(*exchange.images, MakeBatch(12, {5, 2}), exchange.limits);
    ASSERT_TRUE(receipt) << Describe(receipt.error());
    EXPECT_EQ(receipt->delivered, (std::vector<std::int32_t>{5, 2}));
    EXPECT_TRUE(receipt->dropped.empty());
    EXPECT_FALSE(receipt->recoveredAbandonedLock);

    EXPECT_EQ(b.header->isEmpty, 0);
    const TileRecord first = b.tiles[0], second = b.tiles[1];
    EXPECT_EQ(first.index, 5);
    EXPECT_EQ(first.samples, 12);
    EXPECT_EQ(first.finished, 0);
    EXPECT_EQ(second.index, 2);
    EXPECT_EQ(second.samples, 12);
    EXPECT_EQ(second.finished, 0);
    for (std::int32_t i = 2; i < b.tileCount; ++i) EXPECT_TRUE(IsCleared(b.tiles[i])) << "record " << i;

    for (std::int32_t t = 0; t < b.tileCount; ++t) {
        const bool delivered = t == 5 || t == 2;
        for (std::size_t e = 0; e < image::kTileElements; ++e) {
            const std::size_t p = static_cast<std::size_t>(t) * 256 + e;
            ASSERT_EQ(b.color[p][0], delivered ? PixelValue(t, e, 0) : 0.0f) << "tile " << t << " element " << e;
            ASSERT_EQ(b.color[p][2], delivered ? PixelValue(t, e, 2) : 0.0f) << "tile " << t << " element " << e;
            ASSERT_EQ(b.secondMoment[p], delivered ? PixelValue(t, e, 3) : 0.0f) << "tile " << t << " element " << e;
        }
    }
    EXPECT_TRUE(LockIsFree(b));

    // The library's union folds exactly those two tiles.
    ASSERT_TRUE(exchange.java.FoldIfFull());
    for (std::int32_t t = 0; t < b.tileCount; ++t)
        EXPECT_EQ(exchange.java.A().tiles[t].samples, (t == 5 || t == 2) ? 12 : 0) << "tile " << t;
    EXPECT_EQ(exchange.java.A().color[5 * 256 + 7][1], PixelValue(5, 7, 1));
}

TEST(DeliverBatch, FoldsOverWhateverBHeldExactlyAsOverAnEmptiedB) {
    // As after loadToBAndSaveToBMP of a dump: isEmpty 1 from the file, yet
    // records with samples and pixels of every kind. The delivery does not
    // empty B's whole block, so the proof is the fold: over such a B it must
    // give A and B the very bytes it gives over a B the union emptied.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Leftover { float colorOfTileZero, momentOfTileZero; };
    // -3: a merge without samples would add 0 * -3 = -0 to A's -0 pixels.
    const Leftover leftovers[] = {{kNaN, 1.0f}, {1.0f, kInf}, {-3.0f, -3.0f}, {0.0f, 0.0f}};
    const std::initializer_list<std::int32_t> batches[] = {{3}, {0, 3}, {3, 0, 6}};
    for (const Leftover& leftover : leftovers) {
        for (const auto& tiles : batches) {
            Exchange emptied, dirty;
            for (Exchange* exchange : {&emptied, &dirty}) {
                // A holds samples in tile 0, with pixels of -0.
                ImageZ& a = exchange->java.A();
                a.tiles[0] = {0, 0, 2, 1.0f};
                for (std::size_t e = 0; e < image::kTileElements; ++e) {
                    a.color[e] = {-0.0f, 0.5f, -0.0f, 0.0f};
                    a.secondMoment[e] = -0.0f;
                }
            }
            ImageZ& b = dirty.java.B();
            for (std::int32_t i = 0; i < b.tileCount; ++i) b.tiles[i] = {i % 3, i % 2 == 0 ? -1 : 0, 500 - i, 0.5f};
            for (std::int64_t p = 0; p < b.PixelCount(); ++p) {
                b.color[p] = {leftover.colorOfTileZero, 2.0f, -1.0f, kNaN};
                b.secondMoment[p] = leftover.momentOfTileZero;
            }
            b.header->progress = 0.75f;
            b.header->isEmpty = 1;

            for (Exchange* exchange : {&emptied, &dirty}) {
                ASSERT_TRUE(DeliverBatch(*exchange->images, MakeBatch(4, tiles), exchange->limits));
                ASSERT_TRUE(exchange->java.FoldIfFull());
            }
            const ImageZ& expectedA = emptied.java.A();
            const ImageZ& expectedB = emptied.java.B();
            EXPECT_EQ(std::memcmp(dirty.java.A().block, expectedA.block, expectedA.blockSize), 0)
                << "A, leftover " << leftover.colorOfTileZero << ", batch of " << tiles.size();
            EXPECT_EQ(std::memcmp(b.block, expectedB.block, expectedB.blockSize), 0)
                << "B, leftover " << leftover.colorOfTileZero << ", batch of " << tiles.size();
        }
    }
}

TEST(DeliverBatch, WaitsUntilTheJavaSideHasConsumedThePreviousBatch) {
    Exchange exchange;
    ASSERT_TRUE(DeliverBatch(*exchange.images, MakeBatch(8, {1}), exchange.limits));

    // The Java side folds only after a while; the second delivery must not
    // overwrite the first before then.
    std::jthread javaSide([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(exchange.java.FoldIfFull());
    });
    const auto second = DeliverBatch(*exchange.images, MakeBatch(8, {1, 6}), exchange.limits);
    ASSERT_TRUE(second) << Describe(second.error());
    javaSide.join();

    // The first batch reached A whole, and B now holds the second.
    EXPECT_EQ(exchange.java.A().tiles[1].samples, 8);
    EXPECT_EQ(exchange.java.A().tiles[6].samples, 0);
    EXPECT_EQ(exchange.java.B().tiles[1].index, 6);
    ASSERT_TRUE(exchange.java.FoldIfFull());
    EXPECT_EQ(exchange.java.A().tiles[1].samples, 16);
    EXPECT_EQ(exchange.java.A().tiles[6].samples, 8);
}

TEST(DeliverBatch, DropsTilesThatAFinishedWhileTheBatchWasRendered) {
    Exchange exchange;
    // Tile 2 finished by the last union; the renderer did not know yet.
    exchange.java.A().tiles[2] = {2, -1, 64, 1.0f};

    const auto receipt = DeliverBatch(*exchange.images, MakeBatch(8, {1, 2, 3}), exchange.limits);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->delivered, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(receipt->dropped, (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(receipt->accumulation.finished[2]);
    EXPECT_EQ(receipt->accumulation.FinishedCount(), 1);
    EXPECT_EQ(exchange.java.B().tiles[0].index, 1);
    EXPECT_EQ(exchange.java.B().tiles[1].index, 3);
    EXPECT_TRUE(IsCleared(exchange.java.B().tiles[2]));
}

TEST(DeliverBatch, PublishesNothingWhenEveryTileOfTheBatchIsFinished) {
    Exchange exchange;
    exchange.java.A().tiles[4] = {4, -1, 64, 1.0f};
    exchange.java.A().header->progress = 1.0f;

    const auto receipt = DeliverBatch(*exchange.images, MakeBatch(8, {4}), exchange.limits);
    ASSERT_TRUE(receipt);
    EXPECT_TRUE(receipt->delivered.empty());
    EXPECT_EQ(receipt->accumulation.progress, 1.0f);
    EXPECT_EQ(exchange.java.B().header->isEmpty, 1);
    EXPECT_TRUE(IsCleared(exchange.java.B().tiles[0]));
    EXPECT_TRUE(LockIsFree(exchange.java.B()));
}

TEST(DeliverBatch, TimesOutWhenBIsNeverConsumed) {
    Exchange exchange;
    ASSERT_TRUE(DeliverBatch(*exchange.images, MakeBatch(8, {1}), exchange.limits));

    exchange.limits.consumptionTimeout = 50ms;
    const auto second = DeliverBatch(*exchange.images, MakeBatch(8, {7}), exchange.limits);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Failure::consumption_timed_out);
    // The unconsumed batch is still there, whole, and B is not left locked.
    EXPECT_EQ(exchange.java.B().tiles[0].index, 1);
    EXPECT_EQ(exchange.java.B().header->isEmpty, 0);
    EXPECT_TRUE(LockIsFree(exchange.java.B()));
}

TEST(DeliverBatch, StopsWaitingWhenAskedTo) {
    Exchange exchange;
    ASSERT_TRUE(DeliverBatch(*exchange.images, MakeBatch(8, {1}), exchange.limits));

    std::atomic<bool> stop{false};
    exchange.limits.stopRequested = [&stop] { return stop.load(); };
    std::jthread requester([&] {
        std::this_thread::sleep_for(50ms);
        stop = true;
    });
    const auto second = DeliverBatch(*exchange.images, MakeBatch(8, {7}), exchange.limits);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Failure::cancelled);
    EXPECT_EQ(exchange.java.B().tiles[0].index, 1);
    EXPECT_TRUE(LockIsFree(exchange.java.B()));
}

TEST(DeliverBatch, RefusesBatchesThatWouldCorruptTheAccumulation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        TileBatch batch;
        Failure failure;
    };
    Case cases[] = {
        {"NegativeTile", MakeBatch(8, {-1}), Failure::batch_tile_out_of_range},
        {"TileBeyondTheTable", MakeBatch(8, {1, 8}), Failure::batch_tile_out_of_range},
        {"RepeatedTile", MakeBatch(8, {3, 0, 3}), Failure::batch_tile_repeated},
        {"NoSamples", MakeBatch(0, {1}), Failure::batch_samples_not_positive},
        {"NegativeSamples", MakeBatch(-8, {1}), Failure::batch_samples_not_positive},
        {"ColourNotANumber", MakeBatch(8, {1, 2}), Failure::batch_value_not_finite},
        {"SecondMomentInfinite", MakeBatch(8, {1}), Failure::batch_value_not_finite},
        {"UnusedComponentNegativeInfinite", MakeBatch(8, {4}), Failure::batch_value_not_finite},
    };
    cases[5].batch.tiles[1].color[100][1] = nan;
    cases[6].batch.tiles[0].secondMoment[255] = inf;
    cases[7].batch.tiles[0].color[0][3] = -inf;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange exchange;
        const auto receipt = DeliverBatch(*exchange.images, c.batch, exchange.limits);
        ASSERT_FALSE(receipt);
        EXPECT_EQ(receipt.error(), c.failure);
        EXPECT_EQ(exchange.java.B().header->isEmpty, 1);
        EXPECT_TRUE(IsCleared(exchange.java.B().tiles[0]));
        EXPECT_TRUE(LockIsFree(exchange.java.B()));
    }
}

TEST(DeliverBatch, AcceptsEveryFiniteValue) {
    // The extremes of the finite floats, next to the infinities and NaNs
    // that are refused: the largest, the smallest subnormal, zeros of both signs.
    Exchange exchange;
    TileBatch batch = MakeBatch(8, {2});
    const float extremes[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(), -0.0f, 0.0f};
    for (std::size_t e = 0; e < image::kTileElements; ++e) {
        const float v = extremes[e % std::size(extremes)];
        batch.tiles[0].color[e] = {v, v, v, v};
        batch.tiles[0].secondMoment[e] = v;
    }
    const auto receipt = DeliverBatch(*exchange.images, batch, exchange.limits);
    ASSERT_TRUE(receipt) << Describe(receipt.error());
    EXPECT_EQ(receipt->delivered, (std::vector<std::int32_t>{2}));
}

TEST(DeliverBatch, RefusesWhenBWasReboundToOtherDimensions) {
    Exchange exchange{32, 16};
    // A dump of a 16 x 32 picture has the same block size and may be loaded
    // into B; the union would then address other pixels than ours.
    exchange.java.B().header->width = 16;
    exchange.java.B().header->height = 32;
    const auto receipt = DeliverBatch(*exchange.images, MakeBatch(8, {1}), exchange.limits);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), Failure::dimensions_differ);
    EXPECT_TRUE(LockIsFree(exchange.java.B()));
}

TEST(DeliverBatch, RefusesAndAsksForANewAttachWhenTheImagesWereCreatedAgainSmaller) {
    Exchange exchange{64, 32};
    // The Java side calls create() again for a 32 x 16 picture: the blocks
    // keep their size, but every region now starts elsewhere.
    exchange.java.CreateAgain(32, 16);
    ASSERT_TRUE(exchange.java.Created());
    const auto receipt = DeliverBatch(*exchange.images, MakeBatch(8, {1}), exchange.limits);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), Failure::dimensions_changed);
    EXPECT_EQ(exchange.images->Width(), 64);  // what the views were bound to
    EXPECT_EQ(exchange.java.B().header->isEmpty, 1);
    EXPECT_TRUE(IsCleared(exchange.java.B().tiles[0]));
    EXPECT_TRUE(LockIsFree(exchange.java.B()));

    // Attached again, the producer sees the new picture and delivers to it.
    auto again = SharedImages::Attach(exchange.java.Names());
    ASSERT_TRUE(again) << Describe(again.error());
    EXPECT_EQ(again->Width(), 32);
    EXPECT_EQ(again->Height(), 16);
    EXPECT_EQ(again->TileCount(), 2);
    ASSERT_TRUE(DeliverBatch(*again, MakeBatch(8, {1}), exchange.limits));
    ASSERT_TRUE(exchange.java.FoldIfFull());
    EXPECT_EQ(exchange.java.A().tiles[1].samples, 8);
    EXPECT_EQ(exchange.java.A().color[256 + 9][0], PixelValue(1, 9, 0));
}

}  // namespace
}  // namespace orvane::producer
