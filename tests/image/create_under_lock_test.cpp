// Creating an image whose objects exist already, with a producer attached
// and writing a batch into the block under the image's mutex: the creator
// writes its dimensions and clears only once it holds that mutex, so the
// batch is never torn, and a producer that keeps the mutex makes the create
// fail with nothing written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "image/image_z.h"
#include "support/holder_process.h"
#include "support/shared_image_names.h"
#include "support/system_error_print.h"

namespace orvane::image {
namespace {

using testing::HolderProcess;
using testing::CreateImage;
using ObjectNames = testing::ImageObjectNames;

// A producer attached to the image and halfway through a batch: it holds
// the mutex and has written part of what it delivers.
void StartBatch(HolderProcess& producer, const ObjectNames& names, std::int32_t width, std::int32_t height) {
    ASSERT_EQ(producer.Create(names.mapping, names.mutex, width, height), "attached");
    ASSERT_EQ(producer.Lock(0), "acquired");
    ASSERT_EQ(producer.Ask("mark"), "marked");
}

// Long enough that a creator which does not wait for the mutex has returned.
constexpr std::chrono::milliseconds kWhileHeld{200};

TEST(CreatingOverAnImageBeingWritten, WaitsForTheProducersBatchAndThenClearsIt) {
    const ObjectNames names;
    HolderProcess producer;
    StartBatch(producer, names, 32, 32);

    auto creating = std::async(std::launch::async, [&] { return CreateImage(names, 16, 16); });
    EXPECT_EQ(creating.wait_for(kWhileHeld), std::future_status::timeout) << "created without the mutex";
    EXPECT_EQ(producer.Ask("header"), "32 32 0 0.5") << "the batch was written over while its producer held the mutex";

    // The producer finishes its batch and lets go; only then is it cleared,
    // whole, and the new dimensions written.
    ASSERT_EQ(producer.Ask("mark"), "marked");
    ASSERT_EQ(producer.Ask("unlock"), "unlocked");
    const auto image = creating.get();
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_EQ(producer.Ask("header"), "16 16 1 0");
    EXPECT_EQ(image->color[0][0], 0.0f);
    // The creator let go of the mutex again.
    EXPECT_EQ(producer.Lock(0), "acquired");
    EXPECT_EQ(producer.Ask("unlock"), "unlocked");
}

TEST(CreatingOverAnImageBeingWritten, FailsWritingNothingWhenTheProducerKeepsTheMutex) {
    const ObjectNames names;
    HolderProcess producer;
    StartBatch(producer, names, 32, 32);

    // Waits kCreateLockMilliseconds, then gives up.
    const auto image = CreateImage(names, 16, 16);
    EXPECT_FALSE(image->IsAttached());
    EXPECT_EQ(image->mutex, nullptr);
    EXPECT_EQ(image->mapping, nullptr);
    EXPECT_EQ(producer.Ask("header"), "32 32 0 0.5") << "neither the dimensions nor the batch may change";
    ASSERT_EQ(producer.Ask("unlock"), "unlocked");

    // Once the producer lets go, creating works as ever.
    const auto later = CreateImage(names, 16, 16);
    ASSERT_TRUE(later->IsAttached()) << later->failure;
    EXPECT_EQ(producer.Ask("header"), "16 16 1 0");
}

TEST(CreatingOverAnImageBeingWritten, TakesOverFromAProducerThatDiedMidBatch) {
    const ObjectNames names;
    HolderProcess producer;
    StartBatch(producer, names, 16, 16);
    HolderProcess peer;  // keeps the objects alive after the producer's death
    ASSERT_EQ(peer.Open(names.mapping, names.mutex), "attached");
    producer.Kill();

    const auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_EQ(peer.Ask("header"), "16 16 1 0") << "the half-written batch is cleared";
    EXPECT_EQ(peer.Lock(0), "acquired") << "the mutex is sound again and free";
    EXPECT_EQ(peer.Ask("unlock"), "unlocked");
}

}  // namespace
}  // namespace orvane::image
