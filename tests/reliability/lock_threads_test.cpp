// Threads of one process competing for image B's mutex, as several Java
// threads calling tryLock on the one connection do. Built and run under
// ThreadSanitizer too: the data guarded by the mutex is touched with plain
// loads and stores, so any hole in the exclusion is a reported race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "image/image_z.h"
#include "image/platform.h"
#include "support/unique_object_name.h"
#include "support/system_error_print.h"

namespace orvane::image {
namespace {

using testing::UniqueObjectName;

struct SharedImageB {
    std::string mapping = UniqueObjectName("map");
    std::string mutex = UniqueObjectName("mtx");
    ImageZ image{mapping.c_str(), mutex.c_str(), 16, 16, false};
};

TEST(LockThreads, OnlyOneThreadAtATimeHoldsTheMutexAndOnlyTheOwnerUnlocks) {
    SharedImageB b;
    ASSERT_TRUE(b.image.IsAttached()) << b.image.failure;

    constexpr int kThreads = 8;
    constexpr int kAcquisitionsEach = 400;
    // Guarded by B's mutex alone: plain, non-atomic.
    std::int64_t guardedCounter = 0;
    int holders = 0;
    std::atomic<int> overlaps{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int acquired = 0;
            while (acquired < kAcquisitionsEach) {
                // A thread that does not own the mutex trying to release it
                // must change nothing (a Java thread calling unlock by mistake).
                if (t % 2 == 0) b.image.Unlock();
                if (!b.image.TryLock(t % 3 == 0 ? 0 : 5)) continue;
                if (++holders != 1) overlaps.fetch_add(1);
                // The data the mutex guards: B's block, as the union writes it.
                b.image.header->progress += 1.0f;
                ++guardedCounter;
                --holders;
                b.image.Unlock();
                ++acquired;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(guardedCounter, std::int64_t{kThreads} * kAcquisitionsEach);
    EXPECT_EQ(b.image.header->progress, static_cast<float>(kThreads * kAcquisitionsEach));
}

}  // namespace
}  // namespace orvane::image
