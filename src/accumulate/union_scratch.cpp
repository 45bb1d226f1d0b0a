/*
 * Sizes one array for both tile lists, setting tiles_ only once that memory exists.
 */
#include "accumulate/union_scratch.h"

#include <new>

namespace orvane::accumulate {

UnionScratch::UnionScratch(std::int32_t tiles) {
    if (tiles <= 0) return;
    table_.reset(new (std::nothrow) std::int32_t[2 * static_cast<std::size_t>(tiles)]);
    if (table_) tiles_ = tiles;
}

}  // namespace orvane::accumulate
