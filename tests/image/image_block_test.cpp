// Layout, addressing, binding and clearing of an image block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "image/image_z.h"
#include "image/morton.h"
#include "image/owned_image.h"

namespace orvane::image {
namespace {

// Pins the block format to literal numbers and then checks that binding and clearing keep to them.
// Dimensions give an element count, from which the region offsets and the block size follow;
// MortonIndex places each pixel among the first width * height elements, and the elements after
// those are slack. The 16 x 32 block recurs throughout: 1,536 elements, of which 512 are pixels,
// and two tile records. The last tests change memory behind the image's back to show that neither
// binding nor Clear trusts a header beyond the memory it was given.
struct GeometryCase {
    std::int32_t width, height;
    std::int64_t elements;
    std::int32_t tiles;
    std::int64_t blockSize, tileTableOffset;
};

// The element count is (width + 16) * (height + 16): 16 x 32 gives 32 * 48 = 1,536. The tile table
// follows the header and 20 bytes per element, at 16 + 30,720 = 30,736.
TEST(BlockGeometry, DerivesCountsAndOffsetsFromDimensions) {
    const GeometryCase cases[] = {
        {16, 16, 1'024, 1, 37'904, 20'496},
        {16, 32, 1'536, 2, 56'336, 30'736},
        {640, 480, 325'376, 1'200, 11'714'576, 16 + 325'376 * 20},
        {480, 640, 325'376, 1'200, 11'714'576, 16 + 325'376 * 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const auto geometry = GeometryFor(c.width, c.height);
        // Must stop the test on failure, since the lines below dereference the optional.
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->elementCount, c.elements);
        EXPECT_EQ(geometry->tileCount, c.tiles);
        EXPECT_EQ(geometry->blockSize, c.blockSize);
        EXPECT_EQ(geometry->TileTableOffset(), c.tileTableOffset);
        // The regions add up to the block: header, colour, moment, tile area.
        EXPECT_EQ(16 + 16 * c.elements + 4 * c.elements + (16 * c.elements + 1024), c.blockSize);
    }
}

// The two functions have to agree on every case, so that a caller may use either as the check. The
// limit is on the padded product: 46,320 gives 46,336 squared = 2,147,024,896, which still fits an
// int32, and the next multiple of 16 does not. For INT32_MAX - 15 even adding 16 overflows an
// int32, so the sum needs a wider type.
TEST(BlockGeometry, RefusesDimensionsOutsideTheFormat) {
    struct Case { std::int32_t width, height; bool usable; };
    const Case cases[] = {
        {16, 16, true},       {0, 16, false},           {16, 0, false},
        {-16, 16, false},     {17, 16, false},          {16, 24, false},
        {INT32_MIN, 16, false}, {65'536, 65'536, false}, {46'320, 46'320, true},
        {46'336, 46'336, false},  // (46336 + 16)^2 exceeds the int32 element count
        {INT32_MAX - 15, 16, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUsableDimensions(c.width, c.height), c.usable) << c.width << " x " << c.height;
        EXPECT_EQ(GeometryFor(c.width, c.height).has_value(), c.usable) << c.width << " x " << c.height;
    }
}

// Spreading moves bit n to bit 2n, leaving the odd bits free for the other coordinate: 5 (binary
// 101) becomes 17 (binary 10001).
TEST(MortonIndex, SpreadsBitsOfTheInTileCoordinates) {
    const std::uint16_t firstSixteen[] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
    for (unsigned v = 0; v < 16; ++v) EXPECT_EQ(kMortonSpread[v], firstSixteen[v]);
    EXPECT_EQ(kMortonSpread[255], 0x5555);

    struct Case { std::int32_t x, y, width; std::size_t element; };
    const Case cases[] = {
        {0, 0, 16, 0},     {1, 0, 16, 1},     {0, 1, 16, 2},      {15, 15, 16, 255},
        {17, 3, 64, 267},  {15, 0, 32, 85},   {16, 0, 32, 256},   {0, 16, 32, 512},
        {31, 31, 32, 1023},
    };
    // (17, 3) at width 64 lies in tile 1, at x = 1 and y = 3 within it: 256 + 1 + 2 * 5 = 267.
    for (const auto& c : cases) EXPECT_EQ(MortonIndex(c.x, c.y, c.width), c.element) << c.x << ", " << c.y;
}

TEST(MortonIndex, MapsEveryPixelOfAnImageToADistinctElement) {
    // Three tiles per row is not a power of two, so interleaving the bits of the whole coordinates
    // instead of counting tiles would fail here.
    const std::int32_t width = 48, height = 32;
    std::vector<int> hits(width * height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t element = MortonIndex(x, y, width);
            // Has to be fatal: an element out of range would make the increment below write
            // outside the vector.
            ASSERT_LT(element, hits.size());
            // A tile owns 256 consecutive elements.
            EXPECT_EQ(element / 256, static_cast<std::size_t>((y / 16) * (width / 16) + x / 16));
            ++hits[element];
        }
    // With as many counters as pixels, a one in each proves that no element is shared and none is
    // left out.
    for (int count : hits) EXPECT_EQ(count, 1);
}

TEST(MortonPositions, InvertMortonIndexWithinATile) {
    for (std::int32_t y = 0; y < kTileEdge; ++y)
        for (std::int32_t x = 0; x < kTileEdge; ++x) {
            // An image one tile wide has no tile offset, so the index is purely the in-tile part;
            // element 11, for instance, must lead back to (1, 3).
            const InTilePosition at = kMortonPositions[MortonIndex(x, y, kTileEdge)];
            EXPECT_EQ(at.x, x);
            EXPECT_EQ(at.y, y);
        }
}

TEST(ImageZ, BindsRegionsWhereTheHeaderPutsThem) {
    image::OwnedImage memory(16, 32);
    ImageZ& image = memory;
    ASSERT_TRUE(image.IsAttached());
    EXPECT_EQ(image.tileCount, 2);
    EXPECT_EQ(image.blockSize, 56'336);
    EXPECT_EQ(reinterpret_cast<std::byte*>(image.header), image.block);
    EXPECT_EQ(reinterpret_cast<std::byte*>(image.color), image.block + 16);
    // The moments start after all 1,536 colour elements, slack included, not after the 512 pixels.
    EXPECT_EQ(reinterpret_cast<std::byte*>(image.secondMoment), image.block + 16 + 1'536 * 16);
    EXPECT_EQ(reinterpret_cast<std::byte*>(image.tiles), image.block + 30'736);
}

TEST(ImageZ, RefusesToBindAHeaderThatDoesNotDescribeAFittingBlock) {
    struct Case { const char* name; std::int32_t width, height; std::uint64_t capacity; };
    // 37,904 bytes is exactly a 16 x 16 block, while the 32 x 32 header needs 83,984. The last
    // case has valid dimensions, so only the 8 bytes of capacity can be the reason for refusing
    // it.
    const Case cases[] = {
        {"dimensions not multiples of 16", 17, 16, 1 << 20},
        {"zero width", 0, 16, 1 << 20},
        {"negative height", 16, -16, 1 << 20},
        {"element count beyond int32", 65'536, 65'536, 1 << 20},
        {"block larger than the memory", 32, 32, 37'904},
        {"memory smaller than a header", 16, 16, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The memory is always large enough for a header; the image is told
        // it has only `capacity` bytes of it.
        auto memory = std::make_unique<std::byte[]>(1 << 20);
        // The header is filled in before the image is constructed, because construction already
        // tries to bind; the pointer is also gone once the memory has been moved.
        reinterpret_cast<ImageHeader*>(memory.get())->width = c.width;
        reinterpret_cast<ImageHeader*>(memory.get())->height = c.height;
        OwnedImage image(std::move(memory), c.capacity);
        EXPECT_FALSE(image.IsAttached());
        // Asking again must fail the same way and leave no half-set state: a null table goes with
        // a count of 0.
        EXPECT_FALSE(image.BindBlock());
        EXPECT_EQ(image.tiles, nullptr);
        EXPECT_EQ(image.tileCount, 0);
        // Unattached images ignore Clear and the locks.
        image.Clear();
        EXPECT_FALSE(image.TryLock(0));
        image.Unlock();
    }
}

TEST(ImageZ, ClearEmptiesPixelsAndRecordsButLeavesSlackAndReservedBytes) {
    image::OwnedImage memory(16, 32);
    ImageZ& image = memory;
    auto bytes = memory.bytes();
    // The pattern is non-zero in every field, so a zero found later was written by Clear. The
    // header is spared because its dimensions are still checked afterwards.
    std::memset(bytes.data() + 16, 0x5A, bytes.size() - 16);  // everything but the header
    image.header->isEmpty = 0;
    image.header->progress = 0.5f;

    image.Clear();

    EXPECT_EQ(image.header->width, 16);
    EXPECT_EQ(image.header->height, 32);
    EXPECT_EQ(image.header->isEmpty, 1);
    EXPECT_EQ(image.header->progress, 0.0f);
    // 16 * 32 = 512 pixels are emptied; the other 1,024 elements of each region are slack.
    for (std::int64_t p = 0; p < 512; ++p) {
        for (float c : image.color[p]) ASSERT_EQ(c, 0.0f);
        ASSERT_EQ(image.secondMoment[p], 0.0f);
    }
    for (std::int32_t j = 0; j < image.tileCount; ++j) {
        EXPECT_EQ(image.tiles[j].index, 0);
        EXPECT_EQ(image.tiles[j].finished, 0);
        EXPECT_EQ(image.tiles[j].samples, 0);
        // An empty record is not all zero bytes: its error starts at 100, so zero-filling the
        // table would not do.
        EXPECT_EQ(image.tiles[j].error, 100.0f);
    }
    // Slack colour and moment elements, and the reserved tile area, stay.
    const auto untouched = [&](std::int64_t offset) { return std::to_integer<int>(bytes[offset]) == 0x5A; };
    // The offsets probe the edges: the first and last slack colour bytes, the first slack moment,
    // the first byte after the two 16-byte records and the last byte of the block.
    EXPECT_TRUE(untouched(16 + 512 * 16));
    EXPECT_TRUE(untouched(16 + 1'536 * 16 - 1));
    EXPECT_TRUE(untouched(16 + 1'536 * 16 + 512 * 4));
    EXPECT_TRUE(untouched(30'736 + 2 * 16));
    EXPECT_TRUE(untouched(static_cast<std::int64_t>(bytes.size()) - 1));
}

TEST(ImageZ, ClearNeverReachesBeyondTheBoundPixelsWhenTheHeaderGrows) {
    image::OwnedImage memory(16, 16);
    ImageZ& image = memory;
    auto bytes = memory.bytes();
    std::memset(bytes.data() + 16 + 256 * 16, 0x5A, 16);  // first slack colour element
    // Another party rewrites the dimensions after the image was bound.
    image.header->width = 4096;
    // Clearing 4096 x 4096 pixels would run over 268 million bytes of colour in a 37,904-byte
    // block, so the count has to be the 256 pixels fixed at binding.
    image.header->height = 4096;
    image.Clear();
    EXPECT_EQ(std::to_integer<int>(bytes[16 + 256 * 16]), 0x5A);
    // Shows that Clear did its work despite the changed header, rather than leaving the slack
    // alone by doing nothing.
    EXPECT_EQ(image.header->isEmpty, 1);
}

}  // namespace
}  // namespace orvane::image
