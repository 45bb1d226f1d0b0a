#include "accumulate/cpu_features.h"

#include <cpuid.h>

#include <cstdint>

namespace orvane::accumulate {
namespace {

// XCR0, the register in which the operating system says which register
// states it saves on a context switch. Read with the instruction itself,
// not the _xgetbv intrinsic, which GCC and Clang allow only in functions
// compiled for XSAVE; this file is built for the x86-64 baseline.
std::uint64_t ReadXcr0() {
    std::uint32_t eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (std::uint64_t{edx} << 32) | eax;
}

}  // namespace

bool CpuSupportsAvx2() {
    // Straight from the processor rather than through libgcc's
    // __builtin_cpu_supports: its data lives in libgcc, which a library built
    // against another C runtime (the one for old glibc versions) cannot
    // reference from position-independent code.
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 7) return false;

    // CPUID.1:ECX bit 27 OSXSAVE (XGETBV may be used), bit 28 AVX; then XCR0
    // bits 1 and 2 say the OS saves the XMM and YMM registers, without which
    // AVX code faults.
    __cpuid(1, eax, ebx, ecx, edx);
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    if ((ReadXcr0() & 0x6) != 0x6) return false;

    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) != 0;  // CPUID.(7,0):EBX bit 5 AVX2
}

}  // namespace orvane::accumulate
