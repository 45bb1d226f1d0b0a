#include "content_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace orvane::abdump {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// A strong 64-bit finaliser (from SplitMix64): every input bit reaches every
// output bit.
std::uint64_t Mix(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

std::uint64_t ContentHash(std::span<const std::byte> bytes) {
    // Four independent lanes of 8-byte words keep the multiplier busy; each
    // lane is a polynomial in its words, so the order of words matters.
    std::array<std::uint64_t, 4> lanes = {1, 2, 3, 4};
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at + lane * 8, 8);
            lanes[lane] = (lanes[lane] ^ Mix(word + lane)) * kMultiplier;
        }
    }
    std::uint64_t hash = Mix(bytes.size());
    for (; at < bytes.size(); ++at) hash = (hash ^ std::to_integer<std::uint64_t>(bytes[at])) * kMultiplier;
    for (const std::uint64_t lane : lanes) hash = Mix(hash ^ lane);
    return hash;
}

bool SameLeadingBytes(const std::filesystem::path& a, const std::filesystem::path& b, std::uint64_t count) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) return false;
    std::array<char, 1 << 16> bufferA{}, bufferB{};
    while (count > 0) {
        const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(count, bufferA.size()));
        first.read(bufferA.data(), piece);
        second.read(bufferB.data(), piece);
        if (first.gcount() != piece || second.gcount() != piece) return false;
        if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(piece)) != 0) return false;
        count -= static_cast<std::uint64_t>(piece);
    }
    return true;
}

}  // namespace orvane::abdump
