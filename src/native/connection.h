// The connection: the two shared images the Java side works with, and the
// operations of the native methods on them as plain C++ functions.
//
// Image A is the accumulation image, image B the one the producer delivers
// batches into. Each slot is empty or holds one owned ImageZ, attached or
// not. Only Create, Attach and Release change the slots, and each replaces
// or empties both. Every other operation follows the not-attached rule: if an
// image it needs is missing or unattached it does nothing else and returns
// false, 0.0 or nothing.
//
// There is no lock: calls that change the connection must not overlap any
// other call, and B's mutex is taken only on request (TryLock / Unlock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "accumulate/union_scratch.h"
#include "image/image_z.h"
#include "image/mutex_name_a.h"

namespace orvane::native {

struct Connection {
    std::unique_ptr<image::ImageZ> imageA;
    std::unique_ptr<image::ImageZ> imageB;
    // Sized for A's tiles whenever the slots are filled, so that the union,
    // which allocates nothing, can fold records in any order in one pass.
    accumulate::UnionScratch unionScratch;
};

// The connection of this process, empty when the library has been loaded.
// It is never destroyed: unloading the library destroys no image, and images
// still held end with the process.
Connection& ProcessConnection();

// Destroys the current pair, then creates both images cleared, A's mutex
// named image::kMutexNameA (image/mutex_name_a.h). A null name
// (a string that could not be fetched) leaves both slots holding unattached
// images. True exactly when both images are attached.
bool Create(Connection& connection, std::int32_t width, std::int32_t height, const char* mappingNameA,
            const char* mappingNameB, const char* mutexNameB);

// Destroys the current pair, then opens both images by name, A before B;
// dimensions come from the blocks' headers and nothing is cleared. A null
// name leaves both slots holding unattached images.
bool Attach(Connection& connection, const char* mappingNameA, const char* mutexNameA, const char* mappingNameB,
            const char* mutexNameB);

// Destroys A, then B, and empties both slots.
void Release(Connection& connection);

// Bit 0 of B's isEmpty word.
bool ImageBIsEmpty(const Connection& connection);
bool TryLock(Connection& connection, std::int32_t milliseconds);
void Unlock(Connection& connection);
void ClearA(Connection& connection);

// Merges B into A, evaluates A, clears B; the progress, or 0.0 with nothing
// changed when either image is not attached.
float UnionImages(Connection& connection, float threshold, std::int32_t minSamples, std::int32_t maxSamples);

void SaveA(Connection& connection, const std::filesystem::path& path);

// Loads the dump into B, then marks B as not empty whatever the load came
// to, so that the next union folds in what was loaded. A path that names no
// file fails the load like a file that cannot be opened.
bool LoadToB(Connection& connection, const std::optional<std::filesystem::path>& path);

// Loads the dump into B and writes B as a BMP even when the load failed
// (the picture then shows B as it is); the load's result. B's isEmpty word
// stays as the load left it. A BMP path that names no file writes nothing.
bool LoadToBAndSaveToBMP(Connection& connection, const std::optional<std::filesystem::path>& dumpPath,
                         const std::optional<std::filesystem::path>& bmpPath);

}  // namespace orvane::native
