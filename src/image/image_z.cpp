// Interpreting a block in place: deriving its regions, and emptying it.
#include "image/image_z.h"

#include <algorithm>

namespace orvane::image {

bool ImageZ::BindBlock() noexcept {
    color = nullptr;
    secondMoment = nullptr;
    tiles = nullptr;
    tileCount = 0;
    blockSize = 0;
    header = reinterpret_cast<ImageHeader*>(block);
    if (block == nullptr || capacity < sizeof(ImageHeader)) return false;

    // The header may have come from another process or from a file: trust its
    // dimensions only once they are known to describe a block that fits.
    const auto geometry = GeometryFor(header->width, header->height);
    if (!geometry || static_cast<std::uint64_t>(geometry->blockSize) > capacity) return false;

    secondMoment = reinterpret_cast<float*>(block + geometry->SecondMomentOffset());
    tiles = reinterpret_cast<TileRecord*>(block + geometry->TileTableOffset());
    tileCount = geometry->tileCount;
    blockSize = geometry->blockSize;
    color = reinterpret_cast<ColorElement*>(block + geometry->ColorOffset());  // attached from here on
    return true;
}

void ImageZ::Clear() noexcept {
    if (!IsAttached()) return;

    // The pixel count is read from the header at the time of the call, as the
    // producer sees it, but never beyond the pixels of the bound geometry: a
    // header rewritten by another party must not move the clear past them.
    const std::int64_t headerPixels = std::int64_t{header->width} * header->height;
    const auto pixels = static_cast<std::size_t>(std::clamp<std::int64_t>(headerPixels, 0, PixelCount()));
    ClearPixels(color[0].data(), secondMoment, pixels);
    ClearRecordsAndHeader();
}

void ImageZ::ClearRecordsAndHeader() noexcept {
    std::fill_n(tiles, tileCount, kClearedRecord);
    header->isEmpty = 1;
    header->progress = 0.0f;
}

}  // namespace orvane::image
