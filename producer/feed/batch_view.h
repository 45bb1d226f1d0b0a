// A batch as the delivery reads it: which tiles, and where each tile's
// pixels lie, wherever they are kept (TileSamples of a TileBatch, or the
// flat arrays the C interface is handed), so no caller's pixels are copied
// before they are written into B.
#pragma once

#include <cstdint>
#include <vector>

#include <orvane/producer/delivery.h>

namespace orvane::producer {

struct TileView {
    std::int32_t tile = 0;
    // kTileElements * 4 floats and kTileElements floats, in the block's order.
    const float* color = nullptr;
    const float* secondMoment = nullptr;
};

struct BatchView {
    std::int32_t samples = 0;
    std::vector<TileView> tiles;
};

Result<DeliveryReceipt> DeliverBatchView(SharedImages& images, const BatchView& batch, const DeliveryLimits& limits);

}  // namespace orvane::producer
