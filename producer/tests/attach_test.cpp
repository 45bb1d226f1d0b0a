// Attaching to the Java side's images, and reading A's verdicts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/shared_images.h>

#include "feed/shared_images_access.h"
#include "java_side_stand_in.h"

namespace orvane::producer {
namespace {

using testing::JavaSideStandIn;
using testing::UniqueObjectName;

TEST(SharedImages, AttachesToImagesTheJavaSideCreated) {
    // Unequal sides, so swapped dimensions would show; 48 / 16 = 3 tiles per row in 32 / 16 = 2
    // rows give the 6 tiles expected below.
    JavaSideStandIn java(48, 32);
    ASSERT_TRUE(java.Created());
    auto images = SharedImages::Attach(java.Names());
    ASSERT_TRUE(images) << Describe(images.error());
    EXPECT_EQ(images->Width(), 48);
    EXPECT_EQ(images->Height(), 32);
    EXPECT_EQ(images->TileCount(), 6);
    // The same blocks, not copies.
    java.B().header->isEmpty = 0;
    // The write went through the Java side's pointer after attaching, so reading it here shows
    // that both sides map the same memory.
    EXPECT_EQ(SharedImagesAccess::B(*images).header->isEmpty, 0);
}

TEST(SharedImages, AttachFailureNamesWhatIsMissingOrWrong) {
    struct Case {
        const char* name;
        std::int32_t widthA, heightA, widthB, heightB;
        void (*spoil)(ImageNames&);
        Failure failure;
    };
    // Each case breaks one thing and leaves the rest valid, so the failure can only come from
    // that. The second case shows that the name of A's mutex matters although nobody waits on it.
    const Case cases[] = {
        {"NoMappingA", 32, 32, 32, 32, [](ImageNames& n) { n.mappingA = UniqueObjectName("absent"); },
         Failure::image_a_unavailable},
        {"MutexANotTheFixedName", 32, 32, 32, 32, [](ImageNames& n) { n.mutexA = UniqueObjectName("absent"); },
         Failure::image_a_unavailable},
        {"NoMappingB", 32, 32, 32, 32, [](ImageNames& n) { n.mappingB = UniqueObjectName("absent"); },
         Failure::image_b_unavailable},
        {"NoMutexB", 32, 32, 32, 32, [](ImageNames& n) { n.mutexB = UniqueObjectName("absent"); },
         Failure::image_b_unavailable},
        // Same tile count, other picture.
        {"DimensionsDiffer", 32, 32, 64, 16, [](ImageNames&) {}, Failure::dimensions_differ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JavaSideStandIn java(c.widthA, c.heightA, c.widthB, c.heightB);
        ASSERT_TRUE(java.Created());
        // A copy is spoiled after the images exist, so the objects themselves stay intact under
        // their real names.
        ImageNames names = java.Names();
        c.spoil(names);
        const auto images = SharedImages::Attach(names);
        ASSERT_FALSE(images);
        EXPECT_EQ(images.error(), c.failure);
    }
}

TEST(SharedImages, AttachWithPatienceWaitsForImagesCreatedMeanwhile) {
    ImageNames names;
    names.mappingA = UniqueObjectName("late.A");
    names.mappingB = UniqueObjectName("late.B");
    names.mutexB = UniqueObjectName("late.B.lock");
    // Nothing exists under these names yet, so the later success must come from the waiting.
    ASSERT_FALSE(SharedImages::Attach(names));

    // Declared outside the thread so that the images outlive it and still exist while the checks
    // below run.
    std::unique_ptr<image::ImageZ> a, b;
    std::thread javaSide([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        a = std::make_unique<image::ImageZ>(names.mappingA.c_str(), names.mutexA.c_str(), 32, 16, false);
        b = std::make_unique<image::ImageZ>(names.mappingB.c_str(), names.mutexB.c_str(), 32, 16, false);
    });
    // The 20 seconds are only an upper limit for slow machines; the call returns once both images
    // can be attached, soon after the 100 ms delay.
    auto images = SharedImages::Attach(names, std::chrono::milliseconds(20'000));
    // Joined before the assertion, which returns from the test on failure: destroying a thread
    // that is still joinable would terminate the program.
    javaSide.join();
    ASSERT_TRUE(images) << Describe(images.error());
    EXPECT_EQ(images->Width(), 32);
    EXPECT_EQ(images->TileCount(), 2);
}

TEST(SharedImages, AttachWithPatienceGivesUpAtItsEnd) {
    ImageNames names;
    names.mappingA = UniqueObjectName("never.A");
    names.mappingB = UniqueObjectName("never.B");
    names.mutexB = UniqueObjectName("never.B.lock");
    // Long enough for several tries at 10 ms intervals. Both images are absent, and the failure
    // reported is the one for A.
    const auto images = SharedImages::Attach(names, std::chrono::milliseconds(50));
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error(), Failure::image_a_unavailable);
}

TEST(AccumulationStatus, ReadsProgressAndFinishedTilesFromA) {
    JavaSideStandIn java(64, 16);  // four tiles
    ASSERT_TRUE(java.Created());
    // The second field decides: -1 marks a finished tile. Tile 2 carries the same last two values
    // as tile 3 but has 0 there, so it must read as unfinished, as must the untouched tile 0.
    java.A().tiles[1] = {1, -1, 32, 2.0f};
    java.A().tiles[3] = {3, -1, 64, 9.0f};
    java.A().tiles[2] = {2, 0, 64, 9.0f};
    java.A().header->progress = 0.75f;
    auto images = SharedImages::Attach(java.Names());
    ASSERT_TRUE(images) << Describe(images.error());

    const AccumulationStatus status = ReadAccumulationStatus(*images);
    // Two of four tiles are finished, which would be 0.5, so 0.75 can only come from the header.
    // It is exact in binary, which allows the plain comparison.
    EXPECT_EQ(status.progress, 0.75f);
    EXPECT_EQ(status.finished, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(status.FinishedCount(), 2);
    EXPECT_FALSE(status.AllFinished());
}

}  // namespace
}  // namespace orvane::producer
