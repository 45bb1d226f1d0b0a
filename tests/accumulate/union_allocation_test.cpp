// The union runs inside the JVM's thread after every batch: it must not
// allocate. This binary replaces the global allocation functions to count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "accumulate/kernel_selection.h"
#include "accumulate/union.h"
#include "support/adversarial_blocks.h"
#include "image/owned_image.h"

namespace {
std::atomic<long> allocations{0};
}

// Once GCC inlines these replacements it sees free() given memory from
// operator new and warns; the pairing here is exactly right.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvane::accumulate {
namespace {

TEST(UnionAllocation, FoldsEvaluatesAndClearsWithoutAllocating) {
    // Records naming any tile (three passes), and every record naming its
    // own tile (one pass), with every kernel set this processor has.
    for (const bool ownTiles : {false, true}) {
        for (const KernelSet set : kAllKernelSets) {
            if (!UseKernelSet(set)) continue;
            image::OwnedImage a(64, 64), b(64, 64);
            std::mt19937 rng(3);
            testing::FillAdversarial(a, rng);
            testing::FillAdversarial(b, rng);
            if (ownTiles)
                for (std::int32_t i = 0; i < b.tileCount; ++i) b.tiles[i].index = i;

            const long before = allocations.load();
            UnionImages(a, b, 0.05f, 16, 1024);
            UnionImages(a, b, 0.05f, 16, 1024);
            EXPECT_EQ(allocations.load() - before, 0) << KernelSetName(set) << (ownTiles ? ", own tiles" : "");
        }
    }
}

}  // namespace
}  // namespace orvane::accumulate
