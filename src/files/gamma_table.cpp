// The component rule, and its table at the export gamma.
#include "files/gamma_table.h"

#include <algorithm>
#include <cmath>

namespace orvane::files {

std::uint8_t ComponentToByte(float component, float inverseGamma) {
    const float power = std::pow(component, inverseGamma);
    // std::min would hand a NaN straight through; a NaN power (negative or
    // NaN component) counts as full brightness.
    const float v = std::isnan(power) ? 1.0f : std::min(power, 1.0f);
    // 0 <= v <= 1, so the product lies in [0, 255] and truncates to a byte.
    return static_cast<std::uint8_t>(v * 255.0f);
}

const ExportGammaTable& ExportGammaTable::Get() {
    static const ExportGammaTable table;
    return table;
}

std::uint8_t ExportGammaTable::PowerByte(std::uint32_t bits) {
    return ComponentToByte(std::bit_cast<float>(bits), 1.0f / kExportGamma);
}

ExportGammaTable::ExportGammaTable() {
    // Bisection for each byte in turn, from where the previous one starts;
    // byte(1.0) is 255, so every search ends at or below 1.0.
    thresholds_[0] = 0;
    for (unsigned b = 1; b < 256; ++b) {
        std::uint32_t low = thresholds_[b - 1], high = kOneBits;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (PowerByte(middle) >= b) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        thresholds_[b] = low;
    }
    thresholds_[256] = 0xFFFFFFFFu;

    // The thresholds lie far apart compared with a bucket (at least 0.0086
    // apart near 1.0, where a bucket spans 0.0039, and relatively further
    // below), so no bucket should hold two; and a power that fell back within
    // a bucket would not be described by thresholds at all.
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        const auto first = static_cast<std::uint32_t>(bucket << kBucketShift);
        const std::uint32_t last = bucket + 1 < kBuckets ? first + ((1u << kBucketShift) - 1) : kOneBits;
        const std::uint8_t byte = PowerByte(first);
        bucketBytes_[bucket] = byte;
        if (byte + 2u <= 256u && thresholds_[byte + 2u] <= last) usable_ = false;
        if (PowerByte(last) < byte) usable_ = false;
    }
    // What Byte takes for granted besides.
    if (PowerByte(kOneBits) != 255 || PowerByte(kNegativeZeroBits) != PowerByte(0)) usable_ = false;
}

}  // namespace orvane::files
