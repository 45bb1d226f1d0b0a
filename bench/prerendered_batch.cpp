/*
 * Fills a batch with one entry per tile, in tile order, from a generator with a fixed seed, so
 * equal arguments give equal values.
 */
#include "prerendered_batch.h"

namespace orvane::bench {

producer::TileBatch PrerenderedBatch(std::int32_t tileCount, std::int32_t samples) {
    producer::TileBatch batch;
    batch.samples = samples;
    batch.tiles.resize(static_cast<std::size_t>(tileCount));
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;  // any spread of values will do
        // The top 24 bits over 2^24 convert exactly, so the result stays below 1.
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    };
    for (std::int32_t t = 0; t < tileCount; ++t) {
        producer::TileSamples& tile = batch.tiles[static_cast<std::size_t>(t)];
        tile.tile = t;
        for (std::size_t e = 0; e < producer::kTileElements; ++e) {
            const float m = next();
            tile.color[e] = {m, 0.5f * m, 0.25f * m, 0.0f};
            // Never below m * m, so no variance comes out negative.
            tile.secondMoment[e] = m * m * (1.0f + next());
        }
    }
    return batch;
}

}  // namespace orvane::bench
