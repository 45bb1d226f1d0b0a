// Which versions of the tile kernels (tile_kernels.h) the union runs.
//
// The scalar set is installed first; on x86-64 it is replaced by SSE2, and by
// AVX2 when the processor and the operating system support it, the first
// time a kernel is asked for. All sets give the same bits, so the choice only
// changes the speed; tests and benchmarks switch sets to compare them.
#pragma once

#include <span>

#include "accumulate/tile_kernels.h"

namespace orvane::accumulate {

enum class KernelSet { scalar, sse2, avx2 };

inline constexpr KernelSet kAllKernelSets[] = {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2};

// The kernels in use: on first use, the fastest set this processor supports.
const TileKernels& ActiveTileKernels();
KernelSet ActiveKernelSet();

// Whether this build and this processor can run `set`.
bool IsKernelSetSupported(KernelSet set);

// Puts `set` in use, for tests and benchmarks that compare the versions;
// false, changing nothing, when it is not supported. Not to be called while
// another thread runs a union.
bool UseKernelSet(KernelSet set);

// "scalar", "sse2" or "avx2".
const char* KernelSetName(KernelSet set);

}  // namespace orvane::accumulate
