// Rendering a batch of tiles on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <orvane/producer/tile_batch.h>

#include "render/scene.h"
#include "render/tile_renderer.h"

namespace orvane::render {

// Renders `tiles` with `samples` samples per pixel on `threads` threads (at
// least one). Threads take whole tiles; each tile's result depends only on
// its key, so the batch is the same for any thread count. Returns an empty
// batch as soon as `stop` becomes true: a partial batch is never delivered,
// which keeps the delivery accounting exact.
producer::TileBatch RenderBatch(const Scene& scene, std::int32_t width, const std::vector<std::int32_t>& tiles,
                                std::int32_t samples, const RenderKey& key, unsigned threads,
                                const std::atomic<bool>& stop);

// The same, into `batch`, whose memory is reused: a batch of a 4K picture is
// some 160 MB, and getting it fresh from the system for every batch costs
// the render threads a page fault every 4 KiB. Returns false, with no tiles
// left in `batch`, when stopped.
bool RenderBatchInto(producer::TileBatch& batch, const Scene& scene, std::int32_t width,
                     const std::vector<std::int32_t>& tiles, std::int32_t samples, const RenderKey& key,
                     unsigned threads, const std::atomic<bool>& stop);

}  // namespace orvane::render
