// BMP export: the component rule, the encoder over a byte sink, and the
// conversion of tiled colours into rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "files/bmp.h"
#include "image/morton.h"
#include "image/owned_image.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using image::OwnedImage;
using testing::TempDir;

constexpr float kInverseGamma = 1.0f / kExportGamma;

std::uint32_t Field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

TEST(ComponentToByte, RaisesToOneOverGammaClampsAndTruncates) {
    struct Case {
        const char* behaviour;
        float component;
        std::uint8_t expected;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"OneIsFullBrightness", 1.0f, 255},
        {"AboveOneIsClamped", 2.0f, 255},
        {"ZeroIsBlack", 0.0f, 0},
        {"NegativeZeroIsBlack", -0.0f, 0},
        {"HalfTruncates186Point08", 0.5f, 186},
        {"MidGreyTruncates126Point53", 0.214f, 126},
        {"DarkTruncates3Point88", 1e-4f, 3},
        {"SmallestDenormalIsBlack", std::numeric_limits<float>::denorm_min(), 0},
        {"NegativeIsFullBrightness", -1.0f, 255},
        {"NaNIsFullBrightness", std::numeric_limits<float>::quiet_NaN(), 255},
        {"PositiveInfinityIsFullBrightness", kInf, 255},
        {"NegativeInfinityIsFullBrightness", -kInf, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentToByte(c.component, kInverseGamma), c.expected) << c.behaviour;
}

TEST(EncodeBMP, WritesTheFileAndBitmapHeadersThenTheRows) {
    std::vector<std::uint8_t> pixels(16 * 16 * 3);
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
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), pixels);
}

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
        const ByteSink counting{&writes, [](void* context, std::span<const std::uint8_t>) {
                                    ++*static_cast<int*>(context);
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
    EXPECT_EQ(writes, 1);
}

// Pixel (x, y) of a 32 x 16 image gets a colour whose bytes encode its
// position, so any misplaced pixel shows.
void PaintPositions(OwnedImage& image) {
    image::ImageZ& z = image;
    const std::int32_t width = z.header->width;
    for (std::int32_t y = 0; y < z.header->height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Components 1.0 / 0.0 at known positions, otherwise a mid value.
            z.color[image::MortonIndex(x, y, width)] = {x % 2 == 0 ? 1.0f : 0.0f, y % 2 == 0 ? 0.5f : 0.0f,
                                                        (x + y) % 3 == 0 ? 1.0f : 0.214f, 7.0f};
        }
    }
}

TEST(ConvertToBytes, UndoesTheTiledOrderIntoRowsOfBlueGreenRed) {
    OwnedImage image(32, 16);
    PaintPositions(image);
    // The elements behind the pixels named in the format's addressing.
    image.color[85] = {0.0f, 0.0f, 1.0f, 0.0f};    // pixel (15, 0)
    image.color[256] = {1.0f, 0.5f, 0.0f, 0.0f};   // pixel (16, 0)
    image.color[0] = {0.5f, 1.0f, 0.0f, 0.0f};     // pixel (0, 0)

    const ConvertedPixels converted = ConvertToBytes(image, kExportGamma, ChannelOrder::bgr,
                                                     RowOrder::first_row_first);
    ASSERT_EQ(converted.width, 32);
    ASSERT_EQ(converted.height, 16);
    ASSERT_EQ(converted.bytes.size(), 32u * 16 * 3);
    auto pixel = [&](int x, int y) {
        const std::size_t at = (std::size_t(y) * 32 + x) * 3;
        return std::vector<std::uint8_t>(converted.bytes.begin() + at, converted.bytes.begin() + at + 3);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0, 255, 186}));
    EXPECT_EQ(pixel(15, 0), (std::vector<std::uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel(16, 0), (std::vector<std::uint8_t>{0, 186, 255}));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (y == 0 && (x == 0 || x == 15 || x == 16)) continue;
            const std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>((x + y) % 3 == 0 ? 255 : 126),
                                                        static_cast<std::uint8_t>(y % 2 == 0 ? 186 : 0),
                                                        static_cast<std::uint8_t>(x % 2 == 0 ? 255 : 0)};
            ASSERT_EQ(pixel(x, y), expected) << x << ", " << y;
        }
    }
}

TEST(ConvertToBytes, FollowsTheAskedChannelAndRowOrder) {
    OwnedImage image(16, 32);
    image.color[image::MortonIndex(3, 0, 16)] = {1.0f, 0.5f, 0.0f, 0.0f};
    const ConvertedPixels rgbTopDown =
        ConvertToBytes(image, kExportGamma, ChannelOrder::rgb, RowOrder::last_row_first);
    const std::size_t at = (std::size_t(31) * 16 + 3) * 3;  // row y = 0 comes last
    EXPECT_EQ(std::vector<std::uint8_t>(rgbTopDown.bytes.begin() + at, rgbTopDown.bytes.begin() + at + 3),
              (std::vector<std::uint8_t>{255, 186, 0}));
}

TEST(ConvertToBytes, NeverReadsBeyondTheBoundPixels) {
    struct Case {
        const char* behaviour;
        std::int32_t width, height;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"LargerHeaderReadsTheRestAsBlack", 64, 64, 64 * 64 * 3},
        {"WidthNotAMultipleOf16", 17, 16, 17 * 16 * 3},
        {"ZeroHeight", 16, 0, 0},
        {"NegativeWidth", -16, 16, 0},
        {"Beyond32BitFileSize", 65'536, 65'536, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        OwnedImage image(16, 16);
        for (std::size_t e = 0; e < 256; ++e) image.color[e] = {1.0f, 1.0f, 1.0f, 1.0f};
        // What lies beyond the bound pixels (the slack) must never show.
        for (std::size_t e = 256; e < 1024; ++e) image.color[e] = {0.5f, 0.5f, 0.5f, 0.5f};
        image.header->width = c.width;  // as another process might
        image.header->height = c.height;

        const ConvertedPixels converted =
            ConvertToBytes(image, kExportGamma, ChannelOrder::bgr, RowOrder::first_row_first);
        ASSERT_EQ(converted.bytes.size(), c.bytes);
        for (const std::uint8_t byte : converted.bytes) ASSERT_TRUE(byte == 0 || byte == 255);
    }
}

TEST(SaveToBMP, WritesTheConvertedImage) {
    TempDir dir;
    OwnedImage image(16, 16);
    PaintPositions(image);
    ASSERT_TRUE(SaveToBMP(image, dir / "a.bmp", kExportGamma));

    const auto converted = ConvertToBytes(image, kExportGamma, ChannelOrder::bgr, RowOrder::first_row_first);
    const auto expected = EncodeBMPToMemory(converted.bytes, 16, 16);
    const auto written = testing::ReadBytes(dir / "a.bmp");
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(std::memcmp(written.data(), expected.data(), expected.size()), 0);
}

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
    EXPECT_FALSE(WriteBMP(dir / "missing" / "a.bmp", pixels, 16, 16));
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace orvane::files
