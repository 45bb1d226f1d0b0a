// The library's own reading of the processor's AVX2 support (CPUID and
// XGETBV) against the compiler runtime's, which checks the same bits its own
// way. The library cannot use the latter where it is built for an older
// glibc, but a test program can.
#include <gtest/gtest.h>

#include "accumulate/cpu_features.h"

namespace orvane::accumulate {
namespace {

TEST(CpuFeatures, AgreesWithTheCompilerRuntimeOnAvx2) {
    __builtin_cpu_init();
    EXPECT_EQ(CpuSupportsAvx2(), __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
}  // namespace orvane::accumulate
