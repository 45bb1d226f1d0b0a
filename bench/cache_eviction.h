// Emptying the caches between timed steps.
#pragma once

namespace orvane::bench {

// Streams through a buffer several times the size of any last-level cache,
// so that the next timed step finds nothing of its data cached. Off in the
// short mode, whose images fit in the caches anyway.
void EvictCaches();
void SetCacheEviction(bool on);

}  // namespace orvane::bench
