// A linear colour component as an 8-bit value: the rule every export of this
// project uses, and its table at the export gamma.
//
// ComponentToByte raises each component to 1 / gamma with the
// binary32 power function, one call per channel of every pixel of a picture.
// At the export gamma, that function of the component's bits takes only 256
// values and never decreases as a non-negative component grows, so it is
// fully described by 255 thresholds: the least component that reaches each
// byte. The table finds them once, with the very power function
// ComponentToByte calls (so it agrees with it on this platform's library,
// whatever its last-bit rounding), and answers with two small table reads.
// tests/files/gamma_table_test.cpp compares the two on every float from 0 to
// 1 and on the special values.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvane::files {

inline constexpr float kExportGamma = 2.2f;

// One linear colour component as an 8-bit value:
//   v = min(c ^ inverseGamma, 1.0) with the binary32 power function,
//   v = 1.0 when the power is not a number (a negative or NaN component),
//   byte = integer part of v * 255 (binary32 product, truncated).
// So 1.0 and more give 255, 0 and -0 give 0, +infinity gives 255.
std::uint8_t ComponentToByte(float component, float inverseGamma);

class ExportGammaTable {
public:
    // The table of this process, built on first use (about 8,000 power
    // calls, a fraction of a millisecond); thread-safe.
    static const ExportGammaTable& Get();

    // ComponentToByte(component, 1 / kExportGamma), for every float. Without
    // a branch on the value: colours above and below 1.0 mix in any picture,
    // and a mispredicted branch per channel would cost more than the lookup.
    std::uint8_t Byte(float component) const {
        auto bits = std::bit_cast<std::uint32_t>(component);
        if (!usable_) return PowerByte(bits);
        // -0 raises to +0, as +0 does. Every other pattern from 1.0 up is at
        // least 1.0, +infinity, a negative number or a NaN, whose power is
        // at least 1 or not a number, both counting as 1.0: they share the
        // last bucket, which gives 255.
        bits = bits == kNegativeZeroBits ? 0 : bits;
        bits = bits < kOneBits ? bits : kOneBits;
        const std::uint8_t byte = bucketBytes_[bits >> kBucketShift];
        return static_cast<std::uint8_t>(byte + (bits >= thresholds_[byte + 1u] ? 1 : 0));
    }

    // The least bit pattern in [+0, 1.0] whose byte is at least `byte`, for
    // 1 <= byte <= 255: where the export's bytes step up, found with the
    // power function whether or not the lookups stand for it.
    std::uint32_t Threshold(std::uint8_t byte) const { return thresholds_[byte]; }

    // Whether the power function met the table's assumptions, so that the
    // lookups stand for it; when not, Byte calls the power every time.
    bool UsesLookups() const { return usable_; }

private:
    // Non-negative floats order as their bit patterns do, so the search and
    // the lookup compare bits.
    static constexpr std::uint32_t kOneBits = 0x3F800000u;
    static constexpr std::uint32_t kNegativeZeroBits = 0x80000000u;
    // Buckets of 2^16 consecutive patterns below 1.0 (16 KiB of bytes), and
    // one more, for 1.0 itself. A bucket holds at most one threshold (checked
    // when building): its first pattern's byte, plus one from that threshold on.
    static constexpr int kBucketShift = 16;
    static constexpr std::size_t kBuckets = (kOneBits >> kBucketShift) + 1;

    ExportGammaTable();
    static std::uint8_t PowerByte(std::uint32_t bits);

    // thresholds_[b]: the least pattern in [+0, 1.0] whose byte is at least
    // b; thresholds_[256] is above every pattern.
    std::array<std::uint32_t, 257> thresholds_{};
    std::array<std::uint8_t, kBuckets> bucketBytes_{};
    // False if the power function broke an assumption of the table; every
    // byte then comes from the power itself.
    bool usable_ = true;
};

}  // namespace orvane::files
