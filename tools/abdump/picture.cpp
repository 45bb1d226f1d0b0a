/*
 * Reads a dump's Z-ordered colours as plain rows, bottom picture row first, and wraps that reader
 * for exports that want the top line first.
 */
#include "picture.h"

#include "image/morton.h"

namespace orvane::abdump {

void ReadPictureRow(const image::ImageZ& image, std::int32_t y, std::span<image::ColorElement> row) {
    const std::int32_t width = PictureWidth(image);
    for (std::int32_t x = 0; x < width; ++x)
        row[static_cast<std::size_t>(x)] = image.color[image::MortonIndex(x, y, width)];
}

LinearPicture PictureOf(const image::ImageZ& image) {
    const std::int32_t height = PictureHeight(image);
    return {PictureWidth(image), height, [&image, height](std::int32_t line, std::span<image::ColorElement> row) {
                ReadPictureRow(image, height - 1 - line, row);
            }};
}

}  // namespace orvane::abdump
