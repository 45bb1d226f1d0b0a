// A 64-bit fingerprint of a block's bytes, to notice the same render state
// given twice. Not cryptographic: a match is confirmed byte by byte before
// anything is refused for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvane::abdump {

std::uint64_t ContentHash(std::span<const std::byte> bytes);

// Whether two files hold the same first `count` bytes, read piece by piece;
// false when either is shorter or cannot be read.
bool SameLeadingBytes(const std::filesystem::path& a, const std::filesystem::path& b, std::uint64_t count);

}  // namespace orvane::abdump
