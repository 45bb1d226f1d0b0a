// The life of an ImageZ in a named mapping with its named mutex.
#include "image/image_z.h"

namespace orvane::image {

namespace {

// Gives back a view that cannot be used, closing what construction opened,
// and keeps why. The reason is taken before anything is closed.
void ReleasePartial(ImageZ& image, platform::MappedView view, platform::SystemError why) {
    image.failure = why;
    if (view.address != nullptr) platform::UnmapView(view);
    if (image.mapping != nullptr) platform::CloseNamedMapping(image.mapping);
    if (image.mutex != nullptr) platform::CloseNamedMutex(image.mutex);
    image.mapping = nullptr;
    image.mutex = nullptr;
    image.block = nullptr;
    image.header = nullptr;
    image.capacity = 0;
}

}  // namespace

ImageZ::ImageZ(const char* mappingName, const char* mutexName, std::int32_t width, std::int32_t height,
               bool openExisting, platform::NamedMutex* heldGuard) noexcept {
    if (mappingName == nullptr || mutexName == nullptr) {
        failure = {"no object name", 0};
        return;
    }

    // The creator sizes the block, so it must be able to describe it.
    const auto geometry = GeometryFor(width, height);
    if (!openExisting && !geometry) {
        failure = {"unusable dimensions", 0};
        return;
    }

    // Objects of our user that nobody holds were left by processes that ended
    // without closing them; whatever their names, nobody can use them again.
    platform::RemoveAbandonedObjects();

    mutex = openExisting ? platform::OpenNamedMutex(mutexName) : platform::CreateNamedMutex(mutexName);
    if (mutex == nullptr) {
        failure = platform::LastSystemError();
        return;
    }

    mapping = openExisting ? platform::OpenNamedMapping(mappingName)
                           : platform::CreateNamedMapping(mappingName, static_cast<std::uint64_t>(geometry->blockSize));
    if (mapping == nullptr) {
        ReleasePartial(*this, {}, platform::LastSystemError());
        return;
    }

    const platform::MappedView view = platform::MapWholeMapping(mapping);
    if (view.address == nullptr) {
        ReleasePartial(*this, view, platform::LastSystemError());
        return;
    }
    block = view.address;
    capacity = view.size;
    header = reinterpret_cast<ImageHeader*>(block);

    if (!openExisting) {
        // An existing mapping of the same name is reused as it is; one too
        // small for the new dimensions is refused before anything is written.
        if (capacity < static_cast<std::uint64_t>(geometry->blockSize)) {
            ReleasePartial(*this, view, {"existing mapping smaller than the block", 0});
            return;
        }
        // A producer may be writing a batch into an existing block under its
        // mutex: writing the header and clearing without the mutex would tear
        // that batch (the producer then publishes records over cleared
        // pixels). If the mutex cannot be had in time, nothing is written.
        platform::NamedMutex* const guard = heldGuard != nullptr ? heldGuard : mutex;
        if (heldGuard == nullptr) {
            const platform::LockOutcome outcome = platform::LockNamedMutex(guard, kCreateLockMilliseconds);
            if (!platform::IsAcquired(outcome)) {
                ReleasePartial(*this, view,
                               outcome == platform::LockOutcome::timed_out
                                   ? platform::SystemError{"mutex held by another party for the whole creation wait", 0}
                                   : platform::LastSystemError());
                return;
            }
        }
        header->width = width;
        header->height = height;
        const bool bound = BindBlock();
        if (bound) Clear();
        if (heldGuard == nullptr) platform::UnlockNamedMutex(guard);
        if (!bound) ReleasePartial(*this, view, {"dimensions that give no block", 0});
        return;
    }

    // The dimensions are those the creator wrote; a header that does not
    // describe a block fitting the mapping leaves us unattached.
    if (!BindBlock()) ReleasePartial(*this, view, {"header describing no block that fits the mapping", 0});
}

ImageZ::~ImageZ() {
    if (mapping != nullptr) {
        platform::UnmapView({block, capacity});
        platform::CloseNamedMapping(mapping);
    }
    if (mutex != nullptr) platform::CloseNamedMutex(mutex);
}

platform::LockOutcome ImageZ::Lock(std::uint32_t milliseconds) noexcept {
    if (!IsAttached() || mutex == nullptr) return platform::LockOutcome::failed;
    return platform::LockNamedMutex(mutex, milliseconds);
}

bool ImageZ::TryLock(std::int32_t milliseconds) noexcept {
    // -1 from Java becomes the unlimited wait, like any negative count becomes
    // a huge one.
    return platform::IsAcquired(Lock(static_cast<std::uint32_t>(milliseconds)));
}

void ImageZ::Unlock() noexcept {
    if (!IsAttached() || mutex == nullptr) return;
    platform::UnlockNamedMutex(mutex);
}

}  // namespace orvane::image
