// An ImageZ in named shared memory, with its named mutex, against real
// objects shared with real second processes (the image_holder program).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/block_format.h"
#include "image/image_z.h"
#include "support/holder_process.h"
#include "support/shared_image_names.h"
#include "support/system_error_print.h"

namespace orvane::image {
namespace {

using platform::LockOutcome;
using testing::HolderProcess;
using testing::CreateImage;
using testing::OpenImage;
using testing::UniqueObjectName;
using ObjectNames = testing::ImageObjectNames;

void ExpectHoldsNothing(const ImageZ& image) {
    EXPECT_FALSE(image.IsAttached());
    EXPECT_EQ(image.mutex, nullptr);
    EXPECT_EQ(image.mapping, nullptr);
    EXPECT_EQ(image.block, nullptr);
}

// Long enough that a waiter which does not wait would have returned by then.
void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// ---------------------------------------------------------------------------
// Creating and attaching

TEST(SharedImageCreation, SixteenBySixteenGivesAClearedBlockOfExactlyItsSize) {
    const ObjectNames names;
    const auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_NE(image->mutex, nullptr);
    EXPECT_NE(image->mapping, nullptr);
    EXPECT_EQ(image->blockSize, 37'904);
    // The system may round the view up to its page size, never down.
    EXPECT_GE(image->capacity, 37'904u);
    EXPECT_EQ(image->header->width, 16);
    EXPECT_EQ(image->header->height, 16);
    EXPECT_EQ(image->header->isEmpty, 1);
    EXPECT_EQ(image->header->progress, 0.0f);
    EXPECT_EQ(image->tileCount, 1);
    EXPECT_EQ(reinterpret_cast<std::byte*>(image->tiles) - image->block, 20'496);
    EXPECT_EQ(image->tiles[0].error, 100.0f);
}

TEST(SharedImageCreation, AttachingProcessSeesTheCreatorsDimensionsAndWrites) {
    const ObjectNames names;
    const auto image = CreateImage(names, 32, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    HolderProcess holder;
    ASSERT_EQ(holder.Open(names.mapping, names.mutex), "attached");
    EXPECT_EQ(holder.Ask("header"), "32 16 1 0");

    image->header->progress = 0.25f;
    EXPECT_EQ(holder.Ask("header"), "32 16 1 0.25");
    ASSERT_EQ(holder.Ask("mark"), "marked");
    EXPECT_EQ(image->header->isEmpty, 0);
    EXPECT_EQ(image->color[0][2], 3.0f);
}

struct MissingObjectCase {
    const char* behaviour;
    bool mutexExists;
    bool mappingExists;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const MissingObjectCase& row, std::ostream* out) { *out << row.behaviour; }
};

class OpeningMissingObjects : public ::testing::TestWithParam<MissingObjectCase> {};

TEST_P(OpeningMissingObjects, LeavesTheImageUnattachedHoldingNothing) {
    const MissingObjectCase& row = GetParam();
    // The objects that do exist belong to another image, under names of
    // their own for the missing kind.
    const ObjectNames existing;
    const ObjectNames wanted{row.mappingExists ? existing.mapping : UniqueObjectName("absent-map"),
                             row.mutexExists ? existing.mutex : UniqueObjectName("absent-mtx")};
    const auto owner = CreateImage(existing, 16, 16);
    ASSERT_TRUE(owner->IsAttached()) << owner->failure;

    const auto image = OpenImage(wanted);
    ExpectHoldsNothing(*image);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpeningMissingObjects,
    ::testing::Values(MissingObjectCase{"MissingMutexOpensNoMapping", false, true},
                      MissingObjectCase{"MissingMappingGivesBackTheMutex", true, false},
                      MissingObjectCase{"NeitherExists", false, false}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(SharedImageCreation, CreatingOverLiveObjectsReusesThemWithNewDimensionsCleared) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 32, 32), "attached");
    ASSERT_EQ(holder.Ask("mark"), "marked");

    const auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    // The holder's larger mapping, not a new one of our size.
    EXPECT_GE(image->capacity, static_cast<std::uint64_t>(BlockSize(32, 32)));
    EXPECT_EQ(image->blockSize, BlockSize(16, 16));
    EXPECT_EQ(image->header->isEmpty, 1);
    EXPECT_EQ(image->color[0][0], 0.0f);
    // The holder sees our dimensions and our clear in its own view...
    EXPECT_EQ(holder.Ask("header"), "16 16 1 0");
    // ...and shares our mutex.
    ASSERT_EQ(holder.Lock(0), "acquired");
    EXPECT_FALSE(image->TryLock(0));
    EXPECT_EQ(holder.Ask("unlock"), "unlocked");
    EXPECT_TRUE(image->TryLock(0));
    image->Unlock();
}

TEST(SharedImageCreation, CreatingOverASmallerLiveMappingFailsAndLeavesItUntouched) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 16, 16), "attached");
    ASSERT_EQ(holder.Ask("mark"), "marked");

    const auto image = CreateImage(names, 32, 32);
    ExpectHoldsNothing(*image);
    EXPECT_EQ(holder.Ask("header"), "16 16 0 0.5");
    // The refused attempt kept nothing of the mutex either.
    EXPECT_EQ(holder.Lock(0), "acquired");
    EXPECT_EQ(holder.Ask("unlock"), "unlocked");
}

TEST(SharedImageCreation, CreatingWithUnusableDimensionsMakesNoObjects) {
    const ObjectNames names;
    const auto image = CreateImage(names, 15, 16);
    ExpectHoldsNothing(*image);
    const auto opened = OpenImage(names);
    ExpectHoldsNothing(*opened);
}

struct BadHeaderCase {
    const char* behaviour;
    std::int32_t width;
    std::int32_t height;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const BadHeaderCase& row, std::ostream* out) { *out << row.behaviour; }
};

class AttachingToBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(AttachingToBadHeader, RefusesAndHoldsNothing) {
    const BadHeaderCase& row = GetParam();
    const ObjectNames names;
    const auto creator = CreateImage(names, 16, 16);
    ASSERT_TRUE(creator->IsAttached()) << creator->failure;
    creator->header->width = row.width;
    creator->header->height = row.height;

    const auto image = OpenImage(names);
    ExpectHoldsNothing(*image);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AttachingToBadHeader,
    ::testing::Values(BadHeaderCase{"WidthNotAMultipleOfTheTile", 17, 16},
                      BadHeaderCase{"HeightNotAMultipleOfTheTile", 16, 8},
                      BadHeaderCase{"ZeroWidth", 0, 16},
                      BadHeaderCase{"NegativeHeight", 16, -16},
                      // 56,336 bytes: more than the 16 x 16 mapping even rounded up to a page.
                      BadHeaderCase{"BlockLargerThanTheMapping", 32, 16},
                      BadHeaderCase{"ElementCountBeyondInt32", 65'536, 65'536},
                      BadHeaderCase{"HugestMultiplesOfTheTile", 0x7FFFFFF0, 0x7FFFFFF0}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

// ---------------------------------------------------------------------------
// Locking across processes

// An image of ours and a holder process attached to the same objects.
class SharedImageLocking : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = CreateImage(names_, 16, 16);
        ASSERT_TRUE(image_->IsAttached()) << image_->failure;
        holder_ = std::make_unique<HolderProcess>();
        ASSERT_EQ(holder_->Open(names_.mapping, names_.mutex), "attached");
    }

    ObjectNames names_;
    std::unique_ptr<ImageZ> image_;
    std::unique_ptr<HolderProcess> holder_;
};

// The Java side's tryLock over the seam's wait: a count of milliseconds,
// true for an acquisition. (The mutex's own behaviours are the table of
// image/named_mutex_test.cpp.)
TEST_F(SharedImageLocking, TryLockIsFalseWhileAnotherProcessHoldsItAndTrueOnceReleased) {
    ASSERT_EQ(holder_->Lock(0), "acquired");
    EXPECT_FALSE(image_->TryLock(0));
    EXPECT_FALSE(image_->TryLock(30));
    EXPECT_EQ(image_->Lock(0), LockOutcome::timed_out);
    ASSERT_EQ(holder_->Ask("unlock"), "unlocked");
    EXPECT_TRUE(image_->TryLock(0));
    EXPECT_EQ(holder_->Lock(0), "timed_out");
    image_->Unlock();
    EXPECT_TRUE(image_->TryLock(30));
    image_->Unlock();
    EXPECT_EQ(holder_->Lock(0), "acquired");
}

TEST_F(SharedImageLocking, TryLockMinusOneWaitsUntilTheOtherProcessReleases) {
    ASSERT_EQ(holder_->Lock(0), "acquired");

    std::atomic<bool> acquired{false};
    std::promise<void> mayUnlock;
    std::thread waiter([&] {
        const bool result = image_->TryLock(-1);
        acquired = result;
        mayUnlock.get_future().wait();
        if (result) image_->Unlock();
    });

    PauseBriefly();
    EXPECT_FALSE(acquired) << "the wait returned while the holder still held the mutex";
    ASSERT_EQ(holder_->Ask("unlock"), "unlocked");
    while (!acquired) std::this_thread::yield();
    EXPECT_EQ(holder_->Lock(0), "timed_out");  // it is ours now
    mayUnlock.set_value();
    waiter.join();
    EXPECT_EQ(holder_->Lock(0), "acquired");
}

enum class HowTheOwnerEnds { killedWhileIdle, killsItself, killedWhileWeWait };

struct AbandonCase {
    const char* behaviour;
    HowTheOwnerEnds end;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const AbandonCase& row, std::ostream* out) { *out << row.behaviour; }
};

class AbandonedMutex : public SharedImageLocking, public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(AbandonedMutex, NextWaiterAcquiresItAsOwnerDiedAndItIsSoundAfterwards) {
    ASSERT_EQ(holder_->Lock(0), "acquired");

    LockOutcome outcome = LockOutcome::failed;
    switch (GetParam().end) {
        case HowTheOwnerEnds::killedWhileIdle:
            holder_->Kill();
            outcome = image_->Lock(platform::kWaitForever);
            break;
        case HowTheOwnerEnds::killsItself:
            ASSERT_TRUE(holder_->Send("die"));
            holder_->Wait();
            outcome = image_->Lock(0);
            break;
        case HowTheOwnerEnds::killedWhileWeWait: {
            auto waited = std::async(std::launch::async, [&] {
                const LockOutcome result = image_->Lock(platform::kWaitForever);
                // Released by the thread that owns it, before that thread ends.
                if (platform::IsAcquired(result)) image_->Unlock();
                return result;
            });
            PauseBriefly();
            holder_->Kill();
            outcome = waited.get();
            ASSERT_EQ(image_->Lock(0), LockOutcome::acquired);
            break;
        }
    }
    EXPECT_EQ(outcome, LockOutcome::acquired_owner_died);

    // Handed on once: later acquisitions are ordinary ones.
    image_->Unlock();
    EXPECT_EQ(image_->Lock(0), LockOutcome::acquired);
    image_->Unlock();
    HolderProcess next;
    ASSERT_EQ(next.Open(names_.mapping, names_.mutex), "attached");
    EXPECT_EQ(next.Lock(0), "acquired");
    EXPECT_FALSE(image_->TryLock(0));
    EXPECT_EQ(next.Ask("unlock"), "unlocked");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AbandonedMutex,
    ::testing::Values(AbandonCase{"HolderKilledWhileHolding", HowTheOwnerEnds::killedWhileIdle},
                      AbandonCase{"HolderEndingItselfWhileHolding", HowTheOwnerEnds::killsItself},
                      AbandonCase{"HolderKilledWhileWeWaitForIt", HowTheOwnerEnds::killedWhileWeWait}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST_F(SharedImageLocking, TryLockCountsAnAbandonedMutexAsAcquired) {
    ASSERT_EQ(holder_->Lock(0), "acquired");
    holder_->Kill();
    EXPECT_TRUE(image_->TryLock(-1));
    image_->Unlock();
}

struct UnattachedCase {
    const char* behaviour;
    bool failedConstruction;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const UnattachedCase& row, std::ostream* out) { *out << row.behaviour; }
};

class UnattachedImage : public ::testing::TestWithParam<UnattachedCase> {};

TEST_P(UnattachedImage, RefusesTryLockAndIgnoresUnlock) {
    const ObjectNames missing;
    const auto image = GetParam().failedConstruction ? OpenImage(missing) : std::make_unique<ImageZ>();
    ASSERT_FALSE(image->IsAttached());
    EXPECT_FALSE(image->TryLock(0));
    EXPECT_FALSE(image->TryLock(-1));  // refused at once, not waited on
    EXPECT_EQ(image->Lock(platform::kWaitForever), LockOutcome::failed);
    image->Unlock();
    EXPECT_FALSE(image->IsAttached());
}

INSTANTIATE_TEST_SUITE_P(Rows, UnattachedImage,
                         ::testing::Values(UnattachedCase{"DefaultConstructed", false},
                                           UnattachedCase{"FailedToOpen", true}),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

// ---------------------------------------------------------------------------
// Creating at the same time

TEST(SharedImageCreation, ProcessesCreatingTheSameImageAtOnceShareOneMutexAndOneMapping) {
    constexpr int kRounds = 12;
    constexpr int kCreators = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ObjectNames names;
        std::vector<std::unique_ptr<HolderProcess>> creators;
        for (int i = 0; i < kCreators; ++i) creators.push_back(std::make_unique<HolderProcess>());

        // All are waiting for a command; send them theirs back to back.
        const std::string command = "create " + names.mapping + " " + names.mutex + " 16 16";
        for (auto& creator : creators) ASSERT_TRUE(creator->Send(command));
        for (auto& creator : creators) ASSERT_EQ(creator->Answer(), "attached");

        // One mutex: whoever holds it excludes all others.
        ASSERT_EQ(creators[0]->Lock(0), "acquired");
        for (int i = 1; i < kCreators; ++i) EXPECT_EQ(creators[i]->Lock(0), "timed_out");
        ASSERT_EQ(creators[0]->Ask("unlock"), "unlocked");
        EXPECT_EQ(creators[kCreators - 1]->Lock(0), "acquired");
        ASSERT_EQ(creators[kCreators - 1]->Ask("unlock"), "unlocked");

        // One mapping: a write by one is seen by all.
        ASSERT_EQ(creators[1]->Ask("mark"), "marked");
        for (auto& creator : creators) EXPECT_EQ(creator->Ask("header"), "16 16 0 0.5");
        for (auto& creator : creators) EXPECT_EQ(creator->Exit(), 0);
    }
}

TEST(SharedImageCreation, ChurningCreatorsOpenersAndClosersOfOneNameNeverSplitTheObjects) {
    // Every handle is its own open of the objects, so threads of one process
    // meet exactly as processes do, only far more often: the objects keep
    // vanishing with their last holder and being made anew while others open
    // them. Under the lock each thread checks a slack element of the block,
    // which Clear never touches, against the stamp last written under the
    // lock, then writes the next stamp. The element holds that stamp, or 0 in
    // an object made anew; anything else means two objects of one name were
    // alive at once. Two threads inside at once mean two mutexes.
    const ObjectNames names;
    constexpr int kThreads = 6;
    constexpr int kRounds = 400;
    constexpr std::int64_t kSlackElement = ElementCount(16, 16) - 1;
    std::atomic<int> lastStamp{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> splits{0};
    std::atomic<int> failedCreates{0};
    std::atomic<int> failedLocks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Mostly openers: they are the ones that can catch an object
            // while its last holder removes it.
            const bool opening = t % 3 != 0;
            for (int round = 0; round < kRounds; ++round) {
                const auto image = opening ? OpenImage(names) : CreateImage(names, 16, 16);
                if (!image->IsAttached()) {
                    if (!opening) ++failedCreates;  // an opener may find nothing: that is fine
                    continue;
                }
                if (!image->TryLock(-1)) {
                    ++failedLocks;
                    continue;
                }
                if (inside.fetch_add(1) != 0) ++overlaps;
                float& stamp = image->color[kSlackElement][3];
                if (stamp != 0.0f && stamp != static_cast<float>(lastStamp.load())) ++splits;
                stamp = static_cast<float>(lastStamp.fetch_add(1) + 1);
                std::this_thread::yield();
                inside.fetch_sub(1);
                image->Unlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(splits, 0);
    EXPECT_EQ(failedCreates, 0);
    EXPECT_EQ(failedLocks, 0);
}

}  // namespace
}  // namespace orvane::image
