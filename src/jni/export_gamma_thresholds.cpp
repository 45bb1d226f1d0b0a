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
#include <fstream>
#include <iostream>

#include "files/gamma_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvane_export_gamma_thresholds OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    // The thresholds the library's own table found, by bisection with the
    // power function ComponentToByte calls.
    const orvane::files::ExportGammaTable& table = orvane::files::ExportGammaTable::Get();
    for (unsigned b = 1; b < 256; ++b) out << std::hex << table.Threshold(static_cast<std::uint8_t>(b)) << '\n';
    out.close();
    if (!out) {
        std::cerr << "orvane_export_gamma_thresholds: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
