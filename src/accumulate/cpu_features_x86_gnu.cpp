#include "accumulate/cpu_features.h"

namespace orvane::accumulate {

bool CpuSupportsAvx2() {
    // libgcc reports AVX2 only when the OS has enabled the YMM state (XGETBV).
    // The explicit init makes the answer right even before libgcc's own
    // constructor has run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace orvane::accumulate
