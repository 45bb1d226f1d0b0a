#include <orvane/producer/shared_images.h>

#include "feed/shared_images_access.h"

namespace orvane::producer {

Result<SharedImages> SharedImages::Attach(const ImageNames& names) {
    // Opening mode takes the dimensions from each block's header and writes
    // nothing, so attaching can never disturb a Java side that is running.
    auto a = std::make_unique<image::ImageZ>(names.mappingA.c_str(), names.mutexA.c_str(), 0, 0, true);
    if (!a->IsAttached()) return Failure::image_a_unavailable;
    auto b = std::make_unique<image::ImageZ>(names.mappingB.c_str(), names.mutexB.c_str(), 0, 0, true);
    if (!b->IsAttached()) return Failure::image_b_unavailable;

    // The union reads B's pixels at the elements of A's tiles; with other
    // dimensions the same element would be another pixel. Checked again
    // before every delivery, since a dump loaded into B may carry other
    // dimensions of the same block size.
    if (a->header->width != b->header->width || a->header->height != b->header->height)
        return Failure::dimensions_differ;
    return SharedImages(std::make_unique<Images>(Images{std::move(a), std::move(b)}));
}

SharedImages::SharedImages(std::unique_ptr<Images> images) : images_(std::move(images)) {}
SharedImages::SharedImages(SharedImages&& other) noexcept = default;
SharedImages& SharedImages::operator=(SharedImages&& other) noexcept = default;
SharedImages::~SharedImages() = default;

std::int32_t SharedImages::Width() const { return images_->b->header->width; }
std::int32_t SharedImages::Height() const { return images_->b->header->height; }
std::int32_t SharedImages::TileCount() const { return images_->b->tileCount; }

}  // namespace orvane::producer
