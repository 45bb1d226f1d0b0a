// The picture of a dump in plain rows. Row y = 0 is the row the BMP export
// writes first, which a bottom-up BMP shows as its bottom line; every export
// of abdump shows the picture the same way up as that BMP.
#pragma once

#include <cstdint>
#include <span>

#include "image/image_z.h"

namespace orvane::abdump {

// Dimensions of an attached image, from the header it was bound with.
inline std::int32_t PictureWidth(const image::ImageZ& image) { return image.header->width; }
inline std::int32_t PictureHeight(const image::ImageZ& image) { return image.header->height; }

// Colour elements of row y, left to right, undoing the tiled Z order. `row`
// holds PictureWidth elements; 0 <= y < PictureHeight.
void ReadPictureRow(const image::ImageZ& image, std::int32_t y, std::span<image::ColorElement> row);

}  // namespace orvane::abdump
