// Comparing two image blocks value by value.
//
// Float results are fixed bit for bit by their order of operations, except
// where they are not a number: which NaN comes out of an operation on a NaN
// (its sign and payload) depends on operand order in the machine code, and a
// compiler may swap the operands of a commutative operation. Every float
// field therefore compares equal when both sides hold any NaN; integers, the
// slack and the reserved bytes compare exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "image/block_format.h"

namespace orvane::testing {

// Offset of the first byte at which the blocks differ, or nothing. The layout
// is that of `expected`'s header; blocks whose header does not describe a
// block of their size are compared byte for byte.
inline std::optional<std::size_t> FirstDifference(std::span<const std::byte> actual,
                                                  std::span<const std::byte> expected) {
    if (actual.size() != expected.size()) return std::min(actual.size(), expected.size());

    image::ImageHeader header{};
    if (expected.size() >= sizeof header) std::memcpy(&header, expected.data(), sizeof header);
    const auto geometry = image::GeometryFor(header.width, header.height);
    const bool layoutKnown = geometry && static_cast<std::uint64_t>(geometry->blockSize) <= expected.size();

    const auto isFloatWord = [&](std::size_t offset) {
        if (!layoutKnown || offset % 4 != 0) return false;
        const auto at = static_cast<std::int64_t>(offset);
        if (at == offsetof(image::ImageHeader, progress)) return true;
        if (at >= geometry->ColorOffset() && at < geometry->TileTableOffset()) return true;  // colour, moments
        const std::int64_t inTable = at - geometry->TileTableOffset();
        return inTable >= 0 && inTable < std::int64_t{geometry->tileCount} * 16 &&
               inTable % 16 == offsetof(image::TileRecord, error);
    };

    for (std::size_t offset = 0; offset < expected.size();) {
        if (isFloatWord(offset) && offset + 4 <= expected.size()) {
            float a, e;
            std::memcpy(&a, actual.data() + offset, 4);
            std::memcpy(&e, expected.data() + offset, 4);
            const bool bothNaN = a != a && e != e;
            if (!bothNaN && std::memcmp(&a, &e, 4) != 0) return offset;
            offset += 4;
            continue;
        }
        if (actual[offset] != expected[offset]) return offset;
        ++offset;
    }
    return std::nullopt;
}

}  // namespace orvane::testing
