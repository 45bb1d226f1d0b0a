#include <orvane/producer/delivery.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

#include "feed/accumulation_reading.h"
#include "feed/batch_view.h"
#include "feed/shared_images_access.h"
#include "image/morton.h"

namespace orvane::producer {

namespace {

using Clock = std::chrono::steady_clock;
using platform::LockOutcome;

// Floats of one tile's colours.
constexpr std::size_t kColorFloats = std::size_t{kTileElements} * 4;
// 1 when `value` is an infinity or a NaN: all exponent bits set.
inline std::uint32_t NotFinite(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
}

// Whether every value of the tile is finite, without a branch per value: the
// check reads the whole batch, at 4K some 160 MB, before every delivery, and
// as one loop the compiler vectorises it runs at the speed of memory.
bool AllFinite(const TileView& tile) {
    std::uint32_t notFinite = 0;
    for (std::size_t i = 0; i < kColorFloats; ++i) notFinite |= NotFinite(tile.color[i]);
    for (std::size_t i = 0; i < kTileElements; ++i) notFinite |= NotFinite(tile.secondMoment[i]);
    return notFinite == 0;
}

// A batch that would corrupt A if folded is refused before B is touched:
// a tile outside the table would be addressed beyond the pixels, a repeated
// tile would be folded twice, and a value that is not finite would stay in
// A's means for good (every later weighted sum keeps it).
std::optional<Failure> CheckBatch(const BatchView& batch, std::int32_t tileCount) {
    if (batch.samples <= 0) return Failure::batch_samples_not_positive;
    std::vector<bool> seen(static_cast<std::size_t>(std::max(tileCount, 0)));
    for (const TileView& tile : batch.tiles) {
        if (tile.tile < 0 || tile.tile >= tileCount) return Failure::batch_tile_out_of_range;
        if (seen[static_cast<std::size_t>(tile.tile)]) return Failure::batch_tile_repeated;
        seen[static_cast<std::size_t>(tile.tile)] = true;
        if (!AllFinite(tile)) return Failure::batch_value_not_finite;
    }
    return std::nullopt;
}

// The dimensions both headers give now, against those our views were bound
// to at attach. Only when all agree do our views address the pixels and
// records the Java side will fold.
std::optional<Failure> CheckDimensions(const SharedImages& images) {
    const image::ImageHeader& a = *SharedImagesAccess::A(images).header;
    const image::ImageHeader& b = *SharedImagesAccess::B(images).header;
    if (a.width != b.width || a.height != b.height) {
        // A dump of another picture loaded into B (it may have the same
        // block size), or a re-create of both caught half-way.
        return Failure::dimensions_differ;
    }
    if (a.width != images.Width() || a.height != images.Height()) {
        // The Java side created both images again, for another picture,
        // under the same names: the blocks are laid out anew.
        return Failure::dimensions_changed;
    }
    return std::nullopt;
}

struct HeldLock {
    bool abandoned = false;
};

// Takes B's mutex and keeps it only once B is empty. Returns with the mutex
// held on success, released on failure.
Result<HeldLock> LockEmptyB(image::ImageZ& b, const DeliveryLimits& limits) {
    const auto deadline = Clock::now() + limits.consumptionTimeout;
    const auto lockMilliseconds = static_cast<std::uint32_t>(
        std::clamp<std::chrono::milliseconds::rep>(limits.lockTimeout.count(), 0, platform::kWaitForever - 1));
    HeldLock held;
    for (;;) {
        if (limits.stopRequested && limits.stopRequested()) return Failure::cancelled;
        switch (b.Lock(lockMilliseconds)) {
            case LockOutcome::acquired: break;
            case LockOutcome::acquired_owner_died:
                // The previous holder ended inside its critical section. If it
                // was a producer, B may hold part of a batch; if it was the
                // Java side, B may be half merged or half cleared. Neither can
                // be told from a complete batch by looking at B, and folding a
                // torn batch would corrupt A for good, while dropping a whole
                // one only costs its samples: so B is emptied, and this batch
                // takes its place.
                b.Clear();
                held.abandoned = true;
                break;
            case LockOutcome::timed_out: return Failure::lock_timed_out;
            case LockOutcome::failed: return Failure::lock_failed;
        }
        // Read under the lock: the union sets it as its last step under the
        // same lock, so 1 here means the previous batch is folded in completely.
        if ((b.header->isEmpty & 1) != 0) return held;
        b.Unlock();
        if (Clock::now() >= deadline) return Failure::consumption_timed_out;
        std::this_thread::sleep_for(limits.pollInterval);
    }
}

// A renderer's tile is copied into B as it is, so its layout must be the block's.
static_assert(kTileElements == image::kTileElements);
static_assert(std::is_same_v<Color, image::ColorElement>);
static_assert(sizeof(TileSamples::color) == kColorFloats * sizeof(float));
static_assert([] {
    for (std::int32_t y = 0; y < kTileEdge; ++y)
        for (std::int32_t x = 0; x < kTileEdge; ++x)
            if (InTileElement(x, y) != image::MortonIndex(x, y, kTileEdge)) return false;
    return true;
}());

void WriteTile(image::ImageZ& b, const TileView& tile) {
    const image::TilePixels pixels = b.Tile(tile.tile);
    std::memcpy(pixels.color, tile.color, kColorFloats * sizeof(float));
    std::memcpy(pixels.secondMoment, tile.secondMoment, std::size_t{kTileElements} * sizeof(float));
}

bool NamesTileZero(const std::vector<const TileView*>& kept) {
    return std::any_of(kept.begin(), kept.end(), [](const TileView* tile) { return tile->tile == 0; });
}

bool IsClearedRecord(const image::TileRecord& record) {
    return std::memcmp(&record, &image::kClearedRecord, sizeof record) == 0;
}

// Makes B, whose records 0 .. written-1 the batch is about to fill, fold
// exactly like a B that Clear emptied before the batch was written:
// - records written .. N-1 read kClearedRecord, bit for bit;
// - records 0 .. written-1 have no samples until the batch gives them
//   theirs, so that a prefix of the writing folds only what it wrote;
// - tile 0's pixels are zero unless the batch brings tile 0: the records as
//   Clear made them name tile 0, and a merge without samples still adds
//   0 * B's pixels to A's, which is not a no-op for a NaN, an infinity or,
//   through the sign of a zero, a negative number there.
// Once the union has emptied B all of this holds already, and it costs one
// read of the table and the 5 KiB of tile 0 instead of the whole block.
void PrepareTable(image::ImageZ& b, std::int32_t written, bool writesTileZero) {
    for (std::int32_t i = 0; i < written; ++i)
        if (b.tiles[i].samples != 0) std::atomic_ref<std::int32_t>(b.tiles[i].samples).store(0, std::memory_order_release);
    for (std::int32_t i = written; i < b.tileCount; ++i)
        if (!IsClearedRecord(b.tiles[i])) b.tiles[i] = image::kClearedRecord;
    if (!writesTileZero) image::ClearTilePixels(b.Tile(0));
    b.header->progress = 0.0f;
    std::atomic_thread_fence(std::memory_order_release);
}

}  // namespace

Result<DeliveryReceipt> DeliverBatch(SharedImages& images, const TileBatch& batch, const DeliveryLimits& limits) {
    BatchView view;
    view.samples = batch.samples;
    view.tiles.reserve(batch.tiles.size());
    for (const TileSamples& tile : batch.tiles)
        view.tiles.push_back({tile.tile, tile.color[0].data(), tile.secondMoment.data()});
    return DeliverBatchView(images, view, limits);
}

Result<DeliveryReceipt> DeliverBatchView(SharedImages& images, const BatchView& batch, const DeliveryLimits& limits) {
    if (const auto failure = CheckBatch(batch, images.TileCount())) return *failure;

    image::ImageZ& b = SharedImagesAccess::B(images);
    auto held = LockEmptyB(b, limits);
    if (!held) return held.error();
    if (const auto failure = CheckDimensions(images)) {
        b.Unlock();
        return *failure;
    }

    DeliveryReceipt receipt;
    receipt.recoveredAbandonedLock = held->abandoned;
    // Exact, not stale: unions run only under the lock we hold, and B being
    // empty means the last one has completed.
    receipt.accumulation = ReadAccumulationStatusOf(SharedImagesAccess::A(images));

    std::vector<const TileView*> kept;
    for (const TileView& tile : batch.tiles) {
        if (receipt.accumulation.finished[static_cast<std::size_t>(tile.tile)])
            receipt.dropped.push_back(tile.tile);
        else
            kept.push_back(&tile);
    }
    if (kept.empty()) {
        b.Unlock();  // nothing to publish; B stays empty
        return receipt;
    }

    // B is normally as the last union's Clear left it, but not always: a dump
    // loaded by loadToBAndSaveToBMP keeps the isEmpty its file held. The union
    // reads only B's table, the pixels of the tiles its records name, and
    // through records as Clear made them ({0, 0, 0, 100}) tile 0. So only
    // these must read as after Clear; the other tiles' pixels are never read
    // and the union empties them all anyway (see PrepareTable).
    PrepareTable(b, static_cast<std::int32_t>(kept.size()), NamesTileZero(kept));

    // The order of the stores makes every prefix of this sequence a sound B,
    // should this process die part-way (the mutex then passes on as
    // abandoned): a tile's pixels are written before the record that names
    // it, and a record's sample count, which alone gives it weight in the
    // union, after the rest of the record. A record as Clear made it
    // ({0, 0, 0, 100}) folds nothing. Release order keeps the compiler and
    // the CPU from moving earlier stores behind each publishing store.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        WriteTile(b, *kept[i]);
        image::TileRecord& record = b.tiles[i];
        record.index = kept[i]->tile;
        record.finished = 0;
        record.error = image::kClearedError;
        std::atomic_ref<std::int32_t>(record.samples).store(batch.samples, std::memory_order_release);
        receipt.delivered.push_back(kept[i]->tile);
    }

    // isEmpty = 0 last: it is what tells the Java side that B holds a whole
    // batch. Set earlier, a Java side taking the mutex from a producer that
    // died mid-batch would fold a batch that was never completed nor counted
    // as delivered; set last, a dead producer leaves isEmpty 1, the Java side
    // skips B, and the next producer clears it.
    std::atomic_ref<std::int32_t>(b.header->isEmpty).store(0, std::memory_order_release);
    b.Unlock();
    return receipt;
}

}  // namespace orvane::producer
