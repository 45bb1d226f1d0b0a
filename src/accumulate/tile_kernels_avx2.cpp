// AVX2 versions of the tile kernels, eight elements at a time. Only this file
// is compiled with AVX2 enabled, and it runs only once the processor has been
// seen to support it (kernel_selection.cpp); it is empty on other
// architectures. It includes nothing but the kernel declarations and the
// intrinsics, and everything it defines beyond the kernels has internal
// linkage, so no shared inline code is ever compiled with AVX2.
//
// They keep the rules of tile_kernels.h, lane for lane with the arguments
// the SSE2 file gives at each step that differs from the scalar loop.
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

// AddFirstNaNFirst(wA * a, wB * b) as wA * a - (-wB) * b: the same bits,
// and a subtraction, unlike an addition, keeps its operands in their order
// whatever the compiler does (the SSE2 file has the argument).
inline __m256 MergeByDifference(__m256 weightA, __m256 a, __m256 negatedWeightB, __m256 b) {
    return _mm256_sub_ps(_mm256_mul_ps(weightA, a), _mm256_mul_ps(negatedWeightB, b));
}

// The per-tile constants, one per lane.
struct ScoreConstants {
    __m256 n, inverseN, inverseD, threshold, inverseThreshold, errorFloor, negativeInfinity;

    explicit ScoreConstants(const TileErrorConstants& c)
        : n(_mm256_set1_ps(c.n)), inverseN(_mm256_set1_ps(c.inverseN)), inverseD(_mm256_set1_ps(c.inverseD)),
          threshold(_mm256_set1_ps(c.threshold)), inverseThreshold(_mm256_set1_ps(c.inverseThreshold)),
          errorFloor(_mm256_set1_ps(kErrorFloor)),
          negativeInfinity(_mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0xff800000u)))) {}
};

// The largest of the first three colour components, as far as the score can
// tell: for a tile whose n is not negative, -infinity where all three are
// NaN, which scores as a NaN does (the SSE2 file has the argument); MaxNum
// for the others.
template <bool kSamplesNotNegative>
inline __m256 LargestComponent(__m256 c0, __m256 c1, __m256 c2, const ScoreConstants& k) {
    if constexpr (kSamplesNotNegative) {
        return _mm256_max_ps(c2, _mm256_max_ps(c0, _mm256_max_ps(c1, k.negativeInfinity)));
    } else {
        return MaxNum(c0, MaxNum(c1, c2));
    }
}

// What the eight elements given as the vectors of elements 0 1, 2 3, 4 5 and
// 6 7, with the vector of their second moments in element order, add to the
// score: r * (1 / T) where r >= T, +0 elsewhere, in lanes 0 2 4 6 | 1 3 5 7.
template <bool kSamplesNotNegative>
inline __m256 ScoreEightElements(__m256 e01, __m256 e23, __m256 e45, __m256 e67, __m256 moments,
                                 const ScoreConstants& k) {
    // Transposed, the elements come out in lanes 0 2 4 6 | 1 3 5 7: the 4 x 4
    // transposition stays within each 128-bit half. The second moments are
    // put in that order too; AddInElementOrder restores the element order.
    const __m256 t0 = _mm256_unpacklo_ps(e01, e23);  // e0.0 e2.0 e0.1 e2.1 | e1.0 e3.0 e1.1 e3.1
    const __m256 t1 = _mm256_unpacklo_ps(e45, e67);  // e4.0 e6.0 e4.1 e6.1 | e5.0 e7.0 e5.1 e7.1
    const __m256 t2 = _mm256_unpackhi_ps(e01, e23);  // e0.2 e2.2 e0.3 e2.3 | e1.2 e3.2 e1.3 e3.3
    const __m256 t3 = _mm256_unpackhi_ps(e45, e67);  // e4.2 e6.2 e4.3 e6.3 | e5.2 e7.2 e5.3 e7.3
    const __m256 c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s = _mm256_permutevar8x32_ps(moments, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));

    const __m256 m = LargestComponent<kSamplesNotNegative>(c0, c1, c2, k);
    const __m256 mn = _mm256_mul_ps(m, k.n);
    const __m256 spread = _mm256_mul_ps(_mm256_mul_ps(mn, mn), k.inverseN);
    // _mm256_max_ps(v, +0) for MaxNum(v, 0): +0 instead of -0 where v is -0,
    // which changes only the sign of a zero contribution (see the SSE2 file).
    const __m256 variance = _mm256_max_ps(_mm256_mul_ps(k.inverseD, _mm256_sub_ps(_mm256_mul_ps(k.n, s), spread)),
                                          _mm256_setzero_ps());
    const __m256 standardError = _mm256_sqrt_ps(_mm256_mul_ps(variance, k.inverseN));
    // MaxNum(m, kErrorFloor): _mm256_max_ps(m, c) returns c where m is NaN, and
    // where m == c the two are the same bits.
    const __m256 relativeError = _mm256_div_ps(standardError, _mm256_max_ps(m, k.errorFloor));

    // Ordered comparison: a relative error that is not a number is not >= T.
    return _mm256_and_ps(_mm256_cmp_ps(relativeError, k.threshold, _CMP_GE_OQ),
                         _mm256_mul_ps(relativeError, k.inverseThreshold));
}

// The score plus the eight contributions in lanes 0 2 4 6 | 1 3 5 7, one
// binary32 addition at a time, in element order. Adding +0 for an element
// below the threshold leaves the score's bits as they are (the SSE2 file
// has the argument). Added as they come, the chain of additions runs beside
// the next elements' loads and arithmetic; packed and added once the tile
// is done, it would leave the memory idle at the end of every tile.
inline __m128 AddFourInLaneOrder(__m128 score, __m128 four) {
    score = _mm_add_ss(score, four);
    score = _mm_add_ss(score, _mm_shuffle_ps(four, four, 1));
    score = _mm_add_ss(score, _mm_movehl_ps(four, four));
    return _mm_add_ss(score, _mm_shuffle_ps(four, four, 3));
}

inline __m128 AddInElementOrder(__m128 score, __m256 contributions) {
    const __m128 evenElements = _mm256_castps256_ps128(contributions);  // 0 2 4 6
    const __m128 oddElements = _mm256_extractf128_ps(contributions, 1);  // 1 3 5 7
    score = AddFourInLaneOrder(score, _mm_unpacklo_ps(evenElements, oddElements));  // 0 1 2 3
    return AddFourInLaneOrder(score, _mm_unpackhi_ps(evenElements, oddElements));   // 4 5 6 7
}

template <bool kSamplesNotNegative>
float EstimateTileError(const float* color, const float* moment, const TileErrorConstants& constants) {
    const ScoreConstants k(constants);
    __m128 score = _mm_setzero_ps();
    for (int p = 0; p < kKernelTileElements; p += 8) {
        const float* e = color + 4 * p;
        score = AddInElementOrder(score, ScoreEightElements<kSamplesNotNegative>(
                                             _mm256_loadu_ps(e), _mm256_loadu_ps(e + 8), _mm256_loadu_ps(e + 16),
                                             _mm256_loadu_ps(e + 24), _mm256_loadu_ps(moment + p), k));
    }
    return _mm_cvtss_f32(score);
}

template <bool kSamplesNotNegative>
float UniteTile(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                const TileErrorConstants& constants) {
    const __m256 wA = _mm256_set1_ps(weightA);
    const __m256 wB = _mm256_set1_ps(weightB);
    const __m256 negatedWA = _mm256_set1_ps(-weightA);
    const __m256 negatedWB = _mm256_set1_ps(-weightB);
    const __m256 zero = _mm256_setzero_ps();
    const ScoreConstants k(constants);
    __m128 score = _mm_setzero_ps();
    for (int p = 0; p < kKernelTileElements; p += 8) {
        // Merge eight elements, as MergeTile_avx2 does, and empty B's.
        __m256 merged[4];
        for (int pair = 0; pair < 4; ++pair) {
            float* a = colorA + 4 * p + 8 * pair;
            float* b = colorB + 4 * p + 8 * pair;
            merged[pair] = MergeByDifference(wA, _mm256_loadu_ps(a), negatedWB, _mm256_loadu_ps(b));
            _mm256_storeu_ps(a, merged[pair]);
            _mm256_storeu_ps(b, zero);
        }
        const __m256 moments =
            MergeByDifference(wB, _mm256_loadu_ps(momentB + p), negatedWA, _mm256_loadu_ps(momentA + p));
        _mm256_storeu_ps(momentA + p, moments);
        _mm256_storeu_ps(momentB + p, zero);

        // Score them from the registers: the very bits just stored in A.
        score = AddInElementOrder(score, ScoreEightElements<kSamplesNotNegative>(merged[0], merged[1], merged[2],
                                                                                 merged[3], moments, k));
    }
    return _mm_cvtss_f32(score);
}

}  // namespace

void MergeTile_avx2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB) {
    const __m256 wA = _mm256_set1_ps(weightA);
    const __m256 wB = _mm256_set1_ps(weightB);
    const __m256 negatedWA = _mm256_set1_ps(-weightA);
    const __m256 negatedWB = _mm256_set1_ps(-weightB);
    for (int p = 0; p < kKernelTileElements; p += 8) {
        // Each element loaded before it is stored: A and B may be the same memory.
        for (int e = 0; e < 8; e += 2) {
            float* a = colorA + 4 * (p + e);
            _mm256_storeu_ps(a, MergeByDifference(wA, _mm256_loadu_ps(a), negatedWB,
                                                  _mm256_loadu_ps(colorB + 4 * (p + e))));
        }
        _mm256_storeu_ps(momentA + p, MergeByDifference(wB, _mm256_loadu_ps(momentB + p), negatedWA,
                                                        _mm256_loadu_ps(momentA + p)));
    }
}

float EstimateTileError_avx2(const float* color, const float* moment, const TileErrorConstants& constants) {
    return constants.n >= 0.0f ? EstimateTileError<true>(color, moment, constants)
                               : EstimateTileError<false>(color, moment, constants);
}

float UniteTile_avx2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants) {
    return constants.n >= 0.0f ? UniteTile<true>(colorA, momentA, colorB, momentB, weightA, weightB, constants)
                               : UniteTile<false>(colorA, momentA, colorB, momentB, weightA, weightB, constants);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
