// The Java side's half of the exchange for the producer library's tests: the
// library's own JNI-free connection (native/connection.h), the very code the
// eleven native methods call, driven as the Java loop drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <orvane/producer/delivery.h>
#include <orvane/producer/shared_images.h>

#include "image/image_z.h"
#include "native/connection.h"
#include "support/unique_object_name.h"

namespace orvane::producer::testing {

using orvane::testing::UniqueObjectName;

class JavaSideConnection {
public:
    // create(): A and B of one size, cleared, under names of their own.
    JavaSideConnection(std::int32_t width, std::int32_t height) {
        names_.mappingA = UniqueObjectName("A");
        names_.mappingB = UniqueObjectName("B");
        names_.mutexB = UniqueObjectName("B.lock");
        CreateAgain(width, height);
    }

    // A and B of different sizes, which create() never makes but attach() may
    // meet (another program made them). The connection's slots hold them as
    // they would hold any pair, so folding and locking are the connection's.
    JavaSideConnection(std::int32_t widthA, std::int32_t heightA, std::int32_t widthB, std::int32_t heightB)
        : JavaSideConnection(widthA, heightA) {
        // The old B goes first, so that its mapping goes with it and the new
        // one is made at its own size.
        connection_.imageB.reset();
        connection_.imageB = std::make_unique<image::ImageZ>(names_.mappingB.c_str(), names_.mutexB.c_str(), widthB,
                                                             heightB, false);
    }

    ~JavaSideConnection() { native::Release(connection_); }

    JavaSideConnection(const JavaSideConnection&) = delete;
    JavaSideConnection& operator=(const JavaSideConnection&) = delete;

    // create() again under the same names, for a picture of other
    // dimensions, while the producer still holds the objects: the blocks
    // are reused and laid out anew (they must be large enough).
    void CreateAgain(std::int32_t width, std::int32_t height) {
        native::Create(connection_, width, height, names_.mappingA.c_str(), names_.mappingB.c_str(),
                                  names_.mutexB.c_str());
    }

    bool Created() const { return connection_.imageA->IsAttached() && connection_.imageB->IsAttached(); }
    const ImageNames& Names() const { return names_; }
    image::ImageZ& A() { return *connection_.imageA; }
    image::ImageZ& B() { return *connection_.imageB; }
    // For a test that makes the Java side's calls one by one.
    native::Connection& Connection() { return connection_; }

    // One turn of the Java loop: tryLock, unionImages if B holds a batch,
    // unlock. The default budget keeps every tile open, so nothing is
    // dropped unasked. Returns whether a batch was folded.
    bool FoldIfFull(float threshold = 0.05f, std::int32_t minSamples = 1'000, std::int32_t maxSamples = 10'000) {
        if (!native::TryLock(connection_, 1'000)) return false;
        const bool full = !native::ImageBIsEmpty(connection_);
        if (full) native::UnionImages(connection_, threshold, minSamples, maxSamples);
        native::Unlock(connection_);
        return full;
    }

private:
    ImageNames names_;
    native::Connection connection_;
};

// A Java side with its images, a producer attached to them, and limits that
// let a test's delivery wait for the Java side's turns.
struct Exchange {
    explicit Exchange(std::int32_t width = 64, std::int32_t height = 32) : java(width, height) {
        EXPECT_TRUE(java.Created());
        auto attached = SharedImages::Attach(java.Names());
        EXPECT_TRUE(attached.has_value());
        if (attached) images = std::make_unique<SharedImages>(std::move(*attached));
    }
    JavaSideConnection java;
    std::unique_ptr<SharedImages> images;
    DeliveryLimits limits{.lockTimeout = std::chrono::milliseconds(2'000),
                          .consumptionTimeout = std::chrono::milliseconds(10'000),
                          .pollInterval = std::chrono::milliseconds(1),
                          .stopRequested = {}};
};

}  // namespace orvane::producer::testing
