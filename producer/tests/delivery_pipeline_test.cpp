// The delivery pipeline: a batch handed over while B is still full does not
// hold the renderer up, at most one batch waits beyond B, every batch reaches
// A once and whole, and what A finishes meanwhile is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <thread>

#include <orvane/producer/delivery_pipeline.h>

#include "java_side_connection.h"

namespace orvane::producer {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::JavaSideConnection;

TileBatch BatchOf(std::int32_t samples, std::initializer_list<std::int32_t> tiles) {
    TileBatch batch;
    batch.samples = samples;
    for (std::int32_t t : tiles) {
        TileSamples& tile = batch.tiles.emplace_back();
        tile.tile = t;
        for (Color& c : tile.color) c = {0.5f, 0.25f, 0.125f, 0.0f};
        for (float& m : tile.secondMoment) m = 0.5f;
    }
    return batch;
}

TEST(DeliveryPipeline, TakesTheNextBatchWhileBIsStillFullAndDeliversEachOnceInOrder) {
    Exchange exchange;
    DeliveryPipeline pipeline(*exchange.images, exchange.limits);

    TileBatch batch = BatchOf(2, {1, 2});
    EXPECT_FALSE(pipeline.Submit(batch).has_value());
    const auto first = pipeline.Finish();
    ASSERT_TRUE(first && first->receipt);
    EXPECT_EQ(first->sequence, 0u);
    EXPECT_EQ(first->receipt->delivered, (std::vector<std::int32_t>{1, 2}));

    // B holds the first batch and nobody folds it: the second is taken all
    // the same, and the renderer gets memory back to render the third into.
    batch = BatchOf(3, {2, 5});
    EXPECT_FALSE(pipeline.Submit(batch).has_value());

    // The third waits for the second, which waits for the fold of the first.
    std::jthread javaSide([&] {
        for (int folds = 0; folds < 2;)
            if (exchange.java.FoldIfFull()) ++folds;
            else std::this_thread::sleep_for(1ms);
    });
    TileBatch third = BatchOf(4, {5});
    const auto second = pipeline.Submit(third);
    ASSERT_TRUE(second && second->receipt);
    EXPECT_EQ(second->sequence, 1u);
    EXPECT_EQ(second->samples, 3);
    EXPECT_EQ(second->receipt->delivered, (std::vector<std::int32_t>{2, 5}));
    EXPECT_EQ(third.samples, 3) << "the memory given back is the second batch's, delivered now";

    const auto last = pipeline.Finish();
    ASSERT_TRUE(last && last->receipt);
    EXPECT_EQ(last->sequence, 2u);
    javaSide.join();
    ASSERT_TRUE(exchange.java.FoldIfFull());

    const image::ImageZ& a = exchange.java.A();
    EXPECT_EQ(a.tiles[1].samples, 2);
    EXPECT_EQ(a.tiles[2].samples, 2 + 3);
    EXPECT_EQ(a.tiles[5].samples, 3 + 4);
    EXPECT_EQ(a.tiles[0].samples, 0);
    EXPECT_FALSE(pipeline.Finish().has_value());
}

TEST(DeliveryPipeline, DropsWhatATurnedFinishedWhileTheBatchWasInFlight) {
    Exchange exchange;
    DeliveryPipeline pipeline(*exchange.images, exchange.limits);
    TileBatch batch = BatchOf(2, {3, 4});
    EXPECT_FALSE(pipeline.Submit(batch).has_value());
    ASSERT_TRUE(pipeline.Finish());
    batch = BatchOf(2, {3, 4});
    EXPECT_FALSE(pipeline.Submit(batch).has_value());  // waits behind the first

    // The fold of the first batch finishes tile 3, as a union may.
    native::Connection& java = exchange.java.Connection();
    ASSERT_TRUE(native::TryLock(java, 2'000));
    native::UnionImages(java, 0.05f, 1'000, 10'000);
    exchange.java.A().tiles[3].finished = image::kTileFinished;
    native::Unlock(java);

    const auto second = pipeline.Finish();
    ASSERT_TRUE(second && second->receipt);
    EXPECT_EQ(second->receipt->dropped, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(second->receipt->delivered, (std::vector<std::int32_t>{4}));
    EXPECT_TRUE(pipeline.LatestAccumulation().finished[3]);
    ASSERT_TRUE(exchange.java.FoldIfFull());
    EXPECT_EQ(exchange.java.A().tiles[3].samples, 2);
    EXPECT_EQ(exchange.java.A().tiles[4].samples, 4);
}

TEST(DeliveryPipeline, TakesNothingMoreAfterAFailureAndCancelsTheWaitingBatchAtTheEnd) {
    Exchange exchange;
    exchange.limits.consumptionTimeout = 50ms;
    {
        DeliveryPipeline pipeline(*exchange.images, exchange.limits);
        TileBatch batch = BatchOf(2, {1});
        EXPECT_FALSE(pipeline.Submit(batch).has_value());
        batch = BatchOf(2, {6});
        const auto first = pipeline.Submit(batch);  // B stays full: this one times out
        ASSERT_TRUE(first && first->receipt);

        TileBatch third = BatchOf(5, {7});
        const auto failed = pipeline.Submit(third);
        ASSERT_TRUE(failed.has_value());
        ASSERT_FALSE(failed->receipt);
        EXPECT_EQ(failed->receipt.error(), Failure::consumption_timed_out);
        EXPECT_EQ(third.samples, 5) << "a batch offered after a failure stays with the caller";
        EXPECT_FALSE(pipeline.Finish().has_value());

        // One more, left waiting for a B nobody empties when the pipeline ends.
        EXPECT_FALSE(pipeline.Submit(third).has_value());
    }
    // Only the first batch ever reached B.
    const image::ImageZ& b = exchange.java.B();
    EXPECT_EQ(b.tiles[0].index, 1);
    EXPECT_EQ(b.tiles[1].samples, 0);
}

}  // namespace
}  // namespace orvane::producer
