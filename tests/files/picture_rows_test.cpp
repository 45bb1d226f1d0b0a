// ConvertToBytes: the tiled order undone into rows in each channel and row
// order, never reading beyond the bound pixels, and, on adversarial images,
// the same bytes as the conversion as defined (pixel by pixel, row by row,
// one power per channel) although it walks tile by tile and takes the export
// gamma's bytes from a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "files/picture_rows.h"
#include "image/morton.h"
#include "image/owned_image.h"
#include "support/adversarial_blocks.h"

namespace orvane::files {
namespace {

using image::OwnedImage;

// Holds the tile-by-tile conversion to two independent standards. One is this slow reference,
// which shares only MortonIndex and ComponentToByte with the tests and is compared byte for byte
// over random images, headers, gammas and orders. The other is bytes worked out by hand from
// literal element numbers, which would also reveal a mistake in those shared helpers. Several
// tests rewrite the header after the image is bound, because the output size follows the header
// while readable pixels stay limited to what was bound.
std::vector<std::uint8_t> ConvertAsDefined(const image::ImageZ& image, float gamma, ChannelOrder channels,
                                           RowOrder rows) {
    // Both dimensions must be non-negative here: a negative one would become a huge size in the
    // casts below. The cases compared with this reference keep to that.
    const std::int32_t width = image.header->width;
    const std::int32_t height = image.header->height;
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        // With last_row_first and height 32, y = 0 goes to row 31 and y = 31 to row 0.
        const std::int32_t row = rows == RowOrder::first_row_first ? y : height - 1 - y;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* out = bytes.data() + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 3;
            const std::size_t element = image::MortonIndex(x, y, width);
            // The vector starts zeroed, so skipping a pixel leaves it black. With 48 x 32 bound
            // (1,536 pixels) and a 64 x 64 header, pixel (31, 16) is element 1,365 and is read,
            // while (32, 16) starts tile 6 at element 1,536 and is skipped.
            if (element >= static_cast<std::size_t>(image.PixelCount())) continue;  // black
            const image::ColorElement& c = image.color[element];
            const std::uint8_t red = ComponentToByte(c[0], 1.0f / gamma);
            const std::uint8_t green = ComponentToByte(c[1], 1.0f / gamma);
            const std::uint8_t blue = ComponentToByte(c[2], 1.0f / gamma);
            out[0] = channels == ChannelOrder::bgr ? blue : red;
            out[1] = green;
            out[2] = channels == ChannelOrder::bgr ? red : blue;
        }
    }
    return bytes;
}

TEST(ConvertToBytes, GivesTheDefinedBytesInEveryOrderAndForAnyHeader) {
    struct Case {
        const char* behaviour;
        std::int32_t headerWidth, headerHeight;
    };
    // The bound image has 1,536 pixels. The transposed header keeps that count but changes the
    // tiles per row from 3 to 2, so the same elements land at other places.
    const Case cases[] = {
        {"HeaderAsBound", 48, 32},
        {"HeaderTransposedSamePixelCount", 32, 48},
        {"HeaderLargerThanBoundReadsBlack", 64, 64},
        {"HeaderNotAMultipleOf16", 40, 20},
    };
    // The seed is fixed so that a failure can be repeated; the generator lives outside the loops
    // so that each image continues the sequence instead of getting the same numbers.
    std::mt19937 rng(2200);
    for (const Case& c : cases) {
        // The export gamma's table cannot serve 2.0, so the second gamma checks the bytes that
        // have to come from the power.
        for (const float gamma : {kExportGamma, 2.0f}) {
            image::OwnedImage memory(48, 32);
            testing::FillAdversarial(memory, rng);
            memory.header->width = c.headerWidth;  // as another process might
            memory.header->height = c.headerHeight;
            for (const ChannelOrder channels : {ChannelOrder::bgr, ChannelOrder::rgb}) {
                for (const RowOrder rows : {RowOrder::first_row_first, RowOrder::last_row_first}) {
                    const ConvertedPixels converted = ConvertToBytes(memory, gamma, channels, rows);
                    ASSERT_EQ(converted.bytes, ConvertAsDefined(memory, gamma, channels, rows))
                        << c.behaviour << ", gamma " << gamma;
                }
            }
        }
    }
}

// Pixel (x, y) of a 32 x 16 image gets a colour whose bytes encode its
// position, so any misplaced pixel shows.
void PaintPositions(OwnedImage& image) {
    // Red alternates by column, green by row, and blue repeats every three steps of x + y. The
    // fourth component must not reach the output: taken for a colour, 7.0 would be clamped to 255.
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
    // Painting comes first because it writes every pixel, including the three elements set by hand
    // below.
    PaintPositions(image);
    // The elements behind the pixels named in the format's addressing.
    image.color[85] = {0.0f, 0.0f, 1.0f, 0.0f};    // pixel (15, 0)
    // Literal element numbers keep these three pixels independent of MortonIndex. Pixel (16, 0) is
    // the first of the second tile, hence 256.
    image.color[256] = {1.0f, 0.5f, 0.0f, 0.0f};   // pixel (16, 0)
    image.color[0] = {0.5f, 1.0f, 0.0f, 0.0f};     // pixel (0, 0)

    const ConvertedPixels converted = ConvertToBytes(image, kExportGamma, ChannelOrder::bgr,
                                                     RowOrder::first_row_first);
    ASSERT_EQ(converted.width, 32);
    ASSERT_EQ(converted.height, 16);
    ASSERT_EQ(converted.bytes.size(), 32u * 16 * 3);
    // Rows are packed without padding, 32 * 3 = 96 bytes each, so pixel (1, 2) starts at byte 195.
    auto pixel = [&](int x, int y) {
        const std::size_t at = (std::size_t(y) * 32 + x) * 3;
        return std::vector<std::uint8_t>(converted.bytes.begin() + at, converted.bytes.begin() + at + 3);
    };
    // Element 0 holds red 0.5, green 1.0 and blue 0.0, which become 186, 255 and 0 and are stored
    // blue first.
    EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0, 255, 186}));
    EXPECT_EQ(pixel(15, 0), (std::vector<std::uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel(16, 0), (std::vector<std::uint8_t>{0, 186, 255}));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            // These three no longer carry the painted pattern. Of the others, (1, 0) for example
            // gives {126, 186, 0}: x + y is no multiple of 3, y is even and x is odd.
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
    // Three different components on an off-centre pixel make a swapped channel or an unflipped row
    // visible. The pixel belongs at byte (31 * 16 + 3) * 3 = 1,497; with the rows unflipped it
    // would be at byte 9.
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
    // An unusable size gives an empty result. 65,536 x 65,536 pixels would need about 12.9 billion
    // bytes, more than 32 bits can count, whereas a width of 17 is odd but still converted, to 816
    // bytes.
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
        // The 256 bound pixels are all white, so each of their bytes is 255; the 0.5 in the slack
        // would come out as 186.
        for (std::size_t e = 0; e < 256; ++e) image.color[e] = {1.0f, 1.0f, 1.0f, 1.0f};
        // What lies beyond the bound pixels (the slack) must never show.
        for (std::size_t e = 256; e < 1024; ++e) image.color[e] = {0.5f, 0.5f, 0.5f, 0.5f};
        image.header->width = c.width;  // as another process might
        image.header->height = c.height;

        const ConvertedPixels converted =
            ConvertToBytes(image, kExportGamma, ChannelOrder::bgr, RowOrder::first_row_first);
        ASSERT_EQ(converted.bytes.size(), c.bytes);
        // 0 means black for lack of a pixel and 255 a bound pixel, so a single 186 betrays a read
        // from the slack. For the empty results the size check above is the whole test.
        for (const std::uint8_t byte : converted.bytes) ASSERT_TRUE(byte == 0 || byte == 255);
    }
}

}  // namespace
}  // namespace orvane::files
