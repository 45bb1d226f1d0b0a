// Writes where the BMP export's byte steps up, as this platform's library
// computes it, for the Java module to carry beside the native library: line b
// (b = 1 .. 255) is the bit pattern, in hex, of the least non-negative float
// whose byte is at least b.
//
// The byte comes from the binary32 power function, whose last-bit rounding
// differs between C libraries and from Java's StrictMath.pow. With these
// thresholds the Java side gives the bytes of this library's own BMPs, not
// of a power computed some other way.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

#include "files/gamma_table.h"

namespace {

std::uint8_t ByteOfPattern(std::uint32_t bits) {
    float component;
    std::memcpy(&component, &bits, sizeof component);
    return orvane::files::ComponentToByte(component, 1.0f / orvane::files::kExportGamma);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvane_export_gamma_thresholds OUTPUT\n";
        return 2;
    }
    constexpr std::uint32_t kOneBits = 0x3F800000u;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    // Non-negative floats order as their bit patterns do; byte(1.0) is 255,
    // so every search ends at or below 1.0.
    std::uint32_t previous = 0;
    for (unsigned b = 1; b < 256; ++b) {
        std::uint32_t low = previous, high = kOneBits;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (ByteOfPattern(middle) >= b) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        out << std::hex << low << '\n';
        previous = low;
    }
    out.close();
    if (!out) {
        std::cerr << "orvane_export_gamma_thresholds: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
