// A producer's handle on the two shared images the Java side created: B, the
// delivery image it writes batches into, and A, the accumulation image it
// reads to learn which tiles need no more samples and how far the whole
// picture has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <orvane/producer/export.h>
#include <orvane/producer/result.h>

namespace orvane::producer {

// The name the library always gives image A's mutex; nobody ever waits on
// it. (The library's own spelling is checked at compile time to agree.)
inline constexpr const char* kMutexNameA = "mutexA_unused";

// The names the Java side passed to create(). A's mutex always carries the
// fixed name the library gives it.
struct ImageNames {
    std::string mappingA;
    std::string mutexA = kMutexNameA;
    std::string mappingB;
    std::string mutexB;
};

// The library's own code reaches the images behind a SharedImages through it.
class SharedImagesAccess;

class ORVANE_PRODUCER_EXPORT SharedImages {
public:
    // Opens both images by name (never creating anything) and checks that
    // they describe the same picture.
    static Result<SharedImages> Attach(const ImageNames& names);
    // The same, trying again every 10 ms for up to `patience` while the
    // images do not exist yet or their headers disagree, as they do while
    // the Java side is still creating them. Other failures end it at once.
    static Result<SharedImages> Attach(const ImageNames& names, std::chrono::milliseconds patience);

    SharedImages(SharedImages&& other) noexcept;
    SharedImages& operator=(SharedImages&& other) noexcept;
    // Releases the producer's hold on both images. The objects live on while
    // the Java side holds them.
    ~SharedImages();

    // The picture as it was when attached. The Java side may create the
    // images again for other dimensions under the same names; DeliverBatch
    // then fails with Failure::dimensions_changed, and attaching again gives
    // the new ones.
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t TileCount() const;

private:
    friend class SharedImagesAccess;
    struct Images;
    explicit SharedImages(std::unique_ptr<Images> images);

    std::unique_ptr<Images> images_;
};

}  // namespace orvane::producer
