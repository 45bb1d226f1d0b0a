// Binding an image to memory of its own.
#include "image/owned_image.h"

#include <utility>

namespace orvane::image {

namespace {

// A zeroed buffer for a width x height block, or for a header alone when
// the dimensions describe no block.
std::size_t StorageBytes(std::int32_t width, std::int32_t height) {
    const auto geometry = GeometryFor(width, height);
    return geometry ? static_cast<std::size_t>(geometry->blockSize) : sizeof(ImageHeader);
}

}  // namespace

OwnedImage::OwnedImage(std::int32_t width, std::int32_t height)
    : size_(StorageBytes(width, height)), storage_(std::make_unique<std::byte[]>(size_)) {  // all zero
    block = storage_.get();
    capacity = size_;
    header = reinterpret_cast<ImageHeader*>(block);
    header->width = width;
    header->height = height;
    if (BindBlock()) Clear();
}

OwnedImage::OwnedImage(std::unique_ptr<std::byte[]> ownedBlock, std::uint64_t size) noexcept
    : size_(ownedBlock ? static_cast<std::size_t>(size) : 0), storage_(std::move(ownedBlock)) {
    block = storage_.get();
    capacity = size_;
    BindBlock();
}

}  // namespace orvane::image
