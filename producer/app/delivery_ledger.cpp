/*
 * Keeps a running count of delivered samples per pixel for each tile; the totals and the report
 * are computed from it on demand.
 */
#include "app/delivery_ledger.h"

#include <algorithm>
#include <numeric>


namespace orvane::producer::app {

void DeliveryLedger::Record(const DeliveryReceipt& receipt, std::int32_t samplesPerPixel) {
    if (receipt.delivered.empty()) return;  // nothing was published
    ++batches_;
    // Tile numbers index samples_ directly, so they must lie in 0 to tileCount - 1.
    for (std::int32_t tile : receipt.delivered) samples_[static_cast<std::size_t>(tile)] += samplesPerPixel;
}

std::int64_t DeliveryLedger::PixelSamples() const {
    // A batch gives each pixel of a tile the same count, hence one multiplication by
    // kTileElements; the 64-bit start value keeps the sum in 64 bits.
    return std::accumulate(samples_.begin(), samples_.end(), std::int64_t{0}) * kTileElements;
}

std::int32_t DeliveryLedger::TilesTouched() const {
    return static_cast<std::int32_t>(std::count_if(samples_.begin(), samples_.end(), [](auto s) { return s > 0; }));
}

void DeliveryLedger::WriteReport(std::ostream& out) const {
    for (std::size_t t = 0; t < samples_.size(); ++t) out << "delivered " << t << ' ' << samples_[t] << '\n';
    out.flush();
}

}  // namespace orvane::producer::app
