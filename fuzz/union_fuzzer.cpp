// Fuzzes the union of image B into image A over arbitrary block contents:
// headers, tile records (any index, any sample count, any finished word) and
// pixels (NaN, infinities, denormals, any bit pattern), for images of equal
// or of different dimensions, bound to buffers of exactly their size.
//
// Input (little-endian; missing bytes read as zero):
//   float threshold, int32 minSamples, int32 maxSamples
//   byte  shape: bits 0-1 width / 16 - 1 and bits 2-3 height / 16 - 1 of A;
//         bits 4-7 the same for B when flag bit 2 is set, else B is A's size
//   byte  flags: bit 0 (A) and bit 1 (B): the header's width and height are
//         taken from the input instead of the shape, while the buffer keeps
//         the shape's size (so headers that claim more than there is occur)
//   for A, then B: int32 width, int32 height (used with the flag),
//         int32 isEmpty, float progress
//   the rest, split in two halves for A and B: each half's first bytes are
//         the tile records 0, 1, ...; the bytes after them are repeated over
//         the whole rest of the block (pixels, slack, reserved tail)
//
// Acceptable: a block whose header does not bind (unusable dimensions, or a
// block larger than its buffer) stays unattached and the union leaves it
// byte for byte as it was. Everything else is a fault: any sanitizer report,
// any value of either block or the progress differing from the plain
// reference union bit for bit (NaN payloads included: the kernels' contract
// fixes which NaN an operation keeps, and the reference spells out the same
// rule), any change to an image that is not attached.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "accumulate/union.h"
#include "fault.h"
#include "fuzz_input.h"
#include "image/owned_image.h"
#include "reference/reference_union.h"

namespace {

using orvane::fuzz::FuzzInput;
using orvane::image::ImageHeader;
using orvane::image::OwnedImage;

struct Dimensions {
    std::int32_t width, height;
};

Dimensions FromShapeBits(unsigned bits) { return {16 * static_cast<std::int32_t>(1 + (bits & 3)), 16 * static_cast<std::int32_t>(1 + ((bits >> 2) & 3))}; }

struct HeaderFields {
    std::int32_t width, height, isEmpty;
    float progress;
};

HeaderFields TakeHeader(FuzzInput& input) {
    HeaderFields fields{};
    fields.width = input.Take<std::int32_t>();
    fields.height = input.Take<std::int32_t>();
    fields.isEmpty = input.Take<std::int32_t>();
    fields.progress = input.Take<float>();
    return fields;
}

// A block of exactly the shape's size, so that the address sanitizer sees
// every byte the union might touch beyond it.
struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;

    std::vector<std::byte> Copy() const { return {bytes.get(), bytes.get() + size}; }
};

Block MakeBlock(Dimensions shape, const HeaderFields& fields, bool rawDimensions,
                std::span<const std::uint8_t> payload) {
    const auto geometry = orvane::image::GeometryFor(shape.width, shape.height);
    Block block{std::make_unique<std::byte[]>(static_cast<std::size_t>(geometry->blockSize)),
                static_cast<std::size_t>(geometry->blockSize)};

    const std::size_t recordBytes = std::min<std::size_t>(payload.size(), geometry->tileCount * 16u);
    const auto fill = payload.subspan(recordBytes);
    for (std::size_t at = 0; !fill.empty() && at < block.size; at += fill.size())
        std::memcpy(block.bytes.get() + at, fill.data(), std::min(fill.size(), block.size - at));
    if (recordBytes != 0) std::memcpy(block.bytes.get() + geometry->TileTableOffset(), payload.data(), recordBytes);

    const ImageHeader header{rawDimensions ? fields.width : shape.width, rawDimensions ? fields.height : shape.height,
                             fields.isEmpty, fields.progress};
    std::memcpy(block.bytes.get(), &header, sizeof header);
    return block;
}

bool SameBytes(std::span<const std::byte> a, const std::vector<std::byte>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

[[noreturn]] void Fault(const char* what) { orvane::fuzz::Fault("union_fuzzer", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const auto threshold = input.Take<float>();
    const auto minSamples = input.Take<std::int32_t>();
    const auto maxSamples = input.Take<std::int32_t>();
    const auto shape = input.Take<std::uint8_t>();
    const auto flags = input.Take<std::uint8_t>();
    const HeaderFields fieldsA = TakeHeader(input);
    const HeaderFields fieldsB = TakeHeader(input);
    const auto rest = input.Rest();
    const auto payloadA = rest.first(rest.size() / 2);
    const auto payloadB = rest.subspan(rest.size() / 2);

    const Dimensions shapeA = FromShapeBits(shape & 0x0F);
    const Dimensions shapeB = (flags & 4) != 0 ? FromShapeBits(shape >> 4) : shapeA;
    Block blockA = MakeBlock(shapeA, fieldsA, (flags & 1) != 0, payloadA);
    Block blockB = MakeBlock(shapeB, fieldsB, (flags & 2) != 0, payloadB);
    std::vector<std::byte> expectedA = blockA.Copy();
    std::vector<std::byte> expectedB = blockB.Copy();

    OwnedImage imageA(std::move(blockA.bytes), blockA.size);
    OwnedImage imageB(std::move(blockB.bytes), blockB.size);
    const bool attached = imageA.IsAttached() && imageB.IsAttached();

    if (!attached) {
        // The native entry makes this a no-op; the union itself must still
        // stay within what it was given and leave an unattached image alone.
        orvane::accumulate::UnionImages(imageA, imageB, threshold, minSamples, maxSamples);
        if (!imageA.IsAttached() && !SameBytes(imageA.bytes(), expectedA)) Fault("an unattached image A was changed");
        if (!imageB.IsAttached() && !SameBytes(imageB.bytes(), expectedB)) Fault("an unattached image B was changed");
        return 0;
    }

    const float progress = orvane::accumulate::UnionImages(imageA, imageB, threshold, minSamples, maxSamples);
    const float expectedProgress =
        orvane::reference::UnionImages(expectedA, expectedB, threshold, minSamples, maxSamples);
    if (std::bit_cast<std::uint32_t>(progress) != std::bit_cast<std::uint32_t>(expectedProgress))
        Fault("progress differs from the reference");
    if (!SameBytes(imageA.bytes(), expectedA)) Fault("image A differs from the reference");
    if (!SameBytes(imageB.bytes(), expectedB)) Fault("image B differs from the reference");
    return 0;
}
