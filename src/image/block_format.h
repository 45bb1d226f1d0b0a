// The image block: one contiguous run of bytes holding a whole tiled HDR image.
//
// The same bytes are seen by this library and by the producer process through
// a named shared mapping, and they are the payload of the dump file, so every
// offset, width and order below is an inter-process and on-disk format.
// Integers are little-endian two's complement, reals IEEE-754 binary32.
//
//   offset            size          region
//   0                 16            ImageHeader
//   16                E * 16        color:        E elements of four floats
//   16 + E * 16       E * 4         secondMoment: E floats
//   16 + E * 20       E * 16 + 1024 tile area: N TileRecords, then reserved
//
// with E = (W + 16) * (H + 16) elements, N = W * H / 256 tiles and
// S = 36 * E + 1040 bytes in all. Only elements 0 .. W * H - 1 carry pixels;
// the slack beyond them and the reserved tail of the tile area are never
// read or written except when the whole block is copied to or from a dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvane::image {

inline constexpr std::int32_t kTileEdge = 16;
inline constexpr std::int32_t kTileElements = kTileEdge * kTileEdge;  // 256
inline constexpr std::int32_t kSlackPerDimension = 16;
inline constexpr std::int64_t kExtraBlockBytes = 1040;  // header + 1024 reserved
inline constexpr float kClearedError = 100.0f;

struct ImageHeader {
    // Written by the creating side (and by a dump load); never changes while
    // any party has the block bound, since every region offset derives from it.
    std::int32_t width;
    std::int32_t height;
    // 1 after Clear: B holds no batch. The producer sets it to 0 under B's
    // mutex once a batch is complete; only bit 0 is meaningful.
    std::int32_t isEmpty;
    // Fraction of the sample budget reached; written into image A by the tile
    // evaluation after every union, read by the producer without a lock.
    float progress;
};
static_assert(sizeof(ImageHeader) == 16);
static_assert(offsetof(ImageHeader, width) == 0);
static_assert(offsetof(ImageHeader, height) == 4);
static_assert(offsetof(ImageHeader, isEmpty) == 8);
static_assert(offsetof(ImageHeader, progress) == 12);

inline constexpr std::int32_t kTileFinished = -1;  // all 32 bits set

struct TileRecord {
    // Tile whose pixels this record describes, 0 <= index < N. In B the
    // producer names the tiles it delivered; in A the union copies B's value.
    std::int32_t index;
    // 0 open, -1 finished. Merged records are OR-combined, so once either
    // side says finished the tile stays finished until Clear.
    std::int32_t finished;
    // Samples per pixel accumulated in the tile (in B: in this batch).
    std::int32_t samples;
    // Last convergence score, rewritten by every evaluation; 100 after Clear.
    float error;
};
static_assert(sizeof(TileRecord) == 16);
static_assert(offsetof(TileRecord, index) == 0);
static_assert(offsetof(TileRecord, finished) == 4);
static_assert(offsetof(TileRecord, samples) == 8);
static_assert(offsetof(TileRecord, error) == 12);

// Components 0..2 are the linear mean red, green and blue; component 3 is
// merged like the others and read by nothing else.
using ColorElement = std::array<float, 4>;
static_assert(sizeof(ColorElement) == 16);

// The sizes that follow from W and H. Offsets are in bytes from the block start.
struct BlockGeometry {
    std::int32_t width;
    std::int32_t height;
    std::int64_t elementCount;  // E
    std::int32_t tileCount;     // N
    std::int64_t blockSize;     // S

    std::int64_t ColorOffset() const { return 16; }
    std::int64_t SecondMomentOffset() const { return 16 + elementCount * 16; }
    std::int64_t TileTableOffset() const { return 16 + elementCount * 20; }
};

// Dimensions are usable when both are positive multiples of the tile edge and
// (W + 16) * (H + 16) fits the 32-bit signed product the format is built on.
// Everything else is refused wherever an image is sized or a header trusted,
// so no region offset can ever be computed from overflowed arithmetic.
constexpr bool IsUsableDimensions(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return false;
    if (width % kTileEdge != 0 || height % kTileEdge != 0) return false;
    const std::int64_t elements = (std::int64_t{width} + kSlackPerDimension) *
                                  (std::int64_t{height} + kSlackPerDimension);
    return elements <= INT32_MAX;
}

// E = (W + 16) * (H + 16). Formed in 64 bits, which equals the format's
// 32-bit product for every usable W and H and is defined for all others.
constexpr std::int64_t ElementCount(std::int32_t width, std::int32_t height) {
    return (std::int64_t{width} + kSlackPerDimension) *
           (std::int64_t{height} + kSlackPerDimension);
}

// N = (W * H) / 256, truncating toward zero, as the format's int32 division.
constexpr std::int32_t TileCount(std::int32_t width, std::int32_t height) {
    return static_cast<std::int32_t>(std::int64_t{width} * height / kTileElements);
}

// S = E * 36 + 1040 bytes.
constexpr std::int64_t BlockSize(std::int32_t width, std::int32_t height) {
    return ElementCount(width, height) * 36 + kExtraBlockBytes;
}

// The geometry of usable dimensions, or nothing.
constexpr std::optional<BlockGeometry> GeometryFor(std::int32_t width, std::int32_t height) {
    if (!IsUsableDimensions(width, height)) return std::nullopt;
    return BlockGeometry{width, height, ElementCount(width, height), TileCount(width, height),
                         BlockSize(width, height)};
}

static_assert(BlockSize(16, 16) == 37'904);
static_assert(BlockSize(640, 480) == 11'714'576);
static_assert(TileCount(640, 480) == 1'200);

}  // namespace orvane::image
