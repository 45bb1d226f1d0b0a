/*
 * Worker threads and the caller draw tile indices from one atomic counter, and each result lands
 * in the slot of its list index, so the slots need no lock and the batch keeps the list's order.
 */
#include "render/batch_renderer.h"

#include <algorithm>
#include <thread>

namespace orvane::render {

producer::TileBatch RenderBatch(const Scene& scene, std::int32_t width, const std::vector<std::int32_t>& tiles,
                                std::int32_t samples, const RenderKey& key, unsigned threads,
                                const std::atomic<bool>& stop) {
    producer::TileBatch batch;
    RenderBatchInto(batch, scene, width, tiles, samples, key, threads, stop);
    return batch;
}

bool RenderBatchInto(producer::TileBatch& batch, const Scene& scene, std::int32_t width,
                     const std::vector<std::int32_t>& tiles, std::int32_t samples, const RenderKey& key,
                     unsigned threads, const std::atomic<bool>& stop) {
    batch.samples = samples;
    batch.tiles.resize(tiles.size());

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < tiles.size() && !stop.load(std::memory_order_relaxed); i = next++)
            batch.tiles[i] = RenderTile(scene, width, tiles[i], samples, key);
    };
    // The caller works too, so 8 threads and 3 tiles give 2 helpers; 0 threads or an empty list
    // give none.
    const unsigned helpers = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(std::max<std::size_t>(tiles.size(), 1))) - 1;
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
    // The helpers use `next` and `batch.tiles` by reference, so they must have ended before the
    // tiles are returned or cleared.
    pool.clear();  // joins

    // A stop that arrives after the last tile still discards the batch.
    if (!stop.load()) return true;
    batch.tiles.clear();
    return false;
}

}  // namespace orvane::render
