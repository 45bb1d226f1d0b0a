// In a memory cgroup whose limit is below what /dev/shm could hold (as in a
// container), a block that would not fit under the limit fails the create;
// the kernel does not get to kill the process for it. The image holder runs
// in a memory cgroup of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/block_format.h"
#include "support/holder_process.h"
#include "support/private_shm_posix.h"

#if defined(__SANITIZE_THREAD__)
#define ORVANE_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_UNDER_THREAD_SANITIZER 1
#endif
#endif

namespace orvane::image {
namespace {

using testing::HolderProcess;
using testing::LimitedMemoryCgroup;
using testing::UniqueObjectName;

constexpr std::uint64_t kLimit = 64u << 20;

class UnderAMemoryLimit : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ORVANE_UNDER_THREAD_SANITIZER
        // ThreadSanitizer gives every byte the holder maps a shadow several
        // times its size, charged to the same cgroup: the holder would be
        // killed for the sanitizer's memory, not for the block.
        GTEST_SKIP() << "ThreadSanitizer's shadow memory counts against the limit";
#endif
        if (!cgroup.Problem().empty()) GTEST_SKIP() << "needs a memory cgroup of its own: " << cgroup.Problem();
        static_assert(BlockSize(1024, 1024) < kLimit && 2 * BlockSize(1024, 1024) > kLimit);
        static_assert(BlockSize(2048, 2048) > kLimit);
    }

    std::string Create(HolderProcess& holder, std::int32_t edge) {
        return holder.Create(UniqueObjectName("map"), UniqueObjectName("mtx"), edge, edge);
    }

    LimitedMemoryCgroup cgroup{kLimit};
};

TEST_F(UnderAMemoryLimit, ABlockThatCannotFitFailsTheCreateAndTheProcessLivesOn) {
    HolderProcess holder;
    ASSERT_TRUE(cgroup.Add(static_cast<pid_t>(holder.Id())));

    EXPECT_EQ(Create(holder, 2048), "unattached")
        << "\"<holder gone>\": the kernel killed it while it reserved the block";
    EXPECT_EQ(holder.Ask("header"), "unattached") << "the holder must still be alive";
    // One that fits is created as ever.
    EXPECT_EQ(Create(holder, 1024), "attached");
    EXPECT_EQ(holder.Ask("release"), "released");
}

TEST_F(UnderAMemoryLimit, WhatOthersInTheCgroupUseCounts) {
    HolderProcess first;
    HolderProcess second;
    ASSERT_TRUE(cgroup.Add(static_cast<pid_t>(first.Id())));
    ASSERT_TRUE(cgroup.Add(static_cast<pid_t>(second.Id())));

    ASSERT_EQ(Create(first, 1024), "attached");
    EXPECT_EQ(Create(second, 1024), "unattached") << "two such blocks do not fit under the limit";
    EXPECT_EQ(second.Ask("header"), "unattached");
    EXPECT_EQ(first.Ask("release"), "released");
    EXPECT_EQ(Create(second, 1024), "attached") << "the first one's pages are free again";
}

}  // namespace
}  // namespace orvane::image
