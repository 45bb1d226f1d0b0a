// What the producer delivered, tile by tile: the numbers the end-to-end test
// holds the accumulated image to.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <orvane/producer/delivery.h>

namespace orvane::producer::app {

class DeliveryLedger {
public:
    explicit DeliveryLedger(std::int32_t tileCount) : samples_(static_cast<std::size_t>(tileCount), 0) {}

    // Counts a batch once it has been published in B: from then on the Java
    // side owns it, and folding it will add exactly these samples to A.
    void Record(const DeliveryReceipt& receipt, std::int32_t samplesPerPixel);

    std::int64_t Batches() const { return batches_; }
    // Samples summed over every pixel.
    std::int64_t PixelSamples() const;
    std::int32_t TilesTouched() const;

    // One line "delivered <tile> <samples per pixel>" for every tile, in tile order.
    void WriteReport(std::ostream& out) const;

private:
    std::vector<std::int64_t> samples_;
    std::int64_t batches_ = 0;
};

}  // namespace orvane::producer::app
