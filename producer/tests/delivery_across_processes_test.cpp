// Delivering while another process holds image B's lock, or after one died
// holding it.
#include <gtest/gtest.h>

#include <chrono>

#include <orvane/producer/delivery.h>

#include "java_side_connection.h"
#include "support/holder_process.h"

namespace orvane::producer {
namespace {

using namespace std::chrono_literals;
using orvane::testing::HolderProcess;
using testing::JavaSideConnection;

TileBatch OneTile(std::int32_t tile, float value) {
    TileBatch batch;
    batch.samples = 8;
    TileSamples& samples = batch.tiles.emplace_back();
    samples.tile = tile;
    for (auto& c : samples.color) c = {value, value, value, 0.0f};
    samples.secondMoment.fill(value * value);
    return batch;
}

struct CrossProcessExchange {
    CrossProcessExchange() : java(64, 32) {
        EXPECT_TRUE(java.Created());
        auto attached = SharedImages::Attach(java.Names());
        EXPECT_TRUE(attached.has_value());
        if (attached) images = std::make_unique<SharedImages>(std::move(*attached));
        EXPECT_EQ(holder.Open(java.Names().mappingB, java.Names().mutexB), "attached");
    }
    JavaSideConnection java;
    std::unique_ptr<SharedImages> images;
    HolderProcess holder;
    DeliveryLimits limits{.lockTimeout = 2'000ms, .consumptionTimeout = 10'000ms, .pollInterval = 1ms, .stopRequested = {}};
};

TEST(DeliverBatchAcrossProcesses, TimesOutWhileAnotherProcessHoldsTheLock) {
    CrossProcessExchange exchange;
    ASSERT_EQ(exchange.holder.Lock(0), "acquired");

    exchange.limits.lockTimeout = 100ms;
    const auto receipt = DeliverBatch(*exchange.images, OneTile(2, 0.5f), exchange.limits);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), Failure::lock_timed_out);
    EXPECT_EQ(exchange.java.B().header->isEmpty, 1);
    EXPECT_EQ(exchange.java.B().tiles[0].samples, 0);

    // Once the holder lets go, the same delivery goes through.
    ASSERT_EQ(exchange.holder.Ask("unlock"), "unlocked");
    EXPECT_TRUE(DeliverBatch(*exchange.images, OneTile(2, 0.5f), exchange.limits));
    EXPECT_EQ(exchange.java.B().tiles[0].index, 2);
}

TEST(DeliverBatchAcrossProcesses, ClearsBWhenItsLastHolderDiedHoldingTheLock) {
    CrossProcessExchange exchange;
    // The holder takes B, leaves it looking like a batch (isEmpty 0 and a
    // pixel of tile 0 written), and dies inside its critical section.
    ASSERT_EQ(exchange.holder.Lock(0), "acquired");
    ASSERT_EQ(exchange.holder.Ask("mark"), "marked");
    exchange.holder.Send("die");
    exchange.holder.Wait();

    const auto receipt = DeliverBatch(*exchange.images, OneTile(3, 0.25f), exchange.limits);
    ASSERT_TRUE(receipt) << Describe(receipt.error());
    EXPECT_TRUE(receipt->recoveredAbandonedLock);
    EXPECT_EQ(receipt->delivered, (std::vector<std::int32_t>{3}));
    // What the dead holder left is gone; only this batch is in B.
    const image::ImageZ& b = exchange.java.B();
    EXPECT_EQ(b.color[0][0], 0.0f);
    EXPECT_EQ(b.tiles[0].index, 3);
    EXPECT_EQ(b.tiles[0].samples, 8);
    EXPECT_EQ(b.color[3 * 256][1], 0.25f);
    EXPECT_EQ(b.header->isEmpty, 0);

    // And the mutex is sound again: the Java side takes it and folds the batch.
    EXPECT_TRUE(exchange.java.FoldIfFull());
    EXPECT_EQ(exchange.java.A().tiles[3].samples, 8);
}

}  // namespace
}  // namespace orvane::producer
