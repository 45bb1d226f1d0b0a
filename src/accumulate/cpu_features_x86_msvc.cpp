#include "accumulate/cpu_features.h"

#include <intrin.h>

namespace orvane::accumulate {

bool CpuSupportsAvx2() {
    int registers[4];  // EAX, EBX, ECX, EDX
    __cpuid(registers, 0);
    if (registers[0] < 7) return false;

    // CPUID.1:ECX bit 27 OSXSAVE, bit 28 AVX; then XCR0 bits 1 and 2 say the
    // OS saves the XMM and YMM registers, without which AVX code faults.
    __cpuid(registers, 1);
    const int ecx = registers[2];
    if ((ecx & (1 << 27)) == 0 || (ecx & (1 << 28)) == 0) return false;
    if ((_xgetbv(0) & 0x6) != 0x6) return false;

    __cpuidex(registers, 7, 0);
    return (registers[1] & (1 << 5)) != 0;  // CPUID.(7,0):EBX bit 5 AVX2
}

}  // namespace orvane::accumulate
