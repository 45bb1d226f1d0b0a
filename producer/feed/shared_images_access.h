// The images behind a SharedImages, for the library's own code and its
// tests: the public headers show no part of the library's core.
#pragma once

#include <cstdint>
#include <memory>

#include <orvane/producer/shared_images.h>

#include "image/image_z.h"

namespace orvane::producer {

struct SharedImages::Images {
    std::unique_ptr<image::ImageZ> a;
    std::unique_ptr<image::ImageZ> b;
    // The dimensions both views were bound to at attach; the headers may
    // say otherwise later (see DeliverBatch).
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Why the calling thread's last attach found an image unavailable: the
// system call that failed and its error, as the image recorded it. For
// messages (the C interface's); the public result keeps only the Failure.
platform::SystemError LastAttachFailure() noexcept;

class SharedImagesAccess {
public:
    static SharedImages Make(std::unique_ptr<image::ImageZ> a, std::unique_ptr<image::ImageZ> b, std::int32_t width,
                             std::int32_t height) {
        return SharedImages(
            std::make_unique<SharedImages::Images>(SharedImages::Images{std::move(a), std::move(b), width, height}));
    }
    static image::ImageZ& A(SharedImages& images) { return *images.images_->a; }
    static image::ImageZ& B(SharedImages& images) { return *images.images_->b; }
    static const image::ImageZ& A(const SharedImages& images) { return *images.images_->a; }
    static const image::ImageZ& B(const SharedImages& images) { return *images.images_->b; }
};

}  // namespace orvane::producer
