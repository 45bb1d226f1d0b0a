// The connection's slots and the operations of the native methods.
#include "native/connection.h"

#include "accumulate/union.h"
#include "files/bmp.h"

namespace orvane::native {

namespace {

// The slots live in storage whose destructor never runs: at process exit or
// library unload the images must not be destroyed behind the Java side's
// back. constinit, so the slots exist before any call can arrive.
union ProcessSlots {
    constexpr ProcessSlots() : connection() {}
    ~ProcessSlots() {}
    Connection connection;
};
constinit ProcessSlots processSlots;

image::ImageZ* Attached(const std::unique_ptr<image::ImageZ>& slot) {
    return slot && slot->IsAttached() ? slot.get() : nullptr;
}

bool BothAttached(const Connection& connection) {
    return Attached(connection.imageA) != nullptr && Attached(connection.imageB) != nullptr;
}

void SizeUnionScratch(Connection& connection) {
    const image::ImageZ* a = Attached(connection.imageA);
    connection.unionScratch = a != nullptr ? accumulate::UnionScratch(a->tileCount) : accumulate::UnionScratch();
}

}  // namespace

Connection& ProcessConnection() { return processSlots.connection; }

bool Create(Connection& connection, std::int32_t width, std::int32_t height, const char* mappingNameA,
            const char* mappingNameB, const char* mutexNameB) {
    Release(connection);
    if (mappingNameA == nullptr || mappingNameB == nullptr || mutexNameB == nullptr) {
        connection.imageA = std::make_unique<image::ImageZ>();
        connection.imageB = std::make_unique<image::ImageZ>();
        return false;
    }
    // The producer reads A's tile table and writes its batches into B only
    // while it holds B's mutex, so both blocks (either may exist already, a
    // producer attached to it) get their dimensions and their clear under
    // that mutex, in one hold: the producer sees the old pair or the new one,
    // never a batch torn by a clear or an A cleared beside an old B. When
    // the mutex cannot be had in time, nothing is written and both images
    // stay unattached.
    platform::NamedMutex* const guardB = platform::CreateNamedMutex(mutexNameB);
    const bool guarded =
        guardB != nullptr && platform::IsAcquired(platform::LockNamedMutex(guardB, image::kCreateLockMilliseconds));
    if (!guarded) {
        platform::CloseNamedMutex(guardB);
        connection.imageA = std::make_unique<image::ImageZ>();
        connection.imageB = std::make_unique<image::ImageZ>();
        return false;
    }
    try {
        connection.imageA = std::make_unique<image::ImageZ>(mappingNameA, kMutexNameA, width, height, false, guardB);
        connection.imageB = std::make_unique<image::ImageZ>(mappingNameB, mutexNameB, width, height, false, guardB);
    } catch (...) {
        platform::UnlockNamedMutex(guardB);
        platform::CloseNamedMutex(guardB);
        throw;
    }
    platform::UnlockNamedMutex(guardB);
    platform::CloseNamedMutex(guardB);
    SizeUnionScratch(connection);
    return BothAttached(connection);
}

bool Attach(Connection& connection, const char* mappingNameA, const char* mutexNameA, const char* mappingNameB,
            const char* mutexNameB) {
    Release(connection);
    if (mappingNameA == nullptr || mutexNameA == nullptr || mappingNameB == nullptr || mutexNameB == nullptr) {
        connection.imageA = std::make_unique<image::ImageZ>();
        connection.imageB = std::make_unique<image::ImageZ>();
        return false;
    }
    connection.imageA = std::make_unique<image::ImageZ>(mappingNameA, mutexNameA, 0, 0, true);
    connection.imageB = std::make_unique<image::ImageZ>(mappingNameB, mutexNameB, 0, 0, true);
    SizeUnionScratch(connection);
    return BothAttached(connection);
}

void Release(Connection& connection) {
    connection.imageA.reset();
    connection.imageB.reset();
    connection.unionScratch = accumulate::UnionScratch();
}

bool ImageBIsEmpty(const Connection& connection) {
    const image::ImageZ* b = Attached(connection.imageB);
    return b != nullptr && (b->header->isEmpty & 1) != 0;
}

bool TryLock(Connection& connection, std::int32_t milliseconds) {
    image::ImageZ* b = Attached(connection.imageB);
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
    const bool loaded = path && b->LoadFromFile(*path);
    b->header->isEmpty = 0;
    return loaded;
}

bool LoadToBAndSaveToBMP(Connection& connection, const std::optional<std::filesystem::path>& dumpPath,
                         const std::optional<std::filesystem::path>& bmpPath) {
    image::ImageZ* b = Attached(connection.imageB);
    if (b == nullptr) return false;
    const bool loaded = dumpPath && b->LoadFromFile(*dumpPath);
    if (bmpPath) files::SaveToBMP(*b, *bmpPath, files::kExportGamma);
    return loaded;
}

}  // namespace orvane::native
