// BMP export: the encoder over a byte sink, and an image saved as a BMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "files/bmp.h"
#include "files/picture_rows.h"
#include "image/owned_image.h"
#include "support/adversarial_blocks.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using image::OwnedImage;
using testing::TempDir;

// Encodes pixels to memory, to counting sinks and to files, and checks the bytes that come out.
// Field reads little-endian header values back from an encoded file, so the header tests don't
// depend on struct layout. The remaining tests cover refusal: bad arguments must be caught before
// the first write, a sink's false must end the encoding, and a refused file write must leave the
// target alone.
std::uint32_t Field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    // Byte i moves up by 8 * i bits, so 0x42 followed by 0x4D reads as 0x4D42. The size may be at
    // most 4.
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// The size is 14 + 40 header bytes plus 768 pixel bytes, 822 in all. Rows of 48 bytes are already
// a multiple of four and need no padding.
TEST(EncodeBMP, WritesTheFileAndBitmapHeadersThenTheRows) {
    std::vector<std::uint8_t> pixels(16 * 16 * 3);
    // Each 48-byte row starts 80 further on modulo 256, so all 16 rows differ and a reordered row
    // would be noticed.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    const auto file = EncodeBMPToMemory(pixels, 16, 16);
    ASSERT_EQ(file.size(), 822u);

    struct HeaderField {
        const char* name;
        std::size_t offset, size;
        std::uint32_t value;
    };
    const HeaderField fields[] = {
        {"bfType", 0, 2, 0x4D42},     {"bfSize", 2, 4, 822},        {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},     {"bfOffBits", 10, 4, 54},     {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 16},       {"biHeight", 22, 4, 16},      {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 24},    {"biCompression", 30, 4, 0},  {"biSizeImage", 34, 4, 0},
        {"biXPelsPerMeter", 38, 4, 3780}, {"biYPelsPerMeter", 42, 4, 3780}, {"biClrUsed", 46, 4, 0},
        {"biClrImportant", 50, 4, 0},
    };
    for (const auto& f : fields) EXPECT_EQ(Field(file, f.offset, f.size), f.value) << f.name;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The encoder passes pixels through as given; channel and row order are settled by the caller
    // beforehand.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), pixels);
}

// A row of 3 bytes gets one zero, so two rows take 8 bytes and the file 54 + 8 = 62.
TEST(EncodeBMP, PadsRowsToFourBytesForWidthsOutsideTheImageFormat) {
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 1 x 2
    const auto file = EncodeBMPToMemory(pixels, 1, 2);
    ASSERT_EQ(file.size(), 62u);
    EXPECT_EQ(Field(file, 2, 4), 62u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST(EncodeBMP, RefusesArgumentsWithoutWritingAByte) {
    struct Case {
        const char* behaviour;
        // A 16 x 16 picture needs 768 bytes, so 767 is one short. At 65,536 squared the pixels
        // alone would take about 12.9 billion bytes, more than a 32-bit size field can hold.
        std::size_t pixelBytes;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"ZeroWidth", 768, 0, 16},
        {"NegativeHeight", 768, 16, -16},
        {"TooFewPixels", 767, 16, 16},
        {"FileSizeBeyond32Bits", 768, 65'536, 65'536},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> pixels(c.pixelBytes);
        int writes = 0;
        // The callback captures nothing, so the counter reaches it through the context pointer.
        const ByteSink counting{&writes, [](void* context, std::span<const std::uint8_t>) {
                                    ++*static_cast<int*>(context);
                                    // The sink accepts everything, so a false result can only come
                                    // from the argument checks.
                                    return true;
                                }};
        EXPECT_FALSE(EncodeBMP(counting, pixels, c.width, c.height)) << c.behaviour;
        EXPECT_EQ(writes, 0) << c.behaviour;
    }
}

TEST(EncodeBMP, StopsWhenTheSinkRefuses) {
    const std::vector<std::uint8_t> pixels(16 * 16 * 3);
    int writes = 0;
    const ByteSink refusing{&writes, [](void* context, std::span<const std::uint8_t>) {
                                ++*static_cast<int*>(context);
                                return false;
                            }};
    EXPECT_FALSE(EncodeBMP(refusing, pixels, 16, 16));
    // Exactly one call: nothing more is offered after the first refusal.
    EXPECT_EQ(writes, 1);
}

TEST(SaveToBMP, WritesTheConvertedImage) {
    TempDir dir;
    OwnedImage image(16, 16);
    std::mt19937 rng(7);
    testing::FillAdversarial(image, rng);
    ASSERT_TRUE(SaveToBMP(image, dir / "a.bmp", kExportGamma));

    // Fixes the conversion a saved file uses: blue first, and the image's first row first.
    const auto converted = ConvertToBytes(image, kExportGamma, ChannelOrder::bgr, RowOrder::first_row_first);
    const auto expected = EncodeBMPToMemory(converted.bytes, 16, 16);
    const auto written = testing::ReadBytes(dir / "a.bmp");
    // Sizes must match before memcmp reads expected.size() bytes from both buffers.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(std::memcmp(written.data(), expected.data(), expected.size()), 0);
}

// Opening a file for writing could truncate it, so the arguments have to be checked first. Here 10
// bytes are offered where 768 are needed.
TEST(WriteBMP, LeavesAnExistingFileAsItWasWhenRefusingItsArguments) {
    TempDir dir;
    const std::vector<std::byte> old = {std::byte{1}, std::byte{2}};
    testing::WriteBytes(dir / "a.bmp", old);
    const std::vector<std::uint8_t> tooFew(10);
    EXPECT_FALSE(WriteBMP(dir / "a.bmp", tooFew, 16, 16));
    EXPECT_EQ(testing::ReadBytes(dir / "a.bmp"), old);
}

TEST(WriteBMP, ReportsAPathThatCannotBeOpened) {
    TempDir dir;
    const std::vector<std::uint8_t> pixels(16 * 16 * 3);
    // The parent directory doesn't exist, and the empty listing afterwards shows that it isn't
    // created either.
    EXPECT_FALSE(WriteBMP(dir / "missing" / "a.bmp", pixels, 16, 16));
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace orvane::files
