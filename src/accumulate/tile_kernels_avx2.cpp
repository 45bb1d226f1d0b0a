// AVX2 versions of the tile kernels, eight elements at a time. Only this file
// is compiled with AVX2 enabled, and it runs only once the processor has been
// seen to support it (kernel_selection.cpp); it is empty on other
// architectures. It includes nothing but the kernel declarations and the
// intrinsics, so no shared inline code is ever compiled with AVX2.
//
// What keeps them exact, bit for bit against tile_kernels_scalar.cpp:
// - vaddps, vmulps, vsubps, vdivps and vsqrtps round each lane exactly as
//   their scalar forms do (correctly rounded binary32, same MXCSR); no
//   reciprocal or square-root approximation is used. The file is built
//   without FMA, so no product and sum can be contracted into one rounding.
// - Each lane sees the operations of the scalar loop in the same order.
//   Where both terms of an addition are NaN, x86 returns the first one, so
//   the order of the terms fixes the payload; but compilers treat vector
//   addition as commutative and may swap them. AddFirstNaNFirst makes the
//   rule explicit instead.
// - vmaxps is not MaxNum and is never used as if it were; see MaxNum below.
// - The score adds its contributions one at a time in ascending element
//   order (SumSelectedInOrder); only the per-element work runs side by side.
#include "accumulate/tile_kernels.h"

#if defined(ORVANE_X86_KERNELS)

#if !defined(__AVX2__)
#error "tile_kernels_avx2.cpp must be compiled with AVX2 enabled"
#endif

#include <immintrin.h>

namespace orvane::accumulate {
namespace {

// MaxNum(a, b) per lane: b where a is NaN, a where b is NaN, otherwise
// a < b ? b : a, so that between equal operands (+0 and -0) a is returned.
// _mm256_max_ps(x, y) is x > y ? x : y, and returns y whenever either is NaN
// or both are zero. With x = b and y = a that is MaxNum exactly for every a
// that is a number (a NaN b yields a, the tie yields a); where a is NaN it
// yields a but MaxNum wants b, so those lanes are replaced.
inline __m256 MaxNum(__m256 a, __m256 b) {
    return _mm256_blendv_ps(_mm256_max_ps(b, a), b, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}

// MaxNum(v, +0): +0 where v is NaN, v where v is -0. _mm256_max_ps(+0, v)
// gets all lanes right but NaN ones (it returns v), which are cleared to +0.
inline __m256 MaxNumWithZero(__m256 v) {
    return _mm256_andnot_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q), _mm256_max_ps(_mm256_setzero_ps(), v));
}

// MaxNum(m, c) for a constant c > 0: _mm256_max_ps(m, c) returns c where m
// is NaN, and where m == c the two are the same bits, so no repair is needed.
inline __m256 MaxNumWithPositive(__m256 m, __m256 c) { return _mm256_max_ps(m, c); }

// Elements `low` and `high` (four floats each) as the two halves of a vector.
// Two 16-byte loads: colour elements are 16-byte aligned in the block, so
// neither load ever crosses a cache line.
inline __m256 LoadTwoElements(const float* low, const float* high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// x + y with the payload rule of the scalar code: where x is NaN the result
// is x (already quiet: it is always a product here); elsewhere the sum has at
// most one NaN operand, or makes a new one, and the order does not matter.
inline __m256 AddFirstNaNFirst(__m256 x, __m256 y) {
    return _mm256_blendv_ps(_mm256_add_ps(x, y), x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

}  // namespace

void MergeTile_avx2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB) {
    const __m256 wA = _mm256_set1_ps(weightA);
    const __m256 wB = _mm256_set1_ps(weightB);
    for (int p = 0; p < kKernelTileElements; p += 8) {
        for (int e = 0; e < 8; e += 2) {
            float* a = colorA + 4 * (p + e);
            const __m256 merged = AddFirstNaNFirst(_mm256_mul_ps(wA, _mm256_loadu_ps(a)),
                                                   _mm256_mul_ps(wB, _mm256_loadu_ps(colorB + 4 * (p + e))));
            _mm256_storeu_ps(a, merged);
        }
        const __m256 moment = AddFirstNaNFirst(_mm256_mul_ps(wB, _mm256_loadu_ps(momentB + p)),
                                               _mm256_mul_ps(wA, _mm256_loadu_ps(momentA + p)));
        _mm256_storeu_ps(momentA + p, moment);
    }
}

float EstimateTileError_avx2(const float* color, const float* moment, const TileErrorConstants& constants) {
    const __m256 n = _mm256_set1_ps(constants.n);
    const __m256 inverseN = _mm256_set1_ps(constants.inverseN);
    const __m256 inverseD = _mm256_set1_ps(constants.inverseD);
    const __m256 threshold = _mm256_set1_ps(constants.threshold);
    const __m256 inverseThreshold = _mm256_set1_ps(constants.inverseThreshold);
    const __m256 errorFloor = _mm256_set1_ps(1e-4f);

    // Only 16-byte alignment is asked of the stack: it is all some targets
    // (64-bit Windows with GCC) can give.
    alignas(16) float contributions[kKernelTileElements];
    std::uint64_t selected[kKernelTileElements / 64] = {};
    for (int p = 0; p < kKernelTileElements; p += 8) {
        // Elements p .. p + 3 in the low halves and p + 4 .. p + 7 in the high
        // halves, so that after the 4 x 4 transposition within each half the
        // lanes hold the elements in ascending order, like the moments.
        const float* e = color + 4 * p;
        const __m256 v0 = LoadTwoElements(e, e + 16);
        const __m256 v1 = LoadTwoElements(e + 4, e + 20);
        const __m256 v2 = LoadTwoElements(e + 8, e + 24);
        const __m256 v3 = LoadTwoElements(e + 12, e + 28);
        const __m256 t0 = _mm256_unpacklo_ps(v0, v1);  // per half: e0.0 e1.0 e0.1 e1.1
        const __m256 t1 = _mm256_unpacklo_ps(v2, v3);  // per half: e2.0 e3.0 e2.1 e3.1
        const __m256 t2 = _mm256_unpackhi_ps(v0, v1);  // per half: e0.2 e1.2 e0.3 e1.3
        const __m256 t3 = _mm256_unpackhi_ps(v2, v3);  // per half: e2.2 e3.2 e2.3 e3.3
        const __m256 c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));

        const __m256 m = MaxNum(c0, MaxNum(c1, c2));
        const __m256 s = _mm256_loadu_ps(moment + p);
        const __m256 mn = _mm256_mul_ps(m, n);
        const __m256 spread = _mm256_mul_ps(_mm256_mul_ps(mn, mn), inverseN);
        const __m256 variance =
            MaxNumWithZero(_mm256_mul_ps(inverseD, _mm256_sub_ps(_mm256_mul_ps(n, s), spread)));
        const __m256 standardError = _mm256_sqrt_ps(_mm256_mul_ps(variance, inverseN));
        const __m256 relativeError = _mm256_div_ps(standardError, MaxNumWithPositive(m, errorFloor));

        // Ordered comparison: a relative error that is not a number is not >= T.
        const int counts = _mm256_movemask_ps(_mm256_cmp_ps(relativeError, threshold, _CMP_GE_OQ));
        _mm256_storeu_ps(contributions + p, _mm256_mul_ps(relativeError, inverseThreshold));
        selected[p / 64] |= static_cast<std::uint64_t>(counts) << (p % 64);
    }
    return SumSelectedInOrder(contributions, selected);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
