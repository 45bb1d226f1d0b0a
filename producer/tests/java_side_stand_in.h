// The Java side's half of the exchange, played in C++ for the producer
// library's tests: it creates both shared images the way create() does and
// folds B into A with the library's own union, under B's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <orvane/producer/shared_images.h>

#include "accumulate/union.h"
#include "image/image_z.h"
#include "support/holder_process.h"

namespace orvane::producer::testing {

using orvane::testing::UniqueObjectName;

class JavaSideStandIn {
public:
    JavaSideStandIn(std::int32_t width, std::int32_t height)
        : JavaSideStandIn(width, height, width, height) {}

    // A and B of different sizes, which create() never makes but attach() may meet.
    JavaSideStandIn(std::int32_t widthA, std::int32_t heightA, std::int32_t widthB, std::int32_t heightB) {
        names_.mappingA = UniqueObjectName("A");
        names_.mappingB = UniqueObjectName("B");
        names_.mutexB = UniqueObjectName("B.lock");
        a_ = std::make_unique<image::ImageZ>(names_.mappingA.c_str(), names_.mutexA.c_str(), widthA, heightA, false);
        b_ = std::make_unique<image::ImageZ>(names_.mappingB.c_str(), names_.mutexB.c_str(), widthB, heightB, false);
    }

    // create() again under the same names, for a picture of other
    // dimensions, while the producer still holds the objects: the blocks
    // are reused and laid out anew (they must be large enough).
    void CreateAgain(std::int32_t width, std::int32_t height) {
        auto a = std::make_unique<image::ImageZ>(names_.mappingA.c_str(), names_.mutexA.c_str(), width, height, false);
        auto b = std::make_unique<image::ImageZ>(names_.mappingB.c_str(), names_.mutexB.c_str(), width, height, false);
        a_ = std::move(a);
        b_ = std::move(b);
    }

    bool Created() const { return a_->IsAttached() && b_->IsAttached(); }
    const ImageNames& Names() const { return names_; }
    image::ImageZ& A() { return *a_; }
    image::ImageZ& B() { return *b_; }

    // One turn of the Java loop: lock, fold if B holds a batch, unlock. The
    // default budget keeps every tile open, so nothing is dropped unasked.
    // Returns whether a batch was folded.
    bool FoldIfFull(float threshold = 0.05f, std::int32_t minSamples = 1'000, std::int32_t maxSamples = 10'000) {
        if (!b_->TryLock(1'000)) return false;
        const bool full = (b_->header->isEmpty & 1) == 0;
        if (full) accumulate::UnionImages(*a_, *b_, threshold, minSamples, maxSamples);
        b_->Unlock();
        return full;
    }

private:
    ImageNames names_;
    std::unique_ptr<image::ImageZ> a_;
    std::unique_ptr<image::ImageZ> b_;
};

}  // namespace orvane::producer::testing
