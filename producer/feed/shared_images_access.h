// The images behind a SharedImages, for the library's own code and its
// tests: the public headers show no part of the library's core.
#pragma once

#include <memory>

#include <orvane/producer/shared_images.h>

#include "image/image_z.h"

namespace orvane::producer {

struct SharedImages::Images {
    std::unique_ptr<image::ImageZ> a;
    std::unique_ptr<image::ImageZ> b;
};

class SharedImagesAccess {
public:
    static image::ImageZ& A(SharedImages& images) { return *images.images_->a; }
    static image::ImageZ& B(SharedImages& images) { return *images.images_->b; }
    static const image::ImageZ& A(const SharedImages& images) { return *images.images_->a; }
    static const image::ImageZ& B(const SharedImages& images) { return *images.images_->b; }
};

}  // namespace orvane::producer
