#include <orvane/producer/shared_images.h>

#include <string_view>
#include <thread>

#include "feed/shared_images_access.h"
#include "image/mutex_name_a.h"

namespace orvane::producer {

// The public header cannot include the library's headers, so it spells A's
// mutex name itself; a producer with another spelling would never reach the
// images the Java side creates.
static_assert(std::string_view(kMutexNameA) == std::string_view(image::kMutexNameA),
              "the producer's name for image A's mutex differs from the library's");

namespace {

thread_local platform::SystemError lastAttachFailure{};

// One attempt at opening both images.
Result<SharedImages> AttachOnce(const ImageNames& names) {
    lastAttachFailure = {};
    // Opening mode takes the dimensions from each block's header and writes
    // nothing, so attaching can never disturb a Java side that is running.
    auto a = std::make_unique<image::ImageZ>(names.mappingA.c_str(), names.mutexA.c_str(), 0, 0, true);
    if (!a->IsAttached()) {
        lastAttachFailure = a->failure;
        return Failure::image_a_unavailable;
    }
    auto b = std::make_unique<image::ImageZ>(names.mappingB.c_str(), names.mutexB.c_str(), 0, 0, true);
    if (!b->IsAttached()) {
        lastAttachFailure = b->failure;
        return Failure::image_b_unavailable;
    }

    // The union reads B's pixels at the elements of A's tiles; with other
    // dimensions the same element would be another pixel. Checked again
    // before every delivery, since a dump loaded into B may carry other
    // dimensions of the same block size. The headers are read once more
    // here, after each view was bound to its own reading: a create running
    // meanwhile shows as a disagreement rather than passing unseen.
    const std::int32_t width = b->header->width, height = b->header->height;
    if (a->header->width != width || a->header->height != height ||
        image::BlockSize(width, height) != a->blockSize || image::BlockSize(width, height) != b->blockSize)
        return Failure::dimensions_differ;
    return SharedImagesAccess::Make(std::move(a), std::move(b), width, height);
}

// Failures that a Java side still creating its images causes for a moment:
// the objects do not exist yet, or their headers are not written yet.
bool MayPassWhileCreating(Failure failure) {
    return failure == Failure::image_a_unavailable || failure == Failure::image_b_unavailable ||
           failure == Failure::dimensions_differ;
}

}  // namespace

platform::SystemError LastAttachFailure() noexcept { return lastAttachFailure; }

Result<SharedImages> SharedImages::Attach(const ImageNames& names) { return AttachOnce(names); }

Result<SharedImages> SharedImages::Attach(const ImageNames& names, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto attached = AttachOnce(names);
        if (attached || !MayPassWhileCreating(attached.error()) || std::chrono::steady_clock::now() >= deadline)
            return attached;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SharedImages::SharedImages(std::unique_ptr<Images> images) : images_(std::move(images)) {}
SharedImages::SharedImages(SharedImages&& other) noexcept = default;
SharedImages& SharedImages::operator=(SharedImages&& other) noexcept = default;
SharedImages::~SharedImages() = default;

std::int32_t SharedImages::Width() const { return images_->width; }
std::int32_t SharedImages::Height() const { return images_->height; }
std::int32_t SharedImages::TileCount() const { return images_->b->tileCount; }

}  // namespace orvane::producer
