// The picture of a dump in plain rows. Picture row y = 0 is the row the BMP
// export writes first, which a bottom-up BMP shows as its bottom line; every
// export of abdump shows the picture the same way up as that BMP, so the
// top row of a top-down file (PNG, EXR) is picture row H - 1. Coordinates
// abdump prints count from the top-left pixel, as every image tool's do.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "image/image_z.h"

namespace orvane::abdump {

// Dimensions of an attached image, from the header it was bound with.
inline std::int32_t PictureWidth(const image::ImageZ& image) { return image.header->width; }
inline std::int32_t PictureHeight(const image::ImageZ& image) { return image.header->height; }

// Colour elements of picture row y, left to right, undoing the tiled Z
// order. `row` holds PictureWidth elements; 0 <= y < PictureHeight.
void ReadPictureRow(const image::ImageZ& image, std::int32_t y, std::span<image::ColorElement> row);

// Linear colours in rows top first, wherever they come from: a dump, or the
// difference of two. `readRow(line, row)` fills `row` (width elements) with
// line `line`, 0 being the top.
struct LinearPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::function<void(std::int32_t line, std::span<image::ColorElement> row)> readRow;
};

// The dump's picture, top row (picture row H - 1) first.
LinearPicture PictureOf(const image::ImageZ& image);

}  // namespace orvane::abdump
