// SSE2 versions of the tile kernels, four elements at a time. SSE2 is part of
// every x86-64 processor; the file is empty on other architectures.
//
// What keeps them exact, bit for bit against tile_kernels_scalar.cpp:
// - addps, mulps, subps, divps and sqrtps round each lane exactly as their
//   scalar forms do (correctly rounded binary32, same MXCSR); no reciprocal or
//   square-root approximation is used, and nothing is fused.
// - Each lane sees the operations of the scalar loop in the same order.
//   Where both terms of an addition are NaN, x86 returns the first one, so
//   the order of the terms fixes the payload; but compilers treat vector
//   addition as commutative and may swap them. AddFirstNaNFirst makes the
//   rule explicit instead.
// - maxps is not MaxNum and is never used as if it were; see MaxNum below.
// - The score adds its contributions one at a time in ascending element
//   order (SumSelectedInOrder); only the per-element work runs side by side.
#include "accumulate/tile_kernels.h"

#if defined(ORVANE_X86_KERNELS)

#include <emmintrin.h>

namespace orvane::accumulate {
namespace {

// Lanes of `ifSet` where `mask` is all ones, of `ifClear` where it is zero.
inline __m128 Select(__m128 mask, __m128 ifSet, __m128 ifClear) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

// MaxNum(a, b) per lane: b where a is NaN, a where b is NaN, otherwise
// a < b ? b : a, so that between equal operands (+0 and -0) a is returned.
// _mm_max_ps(x, y) is x > y ? x : y, and returns y whenever either is NaN or
// both are zero. With x = b and y = a that is MaxNum exactly for every a that
// is a number (a NaN b yields a, the tie yields a); where a is NaN it yields
// a but MaxNum wants b, so those lanes are replaced.
inline __m128 MaxNum(__m128 a, __m128 b) { return Select(_mm_cmpunord_ps(a, a), b, _mm_max_ps(b, a)); }

// MaxNum(v, +0): +0 where v is NaN, v where v is -0. _mm_max_ps(+0, v) gets
// all lanes right but NaN ones (it returns v), which are cleared to +0.
inline __m128 MaxNumWithZero(__m128 v) { return _mm_andnot_ps(_mm_cmpunord_ps(v, v), _mm_max_ps(_mm_setzero_ps(), v)); }

// MaxNum(m, c) for a constant c > 0: _mm_max_ps(m, c) returns c where m is
// NaN, and where m == c the two are the same bits, so no repair is needed.
inline __m128 MaxNumWithPositive(__m128 m, __m128 c) { return _mm_max_ps(m, c); }

// x + y with the payload rule of the scalar code: where x is NaN the result
// is x (already quiet: it is always a product here); elsewhere the sum has at
// most one NaN operand, or makes a new one, and the order does not matter.
inline __m128 AddFirstNaNFirst(__m128 x, __m128 y) { return Select(_mm_cmpunord_ps(x, x), x, _mm_add_ps(x, y)); }

}  // namespace

void MergeTile_sse2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB) {
    const __m128 wA = _mm_set1_ps(weightA);
    const __m128 wB = _mm_set1_ps(weightB);
    for (int p = 0; p < kKernelTileElements; p += 4) {
        for (int e = 0; e < 4; ++e) {
            float* a = colorA + 4 * (p + e);
            const __m128 merged = AddFirstNaNFirst(_mm_mul_ps(wA, _mm_loadu_ps(a)),
                                                   _mm_mul_ps(wB, _mm_loadu_ps(colorB + 4 * (p + e))));
            _mm_storeu_ps(a, merged);
        }
        const __m128 moment = AddFirstNaNFirst(_mm_mul_ps(wB, _mm_loadu_ps(momentB + p)),
                                               _mm_mul_ps(wA, _mm_loadu_ps(momentA + p)));
        _mm_storeu_ps(momentA + p, moment);
    }
}

float EstimateTileError_sse2(const float* color, const float* moment, const TileErrorConstants& constants) {
    const __m128 n = _mm_set1_ps(constants.n);
    const __m128 inverseN = _mm_set1_ps(constants.inverseN);
    const __m128 inverseD = _mm_set1_ps(constants.inverseD);
    const __m128 threshold = _mm_set1_ps(constants.threshold);
    const __m128 inverseThreshold = _mm_set1_ps(constants.inverseThreshold);
    const __m128 errorFloor = _mm_set1_ps(1e-4f);

    alignas(16) float contributions[kKernelTileElements];
    std::uint64_t selected[kKernelTileElements / 64] = {};
    for (int p = 0; p < kKernelTileElements; p += 4) {
        // Four elements, transposed: c0, c1, c2 hold one component each.
        const __m128 e0 = _mm_loadu_ps(color + 4 * p);
        const __m128 e1 = _mm_loadu_ps(color + 4 * p + 4);
        const __m128 e2 = _mm_loadu_ps(color + 4 * p + 8);
        const __m128 e3 = _mm_loadu_ps(color + 4 * p + 12);
        const __m128 t0 = _mm_unpacklo_ps(e0, e1);  // e0.0 e1.0 e0.1 e1.1
        const __m128 t1 = _mm_unpacklo_ps(e2, e3);  // e2.0 e3.0 e2.1 e3.1
        const __m128 t2 = _mm_unpackhi_ps(e0, e1);  // e0.2 e1.2 e0.3 e1.3
        const __m128 t3 = _mm_unpackhi_ps(e2, e3);  // e2.2 e3.2 e2.3 e3.3
        const __m128 c0 = _mm_movelh_ps(t0, t1);
        const __m128 c1 = _mm_movehl_ps(t1, t0);
        const __m128 c2 = _mm_movelh_ps(t2, t3);

        const __m128 m = MaxNum(c0, MaxNum(c1, c2));
        const __m128 s = _mm_loadu_ps(moment + p);
        const __m128 mn = _mm_mul_ps(m, n);
        const __m128 spread = _mm_mul_ps(_mm_mul_ps(mn, mn), inverseN);
        const __m128 variance = MaxNumWithZero(_mm_mul_ps(inverseD, _mm_sub_ps(_mm_mul_ps(n, s), spread)));
        const __m128 standardError = _mm_sqrt_ps(_mm_mul_ps(variance, inverseN));
        const __m128 relativeError = _mm_div_ps(standardError, MaxNumWithPositive(m, errorFloor));

        // Ordered comparison: a relative error that is not a number is not >= T.
        const int counts = _mm_movemask_ps(_mm_cmpge_ps(relativeError, threshold));
        _mm_store_ps(contributions + p, _mm_mul_ps(relativeError, inverseThreshold));
        selected[p / 64] |= static_cast<std::uint64_t>(counts) << (p % 64);
    }
    return SumSelectedInOrder(contributions, selected);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
