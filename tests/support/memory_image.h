// An ImageZ bound to a block in ordinary memory, for tests and tools that
// need the real image code without shared memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "image/image_z.h"

namespace orvane::testing {

class MemoryImage {
public:
    // A cleared width x height image; the dimensions must be usable.
    MemoryImage(std::int32_t width, std::int32_t height) {
        const auto geometry = image::GeometryFor(width, height);
        size_ = geometry ? static_cast<std::size_t>(geometry->blockSize) : sizeof(image::ImageHeader);
        storage_ = std::make_unique<std::byte[]>(size_);  // value-initialised: all zero
        image_.block = storage_.get();
        image_.capacity = size_;
        image_.header = reinterpret_cast<image::ImageHeader*>(image_.block);
        image_.header->width = width;
        image_.header->height = height;
        if (image_.BindBlock()) image_.Clear();
    }

    image::ImageZ& image() { return image_; }
    const image::ImageZ& image() const { return image_; }
    std::span<std::byte> bytes() { return {storage_.get(), size_}; }
    std::span<const std::byte> bytes() const { return {storage_.get(), size_}; }

private:
    std::size_t size_ = 0;
    std::unique_ptr<std::byte[]> storage_;
    image::ImageZ image_;
};

}  // namespace orvane::testing
