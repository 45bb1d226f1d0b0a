// The handle of the C interface: attaching, A's verdicts and delivering.
#include <orvane/producer/orvane_producer.h>

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/delivery.h>
#include <orvane/producer/shared_images.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "c/c_results.h"
#include "feed/batch_view.h"
#include "feed/shared_images_access.h"
#include "image/platform.h"

using namespace orvane::producer;
using namespace orvane::producer::c_interface;

// The object behind the opaque pointer a C caller holds: attach allocates it, detach deletes it.
// The images and the stop flag live as long as the handle, so no call may still be using it when
// it is detached.
struct orvane_producer {
    SharedImages images;
    // Kept after attaching because a timed-out delivery quotes the mutex or mapping name of B in
    // its message.
    ImageNames names;
    // Lock-free, so that setting it is safe from a signal handler.
    std::atomic<bool> stopRequested{false};
    // Stops the build on a platform where the atomic would fall back to a lock, which a signal
    // handler could deadlock on.
    static_assert(std::atomic<bool>::is_always_lock_free);
};

namespace {

// Four colour floats per element, which makes this the distance between two tiles in the flat
// color array; second_moment has one float per element. The multiplication is done in size_t.
constexpr std::size_t kColorFloatsPerTile = std::size_t{ORVANE_PRODUCER_TILE_ELEMENTS} * 4;

// Lists the names as they were used, so when mutex_a was null the message shows the name
// ImageNames already held.
std::string NamesOf(const ImageNames& names) {
    return "A: mapping \"" + names.mappingA + "\", mutex \"" + names.mutexA + "\"; B: mapping \"" + names.mappingB +
           "\", mutex \"" + names.mutexB + "\"";
}

// The null test must come first, as the second test reads the first character.
bool UsableName(const char* name) { return name != nullptr && name[0] != '\0'; }

// Which tile of a batch the checks of the delivery will refuse, for the
// message only: the delivery makes the same checks itself.
std::string OffendingTile(const orvane_producer_batch& batch, std::int32_t tileCount) {
    // One flag per tile of the image, not per entry of the batch. The caller must already have
    // ruled out a null tiles array for a batch that has entries.
    std::vector<bool> seen(static_cast<std::size_t>(tileCount));
    for (std::int32_t i = 0; i < batch.tile_count; ++i) {
        const std::int32_t tile = batch.tiles[i];
        // The range is checked before the number is used as an index into seen. With 8 tiles, the
        // batch {3, 5, 3} passes entries 0 and 1 and is reported as "entry 2 names tile 3 again";
        // {3, 8} is reported as "entry 1 names tile 8 of 8".
        if (tile < 0 || tile >= tileCount)
            return "entry " + std::to_string(i) + " names tile " + std::to_string(tile) + " of " +
                   std::to_string(tileCount);
        if (seen[static_cast<std::size_t>(tile)])
            return "entry " + std::to_string(i) + " names tile " + std::to_string(tile) + " again";
        seen[static_cast<std::size_t>(tile)] = true;
    }
    // An empty detail makes Fail leave out the parentheses.
    return {};
}

}  // namespace

extern "C" orvane_producer_result orvane_producer_attach(const char* mapping_a, const char* mutex_a,
                                                         const char* mapping_b, const char* mutex_b,
                                                         int32_t patience_ms, orvane_producer** producer) {
    constexpr const char* kFunction = "orvane_producer_attach";
    return Guarded(kFunction, [&] {
        // Tested first because the next statement writes through it. From then on a failed attach
        // leaves *producer null, also when allocating the handle throws and Guarded turns that
        // into a result.
        if (producer == nullptr) return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": producer is null");
        *producer = nullptr;
        // Three names are required, while mutex_a may be null but not empty. Quoted keeps the two
        // cases apart in the message: (null) against "".
        if (!UsableName(mapping_a) || !UsableName(mapping_b) || !UsableName(mutex_b) ||
            (mutex_a != nullptr && mutex_a[0] == '\0'))
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT,
                        std::string(kFunction) + ": a name is null or empty (mapping_a " + Quoted(mapping_a) +
                            ", mutex_a " + Quoted(mutex_a) + ", mapping_b " + Quoted(mapping_b) + ", mutex_b " +
                            Quoted(mutex_b) + ")");
        if (patience_ms < 0)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT,
                        std::string(kFunction) + ": patience_ms is negative (" + std::to_string(patience_ms) + ")");
        ImageNames names;
        names.mappingA = mapping_a;
        // Null means that the name ImageNames starts with stays in place.
        if (mutex_a != nullptr) names.mutexA = mutex_a;
        names.mappingB = mapping_b;
        names.mutexB = mutex_b;
        // The names are needed after this call too, either for the failure's detail or to be moved
        // into the handle.
        auto attached = SharedImages::Attach(names, std::chrono::milliseconds(patience_ms));
        if (!attached) {
            std::string detail = NamesOf(names);
            // Which system call refused the image, and why: a missing object
            // and a refused permission call for different remedies.
            if (const orvane::platform::SystemError reason = LastAttachFailure(); reason.Failed())
                detail += "; " + orvane::platform::DescribeSystemError(reason);
            return Fail(kFunction, attached.error(), detail);
        }
        *producer = new orvane_producer{std::move(*attached), std::move(names)};
        return Succeed();
    });
}

// Null is allowed, since deleting a null pointer does nothing. The pointer is dead afterwards, for
// orvane_producer_request_stop as well, so a signal handler that uses it must be disarmed first.
extern "C" void orvane_producer_detach(orvane_producer* producer) {
    delete producer;  // SharedImages's destructor never throws
    // Called for its side effect of emptying the thread's message; there is no result to return.
    Succeed();
}

// Gives the size the views were bound to at attach, not what the headers say now. If the images
// are created again with another size, these numbers stay as they are and a delivery reports the
// change. Each output may be null when the caller does not want it.
extern "C" orvane_producer_result orvane_producer_dimensions(const orvane_producer* producer, int32_t* width,
                                                             int32_t* height, int32_t* tile_count) {
    return Guarded("orvane_producer_dimensions", [&] {
        if (producer == nullptr)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, "orvane_producer_dimensions: producer is null");
        if (width != nullptr) *width = producer->images.Width();
        if (height != nullptr) *height = producer->images.Height();
        if (tile_count != nullptr) *tile_count = producer->images.TileCount();
        return Succeed();
    });
}

// The flag stays set, so later deliveries on this handle stop as well. A delivery looks at it
// before each attempt to lock B, which means that a lock wait or poll pause already under way runs
// to its end first.
extern "C" void orvane_producer_request_stop(orvane_producer* producer) {
    // Only the flag: this may run in a signal handler, where nothing else
    // (the thread's message included) may be touched.
    if (producer != nullptr) producer->stopRequested.store(true);
}

// Takes no lock, so A may change while it is read: progress and the flags are loaded one by one
// and can stem from slightly different moments.
extern "C" orvane_producer_result orvane_producer_read_status(const orvane_producer* producer,
                                                              orvane_producer_status* status, uint8_t* finished,
                                                              size_t finished_capacity) {
    constexpr const char* kFunction = "orvane_producer_read_status";
    return Guarded(kFunction, [&] {
        if (producer == nullptr || status == nullptr)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": producer or status is null");
        const std::int32_t tileCount = producer->images.TileCount();
        // Checked before anything is written, so a refused call leaves both outputs untouched. The
        // capacity is ignored when finished is null, and bytes beyond the tile count are not
        // written.
        if (finished != nullptr && finished_capacity < static_cast<std::size_t>(tileCount))
            return Fail(ORVANE_PRODUCER_BUFFER_SIZE_WRONG, std::string(kFunction) + ": finished holds " +
                                                               std::to_string(finished_capacity) + " bytes, " +
                                                               std::to_string(tileCount) + " needed");
        // Count and flags come from this one reading, so finished_count matches the number of ones
        // written to finished.
        const AccumulationStatus read = ReadAccumulationStatus(producer->images);
        status->progress = read.progress;
        status->tile_count = tileCount;
        status->finished_count = read.FinishedCount();
        if (finished != nullptr)
            for (std::int32_t t = 0; t < tileCount; ++t)
                finished[t] = read.finished[static_cast<std::size_t>(t)] ? 1 : 0;
        return Succeed();
    });
}

// Wraps the caller's flat arrays in a BatchView and blocks until B takes the batch or a limit runs
// out. The pixels are read in place, so the arrays must stay valid and unchanged until the call
// returns.
extern "C" orvane_producer_result orvane_producer_deliver(orvane_producer* producer,
                                                          const orvane_producer_batch* batch,
                                                          const orvane_producer_limits* limits,
                                                          orvane_producer_receipt* receipt, uint8_t* delivered) {
    constexpr const char* kFunction = "orvane_producer_deliver";
    return Guarded(kFunction, [&] {
        if (producer == nullptr || batch == nullptr)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": producer or batch is null");
        // An empty batch may have null arrays. It still needs a positive samples_per_pixel, waits
        // for B to be empty, and yields a receipt with both counts 0 and A's current progress.
        if (batch->tile_count < 0 ||
            (batch->tile_count > 0 && (batch->tiles == nullptr || batch->color == nullptr ||
                                       batch->second_moment == nullptr)))
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT,
                        std::string(kFunction) + ": tile_count " + std::to_string(batch->tile_count) +
                            " is negative, or an array of the batch is null");
        const orvane_producer_limits given = limits != nullptr ? *limits : orvane_producer_limits ORVANE_PRODUCER_LIMITS_DEFAULT;
        // Zero is a valid limit: with consumption_timeout_ms 0, B is looked at once, and if it is
        // still full the delivery gives up without sleeping.
        if (given.lock_timeout_ms < 0 || given.consumption_timeout_ms < 0 || given.poll_interval_ms < 0)
            return Fail(ORVANE_PRODUCER_INVALID_ARGUMENT, std::string(kFunction) + ": a limit is negative");

        BatchView view;
        view.samples = batch->samples_per_pixel;
        view.tiles.reserve(static_cast<std::size_t>(batch->tile_count));
        // Offsets follow the position in the batch, not the tile number: entry 2 starts 8 *
        // ORVANE_PRODUCER_TILE_ELEMENTS floats into color and 2 * ORVANE_PRODUCER_TILE_ELEMENTS
        // into second_moment, whichever tile it names.
        for (std::int32_t i = 0; i < batch->tile_count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            view.tiles.push_back({batch->tiles[i], batch->color + at * kColorFloatsPerTile,
                                  batch->second_moment + at * ORVANE_PRODUCER_TILE_ELEMENTS});
        }
        DeliveryLimits deliveryLimits;
        deliveryLimits.lockTimeout = std::chrono::milliseconds(given.lock_timeout_ms);
        deliveryLimits.consumptionTimeout = std::chrono::milliseconds(given.consumption_timeout_ms);
        deliveryLimits.pollInterval = std::chrono::milliseconds(given.poll_interval_ms);
        std::atomic<bool>& stop = producer->stopRequested;
        // Captures the handle's own flag by reference, so a request made while the delivery waits
        // is seen at its next check.
        deliveryLimits.stopRequested = [&stop] { return stop.load(); };

        auto result = DeliverBatchView(producer->images, view, deliveryLimits);
        if (!result) {
            const Failure failure = result.error();
            // Stays empty for failures whose description has no number or name to add, such as a
            // value that is not finite.
            std::string detail;
            if (failure == Failure::batch_tile_out_of_range || failure == Failure::batch_tile_repeated)
                detail = OffendingTile(*batch, producer->images.TileCount());
            else if (failure == Failure::batch_samples_not_positive)
                detail = "samples_per_pixel " + std::to_string(batch->samples_per_pixel);
            else if (failure == Failure::lock_timed_out)
                detail = "mutex \"" + producer->names.mutexB + "\", " + std::to_string(given.lock_timeout_ms) + " ms";
            else if (failure == Failure::consumption_timed_out)
                detail = "mapping \"" + producer->names.mappingB + "\", " +
                         std::to_string(given.consumption_timeout_ms) + " ms";
            else if (failure == Failure::dimensions_changed || failure == Failure::dimensions_differ)
                detail = "attached at " + std::to_string(producer->images.Width()) + " x " +
                         std::to_string(producer->images.Height());
            return Fail(kFunction, failure, detail);
        }
        const DeliveryReceipt& done = *result;
        // Reached on success alone, so after a failure receipt and delivered keep what the caller
        // had in them. The two counts add up to tile_count, because a tile is dropped exactly when
        // A already marks it finished.
        if (receipt != nullptr) {
            receipt->delivered_count = static_cast<std::int32_t>(done.delivered.size());
            receipt->dropped_count = static_cast<std::int32_t>(done.dropped.size());
            receipt->recovered_abandoned_lock = done.recoveredAbandonedLock ? 1 : 0;
            receipt->progress = done.accumulation.progress;
        }
        if (delivered != nullptr) {
            // The delivery keeps the batch's order, so its list is a
            // subsequence of the batch's tiles, none twice.
            std::size_t next = 0;
            // Walks both lists in step. For tiles {4, 7, 2} with 7 dropped, the delivered list is
            // {4, 2}: 4 matches, 7 is compared with 2 and gets 0, then 2 matches, giving 1, 0, 1.
            // The caller must provide tile_count bytes.
            for (std::int32_t i = 0; i < batch->tile_count; ++i) {
                const bool written = next < done.delivered.size() && done.delivered[next] == batch->tiles[i];
                delivered[i] = written ? 1 : 0;
                if (written) ++next;
            }
        }
        return Succeed();
    });
}
