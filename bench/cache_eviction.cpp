#include "cache_eviction.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::bench {

namespace {
bool evictCaches = true;
}

void SetCacheEviction(bool on) { evictCaches = on; }

void EvictCaches() {
    if (!evictCaches) return;
    // 256 MiB, read and written: far beyond the last-level cache of any
    // machine this runs on, and it leaves the caches full of its own lines.
    static std::vector<std::uint64_t> sweep(std::size_t{32} << 20, 1);
    std::uint64_t sum = 0;
    for (std::uint64_t& word : sweep) sum += word++;
    benchmark::DoNotOptimize(sum);
}


}  // namespace orvane::bench
