// Counter-based random streams: every pixel of every batch draws from its own
// stream, keyed by the seed, a purpose, the batch and the pixel, so a render
// is the same whichever thread renders which tile and in what order.
#pragma once

#include <cstdint>

namespace orvane::render {

// SplitMix64's finaliser: a bijective mix that turns structured keys (small
// consecutive integers) into well-spread 64-bit words.
constexpr std::uint64_t MixBits(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What a stream is for; streams of different purposes are independent even
// under the same seed, so the reference render shares no sample with the
// progressive one.
enum class StreamPurpose : std::uint64_t { progressive = 1, reference = 2 };

// PCG32 (XSH-RR output on a 64-bit LCG), seeded from the key.
class SampleStream {
public:
    SampleStream(std::uint64_t seed, StreamPurpose purpose, std::uint64_t batch, std::uint64_t pixel) {
        std::uint64_t key = MixBits(seed);
        key = MixBits(key ^ static_cast<std::uint64_t>(purpose));
        key = MixBits(key ^ batch);
        key = MixBits(key ^ pixel);
        increment_ = (MixBits(key ^ 0xDA3E39CB94B95BDBull) << 1) | 1u;  // any odd increment selects a stream
        state_ = 0;
        Next32();
        state_ += key;
        Next32();
    }

    std::uint32_t Next32() {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005ull + increment_;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<std::uint32_t>(old >> 59u);
        return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
    }

    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next32()) * (1.0 / 4294967296.0); }

private:
    std::uint64_t state_ = 0;
    std::uint64_t increment_ = 1;
};

}  // namespace orvane::render
