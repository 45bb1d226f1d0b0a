// A producer's handle on the two shared images the Java side created: B, the
// delivery image it writes batches into, and A, the accumulation image it
// reads to learn which tiles need no more samples and how far the whole
// picture has come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "feed/result.h"
#include "image/image_z.h"

namespace orvane::producer {

// The names the Java side passed to create(). A's mutex always carries the
// fixed name the library gives it; nobody ever waits on it.
struct ImageNames {
    std::string mappingA;
    std::string mutexA = "mutexA_unused";
    std::string mappingB;
    std::string mutexB;
};

class SharedImages {
public:
    // Opens both images by name (never creating anything) and checks that
    // they describe the same picture.
    static Result<SharedImages> Attach(const ImageNames& names);

    std::int32_t Width() const { return b_->header->width; }
    std::int32_t Height() const { return b_->header->height; }
    std::int32_t TileCount() const { return b_->tileCount; }

    // The images themselves, for the delivery and status code (and tests).
    image::ImageZ& A() { return *a_; }
    image::ImageZ& B() { return *b_; }
    const image::ImageZ& A() const { return *a_; }
    const image::ImageZ& B() const { return *b_; }

private:
    SharedImages(std::unique_ptr<image::ImageZ> a, std::unique_ptr<image::ImageZ> b)
        : a_(std::move(a)), b_(std::move(b)) {}

    std::unique_ptr<image::ImageZ> a_;
    std::unique_ptr<image::ImageZ> b_;
};

}  // namespace orvane::producer
