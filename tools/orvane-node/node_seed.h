// Where each render node's random samples come from.
//
// Node k of a farm renders with the seed
//
//     seed(farmSeed, k) = SplitMix64 output number k for the state farmSeed
//                       = mix(farmSeed + (k + 1) * 0x9E3779B97F4A7C15 mod 2^64)
//
// where mix is SplitMix64's finaliser (z ^= z >> 30; z *= 0xBF58476D1CE4E5B9;
// z ^= z >> 27; z *= 0x94D049BB133111EB; z ^= z >> 31) and the outputs are
// counted from 0 (a farm numbers its nodes from 1, so output 0 goes unused).
// For farmSeed 0 outputs 0, 1, 2 are 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4,
// 0x06C45D188009454F, SplitMix64's published sequence. The producer keys every pixel's stream by this
// seed, the batch number and the pixel, so nodes never share a stream and a
// rerun of node k draws exactly the samples node k drew before.
#pragma once

#include <cstdint>

namespace orvane::farm {

inline constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t SplitMixFinalise(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Output number `index` (from 0) of SplitMix64 started from `farmSeed`.
constexpr std::uint64_t NodeSeed(std::uint64_t farmSeed, std::uint64_t index) {
    return SplitMixFinalise(farmSeed + (index + 1) * kSplitMixIncrement);
}

}  // namespace orvane::farm
