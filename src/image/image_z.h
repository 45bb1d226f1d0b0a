// ImageZ: the in-process view of one image block, and the owner of the named
// kernel objects the block lives in when it is shared with the producer.
//
// All members are public: the union, the evaluation and the file code read
// them directly. The image is attached exactly when `color` is non-null; then
// `block` points at `capacity` addressable bytes, of which the first
// `blockSize` form the block, and every region pointer and count agrees with
// the header as BindBlock derived them.
//
// No member throws: they are called from the JNI methods and from the union,
// which report failure as a value, and everything below them (the platform
// seam, the plain files, the durable save) reports its failures as values too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "image/block_format.h"
#include "image/platform.h"
#include "image/tile_pixels.h"

namespace orvane::image {

// How long a creator waits for the mutex it writes a block under. A producer
// holds B's mutex only while it writes one batch; one that keeps it longer
// is stuck (stopped, or hung), and creating over it then fails rather than
// tearing its batch or waiting without end. The producer's own wait for the
// mutex is as long by default.
inline constexpr std::uint32_t kCreateLockMilliseconds = 5'000;

class ImageZ {
public:
    // An unattached image holding nothing. An image in ordinary memory is an
    // OwnedImage (image/owned_image.h).
    ImageZ() noexcept = default;

    // Creates (openExisting false) or opens (true) the named mapping and mutex.
    // width and height are used only when creating. Never fails loudly: on any
    // failure the image is unattached, holds no handle, and `failure` says
    // which call failed and why.
    //
    // The creator writes the dimensions and clears the block only while it
    // holds the mutex the producer writes under, since the block may be an
    // existing one a producer is writing a batch into: `heldGuard` when
    // given (the caller holds it already, as the connection holds B's mutex
    // while it creates A), otherwise the image's own mutex, waited for up to
    // kCreateLockMilliseconds. A wait that runs out fails the construction
    // before anything is written.
    ImageZ(const char* mappingName, const char* mutexName, std::int32_t width, std::int32_t height,
           bool openExisting, platform::NamedMutex* heldGuard = nullptr) noexcept;

    // Releases the view, then the mapping handle, then the mutex handle.
    virtual ~ImageZ();

    ImageZ(const ImageZ&) = delete;
    ImageZ& operator=(const ImageZ&) = delete;

    bool IsAttached() const noexcept { return color != nullptr; }

    // Derives the regions and counts from the header at `block`. Refuses
    // (leaving the image unattached) a header whose dimensions are unusable or
    // whose block would not fit in `capacity` bytes, so an image is never
    // addressed beyond its memory.
    bool BindBlock() noexcept;

    // Empties the image: no samples, every record kClearedRecord, isEmpty 1,
    // progress 0. Slack, reserved bytes and the dimensions are left alone.
    void Clear() noexcept;
    // The second half of Clear, for a caller that has emptied the pixels
    // itself, tile by tile (the union's single pass): every bound record
    // kClearedRecord, then isEmpty 1, then progress 0. Attached images only.
    void ClearRecordsAndHeader() noexcept;

    // The pixels of tile `tile`, 0 <= tile < tileCount, of an attached image.
    TilePixels Tile(std::int32_t tile) const noexcept {
        const std::int64_t first = std::int64_t{tile} * kTileElements;
        return TilePixels{color[first].data(), secondMoment + first};
    }

    // Waits for the image's mutex; false on timeout, failed wait or when
    // unattached. An abandoned mutex counts as acquired.
    bool TryLock(std::int32_t milliseconds) noexcept;
    // The same wait, telling an abandoned mutex from a clean acquisition.
    platform::LockOutcome Lock(std::uint32_t milliseconds) noexcept;
    void Unlock() noexcept;

    // Dump file: the 8-byte block size, then the block byte for byte.
    // Defined in files/image_z_dump.cpp, beside the dump format, and linked
    // from orvane_files: this layer has no file code of its own.
    void SaveToFile(const std::filesystem::path& path) noexcept;
    bool LoadFromFile(const std::filesystem::path& path) noexcept;

    ColorElement* color = nullptr;
    float* secondMoment = nullptr;
    TileRecord* tiles = nullptr;
    platform::NamedMutex* mutex = nullptr;
    platform::NamedMapping* mapping = nullptr;
    ImageHeader* header = nullptr;
    std::int32_t tileCount = 0;
    std::int64_t blockSize = 0;
    std::byte* block = nullptr;
    // Bytes that may be addressed from `block`: the mapped view's size, or the
    // size of the ordinary buffer the image was bound to.
    std::uint64_t capacity = 0;
    // Why the named constructor left the image unattached: the system call
    // that failed and its error, or the refusal of this code (code 0);
    // nothing failed when `failure.Failed()` is false.
    platform::SystemError failure{};

    // Pixels carried by the bound geometry (N * 256 = W * H).
    std::int64_t PixelCount() const noexcept { return std::int64_t{tileCount} * kTileElements; }
};

}  // namespace orvane::image
