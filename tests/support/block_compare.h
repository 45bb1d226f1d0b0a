// Comparing two image blocks value by value.
//
// Float results are fixed bit for bit by their order of operations, except
// where they are not a number: which NaN comes out of an operation on a NaN
// (its sign and payload) depends on operand order in the machine code, and a
// compiler may swap the operands of a commutative operation. Every float
// field therefore compares equal when both sides hold any NaN; integers, the
// slack and the reserved bytes compare exactly.
#pragma once

#include <algorithm>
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
    if (std::memcmp(actual.data(), expected.data(), expected.size()) == 0) return std::nullopt;

    image::ImageHeader header{};
    if (expected.size() >= sizeof header) std::memcpy(&header, expected.data(), sizeof header);
    const auto geometry = image::GeometryFor(header.width, header.height);

    const auto exactly = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
        if (std::memcmp(actual.data() + from, expected.data() + from, to - from) == 0) return std::nullopt;
        for (std::size_t offset = from;; ++offset)
            if (actual[offset] != expected[offset]) return offset;
    };
    const auto asFloats = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
        for (std::size_t offset = from; offset < to; offset += 4) {
            float a, e;
            std::memcpy(&a, actual.data() + offset, 4);
            std::memcpy(&e, expected.data() + offset, 4);
            const bool bothNaN = a != a && e != e;
            if (!bothNaN && std::memcmp(&a, &e, 4) != 0) return offset;
        }
        return std::nullopt;
    };

    if (!geometry || static_cast<std::uint64_t>(geometry->blockSize) > expected.size())
        return exactly(0, expected.size());

    // header words, then colours and second moments, then each record's
    // three integers and its error, then the reserved tail and anything after
    const auto progress = offsetof(image::ImageHeader, progress);
    if (auto d = exactly(0, progress)) return d;
    if (auto d = asFloats(progress, sizeof(image::ImageHeader))) return d;
    const auto table = static_cast<std::size_t>(geometry->TileTableOffset());
    if (auto d = asFloats(static_cast<std::size_t>(geometry->ColorOffset()), table)) return d;
    for (std::int32_t j = 0; j < geometry->tileCount; ++j) {
        const std::size_t record = table + std::size_t(j) * sizeof(image::TileRecord);
        const std::size_t error = record + offsetof(image::TileRecord, error);
        if (auto d = exactly(record, error)) return d;
        if (auto d = asFloats(error, error + 4)) return d;
    }
    return exactly(table + std::size_t(geometry->tileCount) * sizeof(image::TileRecord), expected.size());
}

}  // namespace orvane::testing
