#include "accumulate/union_single_pass.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "accumulate/exact_arithmetic.h"
#include "accumulate/kernel_selection.h"
#include "accumulate/record_merge.h"
#include "accumulate/tile_eval.h"

namespace orvane::accumulate {

using image::TileRecord;

namespace {

bool BlocksOverlap(const image::ImageZ& a, const image::ImageZ& b) {
    // std::less gives a total order even on pointers into unrelated objects.
    const std::less<const std::byte*> before;
    return before(a.block, b.block + b.blockSize) && before(b.block, a.block + a.blockSize);
}

// What every single pass needs of the two images, whatever B's records.
bool ImagesAllowOnePass(const image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!imageA.IsAttached() || !imageB.IsAttached()) return false;
    if (imageB.tileCount != imageA.tileCount || imageA.tileCount <= 0) return false;
    // Should the two views share memory, clearing B early would change A.
    if (BlocksOverlap(imageA, imageB)) return false;
    // Clear empties the W * H pixels B's header names, clamped to the bound
    // ones; the single pass empties the bound tiles. Same only when equal.
    return std::int64_t{imageB.header->width} * imageB.header->height == imageB.PixelCount();
}

// What one record of B brings to the tile it names.
struct Merge {
    std::int32_t samples;
    std::int32_t finished;
};

// The merges of a producer's batch (SinglePassPlan), tile by tile in
// ascending order: First(t), then Next() while More().
class AscendingMerges {
public:
    AscendingMerges(const image::ImageZ& imageB, const SinglePassPlan& plan) : imageB_(imageB), plan_(plan) {}

    std::optional<Merge> First(std::int32_t tile) {
        count_ = position_ = 0;
        // (Tile t stays the one addressed even should B's table have changed
        // since the plan, which only a writer ignoring B's mutex could do.)
        if (nextRecord_ < plan_.deliveredRecords && imageB_.tiles[nextRecord_].index == tile) {
            const TileRecord rb = imageB_.tiles[nextRecord_++];
            merges_[count_++] = {rb.samples, rb.finished};
        }
        // The tail's records all name tile 0; after the first, their merges
        // change no pixel, so they merge as one with their finished words.
        if (tile == 0 && plan_.untouchedTail) merges_[count_++] = {0, plan_.tailFinishedWords};
        return Next();
    }
    bool More() const { return position_ < count_; }
    std::optional<Merge> Next() {
        if (!More()) return std::nullopt;
        return merges_[position_++];
    }

private:
    const image::ImageZ& imageB_;
    const SinglePassPlan& plan_;
    std::int32_t nextRecord_ = 0;  // of B's delivered records
    Merge merges_[2] = {};
    int count_ = 0, position_ = 0;
};

// The merges of a batch in any order, from its record index.
class IndexedMerges {
public:
    IndexedMerges(const image::ImageZ& imageB, const RecordIndex& index) : imageB_(imageB), index_(index) {}

    std::optional<Merge> First(std::int32_t tile) {
        record_ = index_.firstRecordOfTile[static_cast<std::size_t>(tile)];
        return Next();
    }
    bool More() const { return record_ >= 0; }
    std::optional<Merge> Next() {
        if (!More()) return std::nullopt;
        const TileRecord rb = imageB_.tiles[record_];
        record_ = index_.nextRecordOfSameTile[static_cast<std::size_t>(record_)];
        return Merge{rb.samples, rb.finished};
    }

private:
    const image::ImageZ& imageB_;
    const RecordIndex& index_;
    std::int32_t record_ = -1;
};

// The three passes' bytes, tile after tile (see the header). `merges` gives
// each tile's merges in record order, tiles in ascending order.
template <typename Merges>
float UnionTileByTile(image::ImageZ& imageA, image::ImageZ& imageB, Merges& merges, float threshold,
                      std::int32_t minSamples, std::int32_t maxSamples) {
    const TileKernels& kernels = ActiveTileKernels();
    // Nothing below writes A's header before the progress, so the budget read
    // now is the one EvaluateTiles would read after the merge.
    const float denominator = SampleBudget(*imageA.header, maxSamples);
    const std::int32_t tiles = imageA.tileCount;

    const auto settle = [&](TileRecord& record, float score) {
        return SettleRecord(record, score, record.samples, record.finished == image::kTileFinished, minSamples,
                            maxSamples);
    };
    std::int32_t total = 0;
    bool recordsNameLaterTiles = false;
    for (std::int32_t t = 0; t < tiles; ++t) {
        TileRecord& record = imageA.tiles[t];
        const image::TilePixels a = imageA.Tile(t), b = imageB.Tile(t);
        float score = std::numeric_limits<float>::quiet_NaN();

        if (const auto first = merges.First(t); !first) {
            // No merge: the record is evaluated as it stands, through the
            // tile it names, once that tile is final.
            const std::int32_t index = record.index;
            if (index > t && index < tiles) {
                recordsNameLaterTiles = true;
                image::ClearTilePixels(b);
                continue;
            }
            if (index >= 0 && index < tiles) {
                const image::TilePixels named = imageA.Tile(index);
                score = kernels.estimateTileError(named.color, named.secondMoment,
                                                  TileErrorConstantsFor(record.samples, threshold));
                record.error = score;
            }
            image::ClearTilePixels(b);
        } else if (!merges.More()) {
            // The tile's one merge, its score and B's clearing in one kernel.
            const auto weights = MergeRecord(record, t, first->samples, first->finished);
            const TileErrorConstants constants = TileErrorConstantsFor(record.samples, threshold);
            if (weights) {
                score = kernels.uniteTile(a.color, a.secondMoment, b.color, b.secondMoment, weights->a, weights->b,
                                          constants);
            } else {
                score = kernels.estimateTileError(a.color, a.secondMoment, constants);
                image::ClearTilePixels(b);
            }
            record.error = score;
        } else {
            // Several merges, in record order. A merge without samples that
            // follows another one into the same tile changes no pixel (the
            // proof is at MergeTiles): its pixel work is skipped.
            bool settled = false;
            for (auto merge = first; merge; merge = merges.Next()) {
                const auto weights = MergeRecord(record, t, merge->samples, merge->finished);
                if (weights && !(merge->samples == 0 && settled))
                    kernels.mergeTile(a.color, a.secondMoment, b.color, b.secondMoment, weights->a, weights->b);
                settled = merge->samples == 0;
            }
            score = kernels.estimateTileError(a.color, a.secondMoment, TileErrorConstantsFor(record.samples, threshold));
            record.error = score;
            image::ClearTilePixels(b);
        }
        total = WrappingAdd(total, settle(record, score));
    }

    // Records that no merge touched and that name a later tile, now final;
    // a merged record names its own tile. The total is a sum, so when a
    // record adds to it does not matter.
    for (std::int32_t t = 0; recordsNameLaterTiles && t < tiles; ++t) {
        TileRecord& record = imageA.tiles[t];
        const std::int32_t index = record.index;
        if (index <= t || index >= tiles) continue;
        const image::TilePixels named = imageA.Tile(index);
        const float score = kernels.estimateTileError(named.color, named.secondMoment,
                                                      TileErrorConstantsFor(record.samples, threshold));
        record.error = score;
        total = WrappingAdd(total, settle(record, score));
    }

    // B's pixels are all empty now, tile by tile; the rest of Clear follows.
    imageB.ClearRecordsAndHeader();

    const float progress = static_cast<float>(total) / denominator;
    imageA.header->progress = progress;
    return progress;
}

}  // namespace

std::optional<SinglePassPlan> PlanSinglePass(const image::ImageZ& imageA, const image::ImageZ& imageB) {
    if (!ImagesAllowOnePass(imageA, imageB)) return std::nullopt;
    const std::int32_t tiles = imageA.tileCount;

    // Records naming ascending tiles, then the untouched tail.
    SinglePassPlan plan{0, false, 0};
    for (std::int32_t previous = -1; plan.deliveredRecords < tiles; ++plan.deliveredRecords) {
        const std::int32_t index = imageB.tiles[plan.deliveredRecords].index;
        if (index <= previous || index >= tiles) break;
        previous = index;
    }
    for (std::int32_t j = plan.deliveredRecords; j < tiles; ++j) {
        const TileRecord& record = imageB.tiles[j];
        if (record.index != 0 || record.samples != 0) return std::nullopt;
        plan.untouchedTail = true;
        plan.tailFinishedWords |= record.finished;
    }

    // This plan keeps no list of the records to evaluate after the pass: A's
    // records of the tiles B does not deliver must name no later tile.
    for (std::int32_t t = 0, j = 0; t < tiles; ++t) {
        if (j < plan.deliveredRecords && imageB.tiles[j].index == t) {
            ++j;
            continue;
        }
        const std::int32_t index = imageA.tiles[t].index;
        if (index > t && index < tiles) return std::nullopt;
    }
    return plan;
}

float UnionInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const SinglePassPlan& plan, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples) {
    AscendingMerges merges(imageB, plan);
    return UnionTileByTile(imageA, imageB, merges, threshold, minSamples, maxSamples);
}

std::optional<RecordIndex> PlanSinglePass(const image::ImageZ& imageA, const image::ImageZ& imageB,
                                          UnionScratch& scratch) {
    if (!ImagesAllowOnePass(imageA, imageB) || scratch.Tiles() < imageA.tileCount) return std::nullopt;
    const std::int32_t tiles = imageA.tileCount;
    const auto firstRecord = scratch.FirstRecordOfTile().first(static_cast<std::size_t>(tiles));
    const auto nextRecord = scratch.NextRecordOfSameTile().first(static_cast<std::size_t>(tiles));

    // Built from the last record to the first, so each tile's list runs in
    // record order.
    std::fill(firstRecord.begin(), firstRecord.end(), -1);
    RecordIndex index{firstRecord, nextRecord, 0};
    for (std::int32_t i = tiles - 1; i >= 0; --i) {
        const std::int32_t t = imageB.tiles[i].index;
        if (t < 0 || t >= tiles) continue;
        std::int32_t& first = firstRecord[static_cast<std::size_t>(t)];
        if (first < 0) ++index.tilesNamed;
        nextRecord[static_cast<std::size_t>(i)] = first;
        first = i;
    }
    return index;
}

float UnionInOnePass(image::ImageZ& imageA, image::ImageZ& imageB, const RecordIndex& index, float threshold,
                     std::int32_t minSamples, std::int32_t maxSamples) {
    IndexedMerges merges(imageB, index);
    return UnionTileByTile(imageA, imageB, merges, threshold, minSamples, maxSamples);
}

}  // namespace orvane::accumulate
