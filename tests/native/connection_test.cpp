// The connection's operations on images in ordinary memory: the
// not-attached rule, and what the file methods do to image B.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "files/dump_file.h"
#include "image/owned_image.h"
#include "native/connection.h"
#include "support/temp_dir.h"

namespace orvane::native {
namespace {

using testing::TempDir;

// Builds the pair from sizes alone, with no mapping or mutex names, so the tests using it need no
// shared memory objects. The slots own the images, and replacing or resetting a slot destroys the
// one it held.
Connection MemoryPair(std::int32_t width, std::int32_t height) {
    Connection connection;
    connection.imageA = std::make_unique<image::OwnedImage>(width, height);
    connection.imageB = std::make_unique<image::OwnedImage>(width, height);
    return connection;
}

// The cast is unchecked: the slot must be non-null and still hold an OwnedImage, as MemoryPair
// leaves it. A slot refilled with a plain ImageZ must not go through here.
image::OwnedImage& Slot(const std::unique_ptr<image::ImageZ>& slot) { return static_cast<image::OwnedImage&>(*slot); }

// A copy of every byte an image owns.
std::vector<std::byte> Bytes(const image::OwnedImage& image) { return {image.bytes().begin(), image.bytes().end()}; }

TEST(Connection, FollowsTheNotAttachedRule) {
    struct Case {
        const char* behaviour;
        // False covers null slots, true covers images that exist but are attached to nothing; both
        // must give the same answers.
        bool filled;  // slots hold unattached images rather than nothing
    };
    for (const Case c : {Case{"EmptySlots", false}, Case{"UnattachedImages", true}}) {
        SCOPED_TRACE(c.behaviour);
        TempDir dir;
        Connection connection;
        if (c.filled) {
            connection.imageA = std::make_unique<image::ImageZ>();
            connection.imageB = std::make_unique<image::ImageZ>();
        }
        // The input exists, so a missing file cannot be the reason the loads below return false.
        files::WriteDump(dir / "in.dump", std::vector<std::byte>(37'904));

        EXPECT_FALSE(ImageBIsEmpty(connection));
        EXPECT_FALSE(TryLock(connection, 0));
        // Unlock and ClearA return nothing to check; what counts is that they come back without
        // touching a null or unattached image.
        Unlock(connection);
        ClearA(connection);
        EXPECT_EQ(UnionImages(connection, 0.1f, 1, 100), 0.0f);
        SaveA(connection, dir / "a.dump");
        EXPECT_FALSE(LoadToB(connection, dir / "in.dump"));
        EXPECT_FALSE(LoadToBAndSaveToBMP(connection, dir / "in.dump", dir / "b.bmp"));
        // The input being the only entry shows that neither SaveA nor the BMP export created its
        // file.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.dump"});
    }
}

TEST(Connection, UnionWithBMissingReturnsZeroAndLeavesAUnchanged) {
    Connection connection = MemoryPair(16, 16);
    // Values in a tile record and in a pixel make a wipe or a partial merge of A show up in the
    // byte comparison.
    Slot(connection.imageA).tiles[0] = {0, 0, 5, 3.0f};
    Slot(connection.imageA).color[7] = {1.0f, 2.0f, 3.0f, 4.0f};
    const auto before = Bytes(Slot(connection.imageA));
    // Only B loses its image, so one attached side must not be enough for a union. From here on
    // Slot may be used on imageA only.
    connection.imageB = std::make_unique<image::ImageZ>();
    EXPECT_EQ(UnionImages(connection, 0.1f, 1, 100), 0.0f);
    EXPECT_EQ(Bytes(Slot(connection.imageA)), before);
}

TEST(Connection, ImageBIsEmptyReadsBitZeroOnly) {
    Connection connection = MemoryPair(16, 16);
    EXPECT_TRUE(ImageBIsEmpty(connection));  // cleared
    // 2 is binary 10, so bit 0 is clear although the field is non-zero; -1 below has every bit
    // set, bit 0 included.
    connection.imageB->header->isEmpty = 2;
    EXPECT_FALSE(ImageBIsEmpty(connection));
    connection.imageB->header->isEmpty = -1;
    EXPECT_TRUE(ImageBIsEmpty(connection));
}

TEST(LoadToB, MarksBNotEmptyWhateverTheLoadCameTo) {
    struct Case {
        const char* behaviour;
        bool writeDump;
        bool loaded;
    };
    const Case cases[] = {{"AfterALoad", true, true}, {"AfterAMissingFile", false, false}};
    for (const auto& c : cases) {
        TempDir dir;
        Connection connection = MemoryPair(16, 16);
        // B's flag starts at 1 and a saved A carries 1 as well, so the 0 expected below can only
        // come from LoadToB itself, whether or not the load worked.
        if (c.writeDump) connection.imageA->SaveToFile(dir / "a.dump");  // isEmpty 1 in the file
        EXPECT_EQ(LoadToB(connection, dir / "a.dump"), c.loaded) << c.behaviour;
        EXPECT_EQ(connection.imageB->header->isEmpty, 0) << c.behaviour;
        EXPECT_FALSE(ImageBIsEmpty(connection)) << c.behaviour;
    }
}

TEST(LoadToBAndSaveToBMP, WritesThePictureOfBEvenWhenTheLoadFails) {
    TempDir dir;
    Connection connection = MemoryPair(16, 16);
    // A value the failed load must leave in place, so that it can be recognised in the picture.
    connection.imageB->color[0] = {1.0f, 1.0f, 1.0f, 0.0f};
    ::testing::internal::CaptureStderr();
    files::WriteDump(dir / "other.dump", std::vector<std::byte>(56'336));  // a 32 x 16 size
    EXPECT_FALSE(LoadToBAndSaveToBMP(connection, dir / "other.dump", dir / "b.bmp"));
    ::testing::internal::GetCapturedStderr();
    const auto bmp = testing::ReadBytes(dir / "b.bmp");
    // 54 bytes of BMP headers plus 16 * 16 pixels of 3 bytes: 54 + 768 = 822. Rows of 48 bytes
    // need no padding. The ASSERT also guards the indexing of bmp[54], the first byte after the
    // headers.
    ASSERT_EQ(bmp.size(), 822u);
    EXPECT_EQ(bmp[54], std::byte{255});  // pixel (0, 0) as B held it
    // Unlike LoadToB, this call does not mark B as filled: the flag keeps its initial 1.
    EXPECT_EQ(connection.imageB->header->isEmpty, 1);
}

TEST(LoadToBAndSaveToBMP, LeavesIsEmptyAsTheLoadedFileHeldIt) {
    TempDir dir;
    Connection connection = MemoryPair(16, 16);
    // B starts with the flag at 1, so saving A with 0 makes the loaded value distinguishable from
    // B's own.
    connection.imageA->header->isEmpty = 0;
    connection.imageA->SaveToFile(dir / "a.dump");
    EXPECT_TRUE(LoadToBAndSaveToBMP(connection, dir / "a.dump", dir / "b.bmp"));
    EXPECT_EQ(connection.imageB->header->isEmpty, 0);
    EXPECT_EQ(testing::ReadBytes(dir / "b.bmp").size(), 822u);
}

TEST(Create, LeavesBothSlotsUnattachedWhenANameIsMissingOrTheSizeUnusable) {
    struct Case {
        const char* behaviour;
        std::int32_t width, height;
        const char *a, *b, *mutexB;
    };
    // Each row spoils a single argument and keeps the others usable, so a failure points at that
    // argument's check.
    const Case cases[] = {
        {"MissingMappingNameA", 16, 16, nullptr, "orvaneB", "orvaneB.lock"},
        {"MissingMappingNameB", 16, 16, "orvaneA", nullptr, "orvaneB.lock"},
        {"MissingMutexNameB", 16, 16, "orvaneA", "orvaneB", nullptr},
        {"WidthNotAMultipleOf16", 17, 16, "orvaneA", "orvaneB", "orvaneB.lock"},
        {"ZeroHeight", 16, 0, "orvaneA", "orvaneB", "orvaneB.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Starting from filled slots shows that a failed Create also replaces the images that were
        // there before.
        Connection connection = MemoryPair(16, 16);
        EXPECT_FALSE(Create(connection, c.width, c.height, c.a, c.b, c.mutexB));
        // Checked fatally because the next lines dereference both slots.
        ASSERT_TRUE(connection.imageA && connection.imageB);
        EXPECT_FALSE(connection.imageA->IsAttached());
        EXPECT_FALSE(connection.imageB->IsAttached());
    }
}

TEST(Attach, LeavesBothSlotsUnattachedWhenANameIsMissing) {
    Connection connection = MemoryPair(16, 16);
    // Attach takes four names and no size; here the second is missing while both of the names
    // after it are given.
    EXPECT_FALSE(Attach(connection, "orvaneA", nullptr, "orvaneB", "orvaneB.lock"));
    ASSERT_TRUE(connection.imageA && connection.imageB);
    EXPECT_FALSE(connection.imageA->IsAttached());
    EXPECT_FALSE(connection.imageB->IsAttached());
}

// Release leaves null slots, whereas a failed Create or Attach leaves unattached images. Later
// calls on the connection then meet the EmptySlots case of the not-attached rule.
TEST(Release, EmptiesBothSlots) {
    Connection connection = MemoryPair(16, 16);
    Release(connection);
    EXPECT_FALSE(connection.imageA);
    EXPECT_FALSE(connection.imageB);
}

}  // namespace
}  // namespace orvane::native
