// An ImageZ bound to a block in ordinary heap memory that it owns, for the
// tools that work on dump files away from shared memory.
//
// The storage is kept between uses: a tool that reads many dumps of one size
// one after another (a merge) reads each into the same bytes, so it never
// holds more blocks than it works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "image/image_z.h"

namespace orvane::image {

class OwnedBlockImage {
public:
    // No storage; the image is unattached.
    OwnedBlockImage();

    // A cleared image of the given dimensions, or nothing when they are not
    // usable. Throws std::bad_alloc when the block cannot be allocated.
    static std::optional<OwnedBlockImage> Cleared(std::int32_t width, std::int32_t height);

    // Makes the storage exactly `bytes` long, reusing it when it already is,
    // and unbinds the image. Fresh storage is not initialised: the caller
    // fills it (a dump read writes every byte) before binding. The old
    // storage is released before a new one is allocated, so at most one of
    // them exists at a time. Throws std::bad_alloc.
    std::span<std::byte> Reserve(std::uint64_t bytes);

    // Binds the image to the storage through the header it holds; false
    // (unattached) when the header does not describe a block that fits.
    bool Bind();

    ImageZ& image() { return *image_; }
    const ImageZ& image() const { return *image_; }
    std::span<std::byte> storage() { return {storage_.get(), size_}; }
    std::span<const std::byte> storage() const { return {storage_.get(), size_}; }

private:
    std::unique_ptr<std::byte[]> storage_;
    std::size_t size_ = 0;
    // On the heap, as every ImageZ is; it owns no handle here, so its
    // destructor releases nothing but the view of these bytes.
    std::unique_ptr<ImageZ> image_;
};

}  // namespace orvane::image
