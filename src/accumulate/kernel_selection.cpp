#include "accumulate/kernel_selection.h"

#include "accumulate/cpu_features.h"

namespace orvane::accumulate {
namespace {

constexpr TileKernels kScalarKernels{MergeTile_scalar, EstimateTileError_scalar, UniteTile_scalar};
#if defined(ORVANE_X86_KERNELS)
constexpr TileKernels kSse2Kernels{MergeTile_sse2, EstimateTileError_sse2, UniteTile_sse2};
constexpr TileKernels kAvx2Kernels{MergeTile_avx2, EstimateTileError_avx2, UniteTile_avx2};
#endif

// The kernels of `set` in this build, or null when it has none.
const TileKernels* KernelsOf(KernelSet set) {
    switch (set) {
    case KernelSet::scalar: return &kScalarKernels;
#if defined(ORVANE_X86_KERNELS)
    case KernelSet::sse2: return &kSse2Kernels;
    case KernelSet::avx2: return &kAvx2Kernels;
#endif
    default: return nullptr;
    }
}

struct Selection {
    KernelSet set;
    const TileKernels* kernels;
};

// Scalar first, then each faster set the processor supports replaces it.
Selection FastestSupported() {
    Selection selection{KernelSet::scalar, &kScalarKernels};
    for (const KernelSet set : kAllKernelSets)
        if (IsKernelSetSupported(set)) selection = {set, KernelsOf(set)};
    return selection;
}

// Initialised once, on first use, even if two threads get there together.
Selection& Current() {
    static Selection selection = FastestSupported();
    return selection;
}

}  // namespace

const TileKernels& ActiveTileKernels() { return *Current().kernels; }

KernelSet ActiveKernelSet() { return Current().set; }

bool IsKernelSetSupported(KernelSet set) {
    if (KernelsOf(set) == nullptr) return false;
#if defined(ORVANE_X86_KERNELS)
    if (set == KernelSet::avx2) return CpuSupportsAvx2();
#endif
    return true;
}

bool UseKernelSet(KernelSet set) {
    if (!IsKernelSetSupported(set)) return false;
    Current() = {set, KernelsOf(set)};
    return true;
}

const char* KernelSetName(KernelSet set) {
    switch (set) {
    case KernelSet::scalar: return "scalar";
    case KernelSet::sse2: return "sse2";
    case KernelSet::avx2: return "avx2";
    }
    return "unknown";
}

}  // namespace orvane::accumulate
