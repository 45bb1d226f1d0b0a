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
// - The score is the scalar sum: the contributions of the elements at or
//   above the threshold are computed side by side, packed in ascending
//   element order, then added one at a time from 0 (SumInOrder).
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

// The per-tile constants, one per lane.
struct ScoreConstants {
    __m128 n, inverseN, inverseD, threshold, inverseThreshold, errorFloor;

    explicit ScoreConstants(const TileErrorConstants& c)
        : n(_mm_set1_ps(c.n)), inverseN(_mm_set1_ps(c.inverseN)), inverseD(_mm_set1_ps(c.inverseD)),
          threshold(_mm_set1_ps(c.threshold)), inverseThreshold(_mm_set1_ps(c.inverseThreshold)),
          errorFloor(_mm_set1_ps(1e-4f)) {}
};

// The contributions r * (1 / T) of the elements whose r >= T, packed in
// ascending element order as they are found.
struct PackedContributions {
    float values[kKernelTileElements + 1];  // room for the write past the last
};

// Packs the selected lanes of `contributions` after the first `count`
// values; returns the new count. Without a variable shuffle in SSE2, every
// lane is written at the end of the packed values, and the end moves past the
// selected ones only. (The count is passed by value: kept in the object, it
// would have to be reloaded after every store, which may alias it.)
inline int AppendSelected(PackedContributions& packed, int count, __m128 contributions, int selectedLanes) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, contributions);
    for (int lane = 0; lane < 4; ++lane) {
        packed.values[count] = lanes[lane];
        count += (selectedLanes >> lane) & 1;
    }
    return count;
}

// The score: the packed contributions added one at a time from 0, in
// ascending element order, as the scalar loop adds them.
inline float SumInOrder(const PackedContributions& packed, int count) {
    float score = 0.0f;
    for (int i = 0; i < count; ++i) score += packed.values[i];
    return score;
}

// Scores elements e0 .. e3 with their second moments; packs their
// contributions after the first `count` and returns the new count.
inline int ScoreFourElements(__m128 e0, __m128 e1, __m128 e2, __m128 e3, __m128 s, const ScoreConstants& k,
                             PackedContributions& packed, int count) {
    const __m128 t0 = _mm_unpacklo_ps(e0, e1);  // e0.0 e1.0 e0.1 e1.1
    const __m128 t1 = _mm_unpacklo_ps(e2, e3);  // e2.0 e3.0 e2.1 e3.1
    const __m128 t2 = _mm_unpackhi_ps(e0, e1);  // e0.2 e1.2 e0.3 e1.3
    const __m128 t3 = _mm_unpackhi_ps(e2, e3);  // e2.2 e3.2 e2.3 e3.3
    const __m128 c0 = _mm_movelh_ps(t0, t1);
    const __m128 c1 = _mm_movehl_ps(t1, t0);
    const __m128 c2 = _mm_movelh_ps(t2, t3);

    const __m128 m = MaxNum(c0, MaxNum(c1, c2));
    const __m128 mn = _mm_mul_ps(m, k.n);
    const __m128 spread = _mm_mul_ps(_mm_mul_ps(mn, mn), k.inverseN);
    const __m128 variance = MaxNumWithZero(_mm_mul_ps(k.inverseD, _mm_sub_ps(_mm_mul_ps(k.n, s), spread)));
    const __m128 standardError = _mm_sqrt_ps(_mm_mul_ps(variance, k.inverseN));
    const __m128 relativeError = _mm_div_ps(standardError, MaxNumWithPositive(m, k.errorFloor));

    // Ordered comparison: a relative error that is not a number is not >= T.
    const int selected = _mm_movemask_ps(_mm_cmpge_ps(relativeError, k.threshold));
    return AppendSelected(packed, count, _mm_mul_ps(relativeError, k.inverseThreshold), selected);
}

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
    const ScoreConstants k(constants);
    PackedContributions packed;
    int count = 0;
    for (int p = 0; p < kKernelTileElements; p += 4) {
        const float* e = color + 4 * p;
        count = ScoreFourElements(_mm_loadu_ps(e), _mm_loadu_ps(e + 4), _mm_loadu_ps(e + 8), _mm_loadu_ps(e + 12),
                                  _mm_loadu_ps(moment + p), k, packed, count);
    }
    return SumInOrder(packed, count);
}

float UniteTile_sse2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants) {
    const __m128 wA = _mm_set1_ps(weightA);
    const __m128 wB = _mm_set1_ps(weightB);
    const __m128 zero = _mm_setzero_ps();
    const ScoreConstants k(constants);
    PackedContributions packed;
    int count = 0;
    for (int p = 0; p < kKernelTileElements; p += 4) {
        // Merge four elements, as MergeTile_sse2 does, and empty B's.
        __m128 merged[4];
        for (int e = 0; e < 4; ++e) {
            float* a = colorA + 4 * (p + e);
            float* b = colorB + 4 * (p + e);
            merged[e] = AddFirstNaNFirst(_mm_mul_ps(wA, _mm_loadu_ps(a)), _mm_mul_ps(wB, _mm_loadu_ps(b)));
            _mm_storeu_ps(a, merged[e]);
            _mm_storeu_ps(b, zero);
        }
        const __m128 moments = AddFirstNaNFirst(_mm_mul_ps(wB, _mm_loadu_ps(momentB + p)),
                                                _mm_mul_ps(wA, _mm_loadu_ps(momentA + p)));
        _mm_storeu_ps(momentA + p, moments);
        _mm_storeu_ps(momentB + p, zero);

        // Score them from the registers: the very bits just stored in A.
        count = ScoreFourElements(merged[0], merged[1], merged[2], merged[3], moments, k, packed, count);
    }
    return SumInOrder(packed, count);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
