/*
 * Sums up tile tables: A's records are addressed by position, B's by the tile index each one
 * carries.
 */
#include "tile_counts.h"

#include <algorithm>

namespace orvane::farm {

TileCounts CountTiles(const image::ImageZ& imageA) {
    TileCounts counts;
    for (std::int32_t t = 0; t < imageA.tileCount; ++t) {
        const image::TileRecord& record = imageA.tiles[t];
        if (record.finished == image::kTileFinished) ++counts.finished;
        // The sum is 64-bit because a million tiles at 4096 samples already exceed 32 bits.
        counts.sampleSum += record.samples;
        counts.maxSamples = std::max(counts.maxSamples, record.samples);
    }
    return counts;
}

std::vector<std::int64_t> TileSamples(const image::ImageZ& imageA) {
    std::vector<std::int64_t> samples(static_cast<std::size_t>(imageA.tileCount));
    for (std::int32_t t = 0; t < imageA.tileCount; ++t) samples[static_cast<std::size_t>(t)] = imageA.tiles[t].samples;
    return samples;
}

// `tally` needs at least B's tileCount entries, since only that bound is checked. A record at
// position 0 with index 5 and 16 samples adds 16 to tally[5].
void TallyBatch(const image::ImageZ& imageB, std::vector<std::int64_t>& tally) {
    for (std::int32_t i = 0; i < imageB.tileCount; ++i) {
        const image::TileRecord& record = imageB.tiles[i];
        if (record.samples > 0 && record.index >= 0 && record.index < imageB.tileCount)
            tally[static_cast<std::size_t>(record.index)] += record.samples;
    }
}

}  // namespace orvane::farm
