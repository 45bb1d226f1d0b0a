// ConvertToBytes, which walks the image tile by tile and takes the export
// gamma's bytes from a table, against the conversion as defined: pixel by
// pixel, row by row, one power per channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "files/bmp.h"
#include "image/morton.h"
#include "support/adversarial_blocks.h"
#include "image/owned_image.h"

namespace orvane::files {
namespace {

// Holds a direct reference conversion and compares ConvertToBytes with it byte for byte. The
// reference walks the header's rows and columns, finds each pixel by its Morton index and converts
// three components; the test runs both over adversarial pixels for several headers, gammas,
// channel orders and row orders.
std::vector<std::uint8_t> ConvertAsDefined(const image::ImageZ& image, float gamma, ChannelOrder channels,
                                           RowOrder rows) {
    const std::int32_t width = image.header->width;
    const std::int32_t height = image.header->height;
    // Rows are packed without padding, and the zero fill is what makes skipped pixels black.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        // Last row first mirrors the row: with height 32, y = 0 goes to row 31.
        const std::int32_t row = rows == RowOrder::first_row_first ? y : height - 1 - y;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* out = bytes.data() + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 3;
            const std::size_t element = image::MortonIndex(x, y, width);
            // The header may claim more pixels than are bound, so the index is checked before
            // color is read.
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
        // The memory is bound as 48 x 32, or 1536 pixels; 64 x 64 claims 4096, so part of it has
        // no element.
        std::int32_t headerWidth, headerHeight;
    };
    const Case cases[] = {
        {"HeaderAsBound", 48, 32},
        {"HeaderTransposedSamePixelCount", 32, 48},
        {"HeaderLargerThanBoundReadsBlack", 64, 64},
        {"HeaderNotAMultipleOf16", 40, 20},
    };
    std::mt19937 rng(2200);
    for (const Case& c : cases) {
        // The second gamma covers conversion with a value other than the export gamma.
        for (const float gamma : {kExportGamma, 2.0f}) {
            image::OwnedImage memory(48, 32);
            testing::FillAdversarial(memory, rng);
            // Written after the fill, so the case's dimensions are the ones in force during
            // conversion.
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

}  // namespace
}  // namespace orvane::files
