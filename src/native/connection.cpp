// The connection's slots and the operations of the native methods.
#include "native/connection.h"

#include <algorithm>
#include <initializer_list>

#include "accumulate/union.h"
#include "files/bmp.h"

namespace orvane::native {

namespace {

// The slots live in storage whose destructor never runs: at process exit or
// library unload the images must not be destroyed behind the Java side's
// back. constinit, so the slots exist before any call can arrive.
union ProcessSlots {
    // Makes connection the union's active member with both slots null. It has to be constexpr, or
    // the constinit on processSlots would not compile.
    constexpr ProcessSlots() : connection() {}
    // A union with a non-trivial member needs a written destructor. Leaving it empty means the two
    // unique_ptrs are never run down, so images still held are not destroyed.
    ~ProcessSlots() {}
    Connection connection;
};
constinit ProcessSlots processSlots;

// Folds an empty slot and an unattached image into one null result, so callers need a single
// check. The pointer is borrowed and dies with the next Create, Attach or Release.
image::ImageZ* Attached(const std::unique_ptr<image::ImageZ>& slot) {
    return slot && slot->IsAttached() ? slot.get() : nullptr;
}

// A named mutex this code holds and opened itself: released and closed
// when it goes out of scope.
struct HeldMutex {
    explicit HeldMutex(platform::NamedMutex* held) : mutex(held) {}
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    ~HeldMutex() {
        platform::UnlockNamedMutex(mutex);
        platform::CloseNamedMutex(mutex);
    }
    platform::NamedMutex* mutex;
};

bool BothAttached(const Connection& connection) {
    return Attached(connection.imageA) != nullptr && Attached(connection.imageB) != nullptr;
}

void SizeUnionScratch(Connection& connection) {
    const image::ImageZ* a = Attached(connection.imageA);
    connection.unionScratch = a != nullptr ? accumulate::UnionScratch(a->tileCount) : accumulate::UnionScratch();
}

// The one way Create and Attach fill the slots. The old pair goes first.
// Without every name (a string that could not be fetched), or when `open`
// gives up before making the images, both slots hold unattached images;
// otherwise `open` has filled them and the union's scratch is sized for A.
// True exactly when both images are attached.
template <typename Open>
bool ReplacePair(Connection& connection, std::initializer_list<const char*> names, Open open) {
    Release(connection);
    const bool named = std::all_of(names.begin(), names.end(), [](const char* name) { return name != nullptr; });
    if (!named || !open()) {
        connection.imageA = std::make_unique<image::ImageZ>();
        connection.imageB = std::make_unique<image::ImageZ>();
        return false;
    }
    SizeUnionScratch(connection);
    return BothAttached(connection);
}

}  // namespace

Connection& ProcessConnection() { return processSlots.connection; }

bool Create(Connection& connection, std::int32_t width, std::int32_t height, const char* mappingNameA,
            const char* mappingNameB, const char* mutexNameB) {
    return ReplacePair(connection, {mappingNameA, mappingNameB, mutexNameB}, [&] {
        // The producer reads A's tile table and writes its batches into B
        // only while it holds B's mutex, so both blocks (either may exist
        // already, a producer attached to it) get their dimensions and their
        // clear under that mutex, in one hold: the producer sees the old pair
        // or the new one, never a batch torn by a clear or an A cleared beside
        // an old B. When the mutex cannot be had in time, nothing is written.
        platform::NamedMutex* const guardB = platform::CreateNamedMutex(mutexNameB);
        if (guardB == nullptr) return false;
        if (!platform::IsAcquired(platform::LockNamedMutex(guardB, image::kCreateLockMilliseconds))) {
            platform::CloseNamedMutex(guardB);
            return false;
        }
        // Let go of B's mutex on every way out, out of memory for an image
        // (which the JNI methods' boundary turns into their failure) included.
        const HeldMutex held{guardB};
        connection.imageA =
            std::make_unique<image::ImageZ>(mappingNameA, image::kMutexNameA, width, height, false, guardB);
        connection.imageB = std::make_unique<image::ImageZ>(mappingNameB, mutexNameB, width, height, false, guardB);
        return true;
    });
}

bool Attach(Connection& connection, const char* mappingNameA, const char* mutexNameA, const char* mappingNameB,
            const char* mutexNameB) {
    return ReplacePair(connection, {mappingNameA, mutexNameA, mappingNameB, mutexNameB}, [&] {
        connection.imageA = std::make_unique<image::ImageZ>(mappingNameA, mutexNameA, 0, 0, true);
        connection.imageB = std::make_unique<image::ImageZ>(mappingNameB, mutexNameB, 0, 0, true);
        return true;
    });
}

void Release(Connection& connection) {
    connection.imageA.reset();
    connection.imageB.reset();
    connection.unionScratch = accumulate::UnionScratch();
}

bool ImageBIsEmpty(const Connection& connection) {
    const image::ImageZ* b = Attached(connection.imageB);
    // Only bit 0 counts: a word of 3 reads as empty, 2 as not empty. False also covers an
    // unattached B, so it does not prove that a batch is waiting.
    return b != nullptr && (b->header->isEmpty & 1) != 0;
}

bool TryLock(Connection& connection, std::int32_t milliseconds) {
    image::ImageZ* b = Attached(connection.imageB);
    // False means either that the lock was not obtained or that there is no attached B to lock.
    return b != nullptr && b->TryLock(milliseconds);
}

void Unlock(Connection& connection) {
    if (image::ImageZ* b = Attached(connection.imageB)) b->Unlock();
}

void ClearA(Connection& connection) {
    if (image::ImageZ* a = Attached(connection.imageA)) a->Clear();
}

float UnionImages(Connection& connection, float threshold, std::int32_t minSamples, std::int32_t maxSamples) {
    image::ImageZ* a = Attached(connection.imageA);
    image::ImageZ* b = Attached(connection.imageB);
    if (a == nullptr || b == nullptr) return 0.0f;
    return accumulate::UnionImages(*a, *b, connection.unionScratch, threshold, minSamples, maxSamples);
}

void SaveA(Connection& connection, const std::filesystem::path& path) {
    if (image::ImageZ* a = Attached(connection.imageA)) a->SaveToFile(path);
}

bool LoadToB(Connection& connection, const std::optional<std::filesystem::path>& path) {
    image::ImageZ* b = Attached(connection.imageB);
    if (b == nullptr) return false;
    // Without a path the && skips the load and loaded is false, yet the word below is still zeroed
    // in full, not just bit 0.
    const bool loaded = path && b->LoadFromFile(*path);
    b->header->isEmpty = 0;
    return loaded;
}

bool LoadToBAndSaveToBMP(Connection& connection, const std::optional<std::filesystem::path>& dumpPath,
                         const std::optional<std::filesystem::path>& bmpPath) {
    image::ImageZ* b = Attached(connection.imageB);
    if (b == nullptr) return false;
    const bool loaded = dumpPath && b->LoadFromFile(*dumpPath);
    // Runs whatever loaded says; the returned value speaks for the dump alone, not for the
    // picture.
    if (bmpPath) files::SaveToBMP(*b, *bmpPath, files::kExportGamma);
    return loaded;
}

}  // namespace orvane::native
