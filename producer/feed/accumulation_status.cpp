#include <orvane/producer/accumulation_status.h>

#include <algorithm>
#include <atomic>

#include "feed/accumulation_reading.h"
#include "feed/shared_images_access.h"

namespace orvane::producer {

namespace {

// One whole-word load of a field another process may be writing. atomic_ref
// makes the load indivisible and keeps the compiler from caching or merging
// it; relaxed order suffices because nothing else is inferred from it.
template <class T>
T LoadWord(const T& field) {
    static_assert(std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

}  // namespace

std::int32_t AccumulationStatus::FinishedCount() const {
    return static_cast<std::int32_t>(std::count(finished.begin(), finished.end(), true));
}

bool AccumulationStatus::AllFinished() const {
    return std::all_of(finished.begin(), finished.end(), [](bool f) { return f; });
}

AccumulationStatus ReadAccumulationStatusOf(const image::ImageZ& imageA) {
    AccumulationStatus status;
    status.progress = LoadWord(imageA.header->progress);
    status.finished.resize(static_cast<std::size_t>(imageA.tileCount));
    for (std::int32_t t = 0; t < imageA.tileCount; ++t)
        status.finished[static_cast<std::size_t>(t)] = LoadWord(imageA.tiles[t].finished) == image::kTileFinished;
    return status;
}

AccumulationStatus ReadAccumulationStatus(const SharedImages& images) {
    return ReadAccumulationStatusOf(SharedImagesAccess::A(images));
}

}  // namespace orvane::producer
