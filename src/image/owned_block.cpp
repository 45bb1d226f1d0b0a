/*
 * Gives an ImageZ heap bytes to live in: Reserve sizes the storage and detaches the view, the
 * caller fills in a block, and Bind derives the regions from its header. Cleared runs that
 * sequence for a blank image.
 */
#include "image/owned_block.h"

#include <cstring>
#include <limits>
#include <new>

namespace orvane::image {

OwnedBlockImage::OwnedBlockImage() : image_(std::make_unique<ImageZ>()) {}

std::optional<OwnedBlockImage> OwnedBlockImage::Cleared(std::int32_t width, std::int32_t height) {
    const auto geometry = GeometryFor(width, height);
    if (!geometry) return std::nullopt;

    OwnedBlockImage owned;
    const std::span<std::byte> bytes = owned.Reserve(static_cast<std::uint64_t>(geometry->blockSize));
    // Clear leaves the slack and the reserved tail alone; zero them so that a
    // dump written from this image is fully determined.
    std::memset(bytes.data(), 0, bytes.size());
    ImageHeader header{width, height, 0, 0.0f};
    // Bind reads the dimensions from these bytes, so they must be in place first; Clear then sets
    // isEmpty to 1.
    std::memcpy(bytes.data(), &header, sizeof header);
    owned.Bind();
    owned.image().Clear();
    return owned;
}

std::span<std::byte> OwnedBlockImage::Reserve(std::uint64_t bytes) {
    ImageZ& view = *image_;
    view.color = nullptr;
    view.secondMoment = nullptr;
    view.tiles = nullptr;
    view.tileCount = 0;
    view.blockSize = 0;

    if (bytes != size_) {
        if (bytes > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
        storage_.reset();
        // Zeroed before allocating: if that throws, storage() is an empty span and a retry with
        // the same size allocates again.
        size_ = 0;
        storage_ = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(bytes));
        size_ = static_cast<std::size_t>(bytes);
    }
    view.block = storage_.get();
    view.capacity = size_;
    view.header = reinterpret_cast<ImageHeader*>(view.block);
    return storage();
}

bool OwnedBlockImage::Bind() {
    ImageZ& view = *image_;
    // After a Reserve whose allocation threw, these become null and 0, and BindBlock returns
    // false.
    view.block = storage_.get();
    view.capacity = size_;
    return view.BindBlock();
}

}  // namespace orvane::image
