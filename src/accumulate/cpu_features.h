// What the processor offers beyond the x86-64 baseline. One implementation
// per compiler family is built: cpu_features_x86_gnu.cpp (GCC, Clang, MinGW)
// or cpu_features_x86_msvc.cpp; none on other architectures.
#pragma once

namespace orvane::accumulate {

// AVX2 instructions, with the YMM register state enabled by the operating
// system (without it the instructions fault even where the processor has them).
bool CpuSupportsAvx2();

}  // namespace orvane::accumulate
