// An image's tiled colours as a plain picture: rows of 8-bit pixels, in the
// channel and row order an encoder wants. The BMP export (bmp.h) and the
// tools' PNG export both take their pixels from here.
#pragma once

#include <cstdint>
#include <vector>

#include "files/gamma_table.h"
#include "image/image_z.h"

namespace orvane::files {

enum class ChannelOrder { bgr, rgb };
enum class RowOrder {
    first_row_first,  // y = 0 first, as a bottom-up BMP stores it
    last_row_first,   // y = H - 1 first, as top-down formats (PNG) store it
};

// The most bytes a conversion makes: W * H * 3 must leave room for a BMP's
// 54 header bytes in its signed 32-bit file size, so that every picture
// this project converts can be written in every format it exports.
inline constexpr std::int64_t kMaxPictureBytes = 2'147'483'647 - 54;

struct ConvertedPixels {
    std::int32_t width = 0;  // as the header held them at the conversion
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// W * H * 3 bytes of the image with W and H read from its header now, each
// pixel's components 0..2 through ComponentToByte(c, 1 / gamma), rows packed
// without padding. Pixels are read only from the elements the image was
// bound with: a header changed since (by another process) that would reach
// beyond them reads those pixels as black. Empty (no bytes, dimensions 0)
// when the image is not attached, the header's dimensions are not positive
// or W * H * 3 would exceed kMaxPictureBytes. Throws std::bad_alloc when the
// buffer cannot be had.
ConvertedPixels ConvertToBytes(const image::ImageZ& image, float gamma, ChannelOrder channels, RowOrder rows);

}  // namespace orvane::files
