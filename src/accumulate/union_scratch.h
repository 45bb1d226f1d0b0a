// Working memory for the union of a batch whose records name their tiles in
// any order, owned by whoever keeps the images (the connection), so that the
// union itself never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace orvane::accumulate {

class UnionScratch {
public:
    // Room for nothing: a union given it takes the paths that need none.
    UnionScratch() = default;

    // Room for images of up to `tiles` tiles: two int32 per tile. Should the
    // memory not be there, the scratch holds room for nothing instead of
    // failing, since the union only runs slower without it.
    explicit UnionScratch(std::int32_t tiles);

    // How many tiles the images it serves may have.
    std::int32_t Tiles() const { return tiles_; }

    // For each tile, the first record of B that names it, or -1.
    std::span<std::int32_t> FirstRecordOfTile() { return {table_.get(), Size()}; }
    // For each record of B, the next record that names the same tile, or -1.
    std::span<std::int32_t> NextRecordOfSameTile() { return {table_.get() + Size(), Size()}; }

private:
    std::size_t Size() const { return static_cast<std::size_t>(tiles_); }

    std::unique_ptr<std::int32_t[]> table_;
    std::int32_t tiles_ = 0;
};

}  // namespace orvane::accumulate
