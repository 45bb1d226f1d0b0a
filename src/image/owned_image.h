// OwnedImage: an ImageZ whose block lives in ordinary memory it owns.
//
// This is the one way to hold an image outside shared memory: a dump read
// into memory (files/dump_file.h), the tools, the tests, the fuzzers and the
// examples all use it, so an image in ordinary memory is sized, bound and
// cleared exactly as a shared one is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "image/image_z.h"

namespace orvane::image {

class OwnedImage : public ImageZ {
public:
    // A cleared width x height image. Unusable dimensions leave it
    // unattached, holding only a header with them. Throws std::bad_alloc when
    // the block cannot be had.
    OwnedImage(std::int32_t width, std::int32_t height);

    // Takes over `size` bytes at `block` and binds them as the header there
    // describes; unattached when it describes no block that fits `size`.
    // Nothing is cleared or otherwise written.
    OwnedImage(std::unique_ptr<std::byte[]> block, std::uint64_t size) noexcept;

    // Every byte owned, the whole block and anything after it.
    std::span<std::byte> bytes() { return {storage_.get(), size_}; }
    std::span<const std::byte> bytes() const { return {storage_.get(), size_}; }

private:
    std::size_t size_;  // before storage_, which is sized from it
    std::unique_ptr<std::byte[]> storage_;
};

}  // namespace orvane::image
