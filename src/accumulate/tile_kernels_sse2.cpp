// SSE2 versions of the tile kernels, four elements at a time. SSE2 is part of
// every x86-64 processor; the file is empty on other architectures.
//
// They keep the rules of tile_kernels.h; where a step differs from the
// scalar loop, the comment at it says why the bits are the same (the merge's
// subtraction, the largest component, the clamped variance, the score's
// additions of +0), and the AVX2 file relies on these arguments.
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

// The merge of one vector: AddFirstNaNFirst(wA * a, wB * b), computed as
// wA * a - (-wB) * b. With x = wA * a and z = (-wB) * b:
// - b a NaN: z is quiet(b), as wB * b is (a product returns its NaN operand,
//   quietened, sign and payload kept); b infinite and wB zero: both are the
//   default NaN; otherwise z = -(wB * b) exactly, zeros included, as rounding
//   to nearest is symmetric.
// - subps returns its first operand's NaN where it has one, as addps does,
//   else the second's; otherwise x - z is x + (-z) by definition.
// So the bits are those of the scalar x + wB * b with the first term's NaN
// first, and, unlike an addition, a subtraction is not commutative: no
// compiler may swap its operands and with them the NaN that survives. The
// weights are quotients of sample counts, never NaN.
inline __m128 MergeByDifference(__m128 weightA, __m128 a, __m128 negatedWeightB, __m128 b) {
    return _mm_sub_ps(_mm_mul_ps(weightA, a), _mm_mul_ps(negatedWeightB, b));
}

// The per-tile constants, one per lane.
struct ScoreConstants {
    __m128 n, inverseN, inverseD, threshold, inverseThreshold, errorFloor, negativeInfinity;

    explicit ScoreConstants(const TileErrorConstants& c)
        : n(_mm_set1_ps(c.n)), inverseN(_mm_set1_ps(c.inverseN)), inverseD(_mm_set1_ps(c.inverseD)),
          threshold(_mm_set1_ps(c.threshold)), inverseThreshold(_mm_set1_ps(c.inverseThreshold)),
          errorFloor(_mm_set1_ps(kErrorFloor)), negativeInfinity(_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xff800000u)))) {}
};

// The largest of the first three colour components, m, as far as the score
// can tell. The score uses m only through m * n, squared, and MaxNum(m,
// kErrorFloor), so neither the sign of a zero m nor the payload of a NaN m changes
// it; what counts is m's value, and that it is NaN exactly when all three
// components are. For a tile whose n is not negative, an m of -infinity
// scores as a NaN m does: m * n is then -infinity or NaN, the variance a
// number below zero or NaN, clamped to 0 either way, and MaxNum(m, kErrorFloor) is
// kErrorFloor for both. There, three maxps do: _mm_max_ps(x, y) returns y where x is
// NaN, so each NaN component gives way to the rest and to -infinity, which
// is what all three NaN yield. A negative n (a count that can only come from
// a hostile block) would tell -infinity from NaN, so such tiles take MaxNum.
template <bool kSamplesNotNegative>
inline __m128 LargestComponent(__m128 c0, __m128 c1, __m128 c2, const ScoreConstants& k) {
    if constexpr (kSamplesNotNegative) {
        return _mm_max_ps(c2, _mm_max_ps(c0, _mm_max_ps(c1, k.negativeInfinity)));
    } else {
        return MaxNum(c0, MaxNum(c1, c2));
    }
}

// What elements e0 .. e3, with second moments s, add to the score: r * (1 / T)
// where r >= T, +0 elsewhere (an r that is not a number is not >= T).
template <bool kSamplesNotNegative>
inline __m128 ScoreFourElements(__m128 e0, __m128 e1, __m128 e2, __m128 e3, __m128 s, const ScoreConstants& k) {
    const __m128 t0 = _mm_unpacklo_ps(e0, e1);  // e0.0 e1.0 e0.1 e1.1
    const __m128 t1 = _mm_unpacklo_ps(e2, e3);  // e2.0 e3.0 e2.1 e3.1
    const __m128 t2 = _mm_unpackhi_ps(e0, e1);  // e0.2 e1.2 e0.3 e1.3
    const __m128 t3 = _mm_unpackhi_ps(e2, e3);  // e2.2 e3.2 e2.3 e3.3
    const __m128 c0 = _mm_movelh_ps(t0, t1);
    const __m128 c1 = _mm_movehl_ps(t1, t0);
    const __m128 c2 = _mm_movelh_ps(t2, t3);

    const __m128 m = LargestComponent<kSamplesNotNegative>(c0, c1, c2, k);
    const __m128 mn = _mm_mul_ps(m, k.n);
    const __m128 spread = _mm_mul_ps(_mm_mul_ps(mn, mn), k.inverseN);
    // MaxNum(v, 0) is v, or +0 where v is NaN or below zero, or -0 where v
    // is -0; _mm_max_ps(v, +0) gives +0 there. Only the sign of a zero
    // differs, and it reaches nothing but the sign of a zero contribution:
    // adding either zero to the score changes nothing (see AddInElementOrder).
    const __m128 variance =
        _mm_max_ps(_mm_mul_ps(k.inverseD, _mm_sub_ps(_mm_mul_ps(k.n, s), spread)), _mm_setzero_ps());
    const __m128 standardError = _mm_sqrt_ps(_mm_mul_ps(variance, k.inverseN));
    // MaxNum(m, kErrorFloor): _mm_max_ps(m, c) returns c where m is NaN, and where
    // m == c the two are the same bits.
    const __m128 relativeError = _mm_div_ps(standardError, _mm_max_ps(m, k.errorFloor));

    // Ordered comparison: a relative error that is not a number is not >= T.
    return _mm_and_ps(_mm_cmpge_ps(relativeError, k.threshold), _mm_mul_ps(relativeError, k.inverseThreshold));
}

// score + c0 + c1 + c2 + c3, one binary32 addition at a time, in lane order.
// The scalar loop adds only the contributions at or above the threshold;
// adding +0 for the others gives the same bits: the score starts at +0, and
// rounding to nearest never makes a sum -0 unless both terms are -0, so the
// score is never -0, and x + (+0) is x for every other x (NaNs keep their
// payload, already quiet). A selected contribution that is a zero of either
// sign leaves the score as it is in the same way. The additions form one
// chain, but it runs beside the next elements' arithmetic, not after it.
inline __m128 AddInElementOrder(__m128 score, __m128 contributions) {
    score = _mm_add_ss(score, contributions);
    score = _mm_add_ss(score, _mm_shuffle_ps(contributions, contributions, 1));
    score = _mm_add_ss(score, _mm_movehl_ps(contributions, contributions));
    return _mm_add_ss(score, _mm_shuffle_ps(contributions, contributions, 3));
}

template <bool kSamplesNotNegative>
float EstimateTileError(const float* color, const float* moment, const TileErrorConstants& constants) {
    const ScoreConstants k(constants);
    __m128 score = _mm_setzero_ps();
    for (int p = 0; p < kKernelTileElements; p += 4) {
        const float* e = color + 4 * p;
        score = AddInElementOrder(score, ScoreFourElements<kSamplesNotNegative>(
                                             _mm_loadu_ps(e), _mm_loadu_ps(e + 4), _mm_loadu_ps(e + 8),
                                             _mm_loadu_ps(e + 12), _mm_loadu_ps(moment + p), k));
    }
    return _mm_cvtss_f32(score);
}

template <bool kSamplesNotNegative>
float UniteTile(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                const TileErrorConstants& constants) {
    const __m128 wA = _mm_set1_ps(weightA);
    const __m128 wB = _mm_set1_ps(weightB);
    const __m128 negatedWA = _mm_set1_ps(-weightA);
    const __m128 negatedWB = _mm_set1_ps(-weightB);
    const __m128 zero = _mm_setzero_ps();
    const ScoreConstants k(constants);
    __m128 score = _mm_setzero_ps();
    for (int p = 0; p < kKernelTileElements; p += 4) {
        // Merge four elements, as MergeTile_sse2 does, and empty B's.
        float* a = colorA + 4 * p;
        float* b = colorB + 4 * p;
        const __m128 e0 = MergeByDifference(wA, _mm_loadu_ps(a), negatedWB, _mm_loadu_ps(b));
        const __m128 e1 = MergeByDifference(wA, _mm_loadu_ps(a + 4), negatedWB, _mm_loadu_ps(b + 4));
        const __m128 e2 = MergeByDifference(wA, _mm_loadu_ps(a + 8), negatedWB, _mm_loadu_ps(b + 8));
        const __m128 e3 = MergeByDifference(wA, _mm_loadu_ps(a + 12), negatedWB, _mm_loadu_ps(b + 12));
        const __m128 s = MergeByDifference(wB, _mm_loadu_ps(momentB + p), negatedWA, _mm_loadu_ps(momentA + p));
        _mm_storeu_ps(a, e0);
        _mm_storeu_ps(a + 4, e1);
        _mm_storeu_ps(a + 8, e2);
        _mm_storeu_ps(a + 12, e3);
        _mm_storeu_ps(momentA + p, s);
        _mm_storeu_ps(b, zero);
        _mm_storeu_ps(b + 4, zero);
        _mm_storeu_ps(b + 8, zero);
        _mm_storeu_ps(b + 12, zero);
        _mm_storeu_ps(momentB + p, zero);

        // Score them from the registers: the very bits just stored in A.
        score = AddInElementOrder(score, ScoreFourElements<kSamplesNotNegative>(e0, e1, e2, e3, s, k));
    }
    return _mm_cvtss_f32(score);
}

}  // namespace

void MergeTile_sse2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB) {
    const __m128 wA = _mm_set1_ps(weightA);
    const __m128 wB = _mm_set1_ps(weightB);
    const __m128 negatedWA = _mm_set1_ps(-weightA);
    const __m128 negatedWB = _mm_set1_ps(-weightB);
    for (int p = 0; p < kKernelTileElements; p += 4) {
        // Each element loaded before it is stored: A and B may be the same memory.
        for (int e = 0; e < 4; ++e) {
            float* a = colorA + 4 * (p + e);
            _mm_storeu_ps(a, MergeByDifference(wA, _mm_loadu_ps(a), negatedWB, _mm_loadu_ps(colorB + 4 * (p + e))));
        }
        _mm_storeu_ps(momentA + p,
                      MergeByDifference(wB, _mm_loadu_ps(momentB + p), negatedWA, _mm_loadu_ps(momentA + p)));
    }
}

float EstimateTileError_sse2(const float* color, const float* moment, const TileErrorConstants& constants) {
    return constants.n >= 0.0f ? EstimateTileError<true>(color, moment, constants)
                               : EstimateTileError<false>(color, moment, constants);
}

float UniteTile_sse2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants) {
    return constants.n >= 0.0f ? UniteTile<true>(colorA, momentA, colorB, momentB, weightA, weightB, constants)
                               : UniteTile<false>(colorA, momentA, colorB, momentB, weightA, weightB, constants);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
