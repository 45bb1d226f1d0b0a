// Realistic image pairs for the benchmarks, and the restoring of them between
// iterations, so that every timed union starts from the same bytes with
// nothing of them in the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache_eviction.h"
#include "image/owned_image.h"

namespace orvane::bench {

struct Size {
    std::int32_t width, height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::int64_t Pixels() const { return std::int64_t{width} * height; }
};

// How the batch in B names its tiles. Ascending deliveries are what the
// producer writes: the tiles of the batch that A has not finished, in tile
// order, in records packed at the front, the rest as Clear left them.
enum class Delivery {
    everyTileInOrder,   // record i carries tile i: the batch before any tile has finished
    everyTileShuffled,  // every tile, in records of no particular order
    halfAscending,      // a random half of the tiles, ascending
    sparseAscending,    // 5% of the tiles, ascending
    sparseShuffled,     // 5% of the tiles, in no particular order
};
const char* DeliveryName(Delivery delivery);

// An accumulation A holding 64 samples per pixel and a batch B of 16, with
// colours spread over six orders of magnitude (1e-3 .. 1e3) and second
// moments that leave about half the pixels above a threshold of 0.05.
class Workload {
public:
    Workload(Size size, Delivery delivery);

    // The images the benchmark works on, reset by Restore.
    image::ImageZ& A() { return a_; }
    image::ImageZ& B() { return b_; }
    image::OwnedImage& MemoryA() { return a_; }
    image::OwnedImage& MemoryB() { return b_; }

    // Copies the pristine blocks back, then evicts them from the caches.
    void Restore();

    const Size size;

private:
    image::OwnedImage a_, b_;
    std::vector<std::byte> pristineA_, pristineB_;
};

// The shared workload of this size and delivery, made on first use and kept
// for the rest of the run (making one of 3840 x 2160 takes about a second).
Workload& WorkloadFor(Size size, Delivery delivery);


}  // namespace orvane::bench
