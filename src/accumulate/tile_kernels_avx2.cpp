// AVX2 versions of the tile kernels, eight elements at a time. Only this file
// is compiled with AVX2 enabled, and it runs only once the processor has been
// seen to support it (kernel_selection.cpp); it is empty on other
// architectures. It includes nothing but the kernel declarations and the
// intrinsics, and everything it defines beyond the kernels has internal
// linkage, so no shared inline code is ever compiled with AVX2.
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
// - The score is the scalar sum: the contributions of the elements at or
//   above the threshold are computed side by side, packed in ascending
//   element order, then added one at a time from 0 (SumSelectedInOrder).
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

// x + y with the payload rule of the scalar code: where x is NaN the result
// is x (already quiet: it is always a product here); elsewhere the sum has at
// most one NaN operand, or makes a new one, and the order does not matter.
inline __m256 AddFirstNaNFirst(__m256 x, __m256 y) {
    return _mm256_blendv_ps(_mm256_add_ps(x, y), x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

// For every mask of selected lanes (bit l for lane l, lanes holding the
// elements 0 2 4 6 1 3 5 7, see ScoreEightElements): the selected lanes in
// ascending element order, and how many. Constant-initialised: nothing in
// this file may run before the processor has been checked.
struct PackingTable {
    std::uint8_t lanes[256][8];
    std::uint8_t count[256];
};

constexpr PackingTable MakePackingTable() {
    PackingTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int count = 0;
        for (int element = 0; element < 8; ++element) {
            const int lane = element % 2 == 0 ? element / 2 : 4 + element / 2;
            if ((mask >> lane) & 1) table.lanes[mask][count++] = static_cast<std::uint8_t>(lane);
        }
        table.count[mask] = static_cast<std::uint8_t>(count);
    }
    return table;
}

constexpr PackingTable kPacking = MakePackingTable();

// The per-tile constants, one per lane.
struct ScoreConstants {
    __m256 n, inverseN, inverseD, threshold, inverseThreshold, errorFloor;

    explicit ScoreConstants(const TileErrorConstants& c)
        : n(_mm256_set1_ps(c.n)), inverseN(_mm256_set1_ps(c.inverseN)), inverseD(_mm256_set1_ps(c.inverseD)),
          threshold(_mm256_set1_ps(c.threshold)), inverseThreshold(_mm256_set1_ps(c.inverseThreshold)),
          errorFloor(_mm256_set1_ps(1e-4f)) {}
};

// Every element's contribution r * (1 / T), in the lane order of
// ScoreEightElements, and for each group of eight elements which lanes have
// r >= T. They are packed and added only once the whole tile is scored:
// packing a group as soon as it is scored puts a load whose address waits for
// all of its arithmetic into the loop, which then runs at half the speed.
// Only 16-byte alignment is asked of the stack: it is all that 64-bit
// Windows with GCC can give.
struct TileContributions {
    alignas(16) float values[kKernelTileElements];
    std::uint8_t selected[kKernelTileElements / 8];
};

// Scores the eight elements given as the vectors of elements 0 1, 2 3, 4 5
// and 6 7 and the vector of their second moments in element order, into
// group `group` of `contributions`.
inline void ScoreEightElements(__m256 e01, __m256 e23, __m256 e45, __m256 e67, __m256 moments,
                               const ScoreConstants& k, TileContributions& contributions, int group) {
    // Transposed, the elements come out in lanes 0 2 4 6 | 1 3 5 7: the 4 x 4
    // transposition stays within each 128-bit half. The second moments are
    // put in that order too; packing restores the element order.
    const __m256 t0 = _mm256_unpacklo_ps(e01, e23);  // e0.0 e2.0 e0.1 e2.1 | e1.0 e3.0 e1.1 e3.1
    const __m256 t1 = _mm256_unpacklo_ps(e45, e67);  // e4.0 e6.0 e4.1 e6.1 | e5.0 e7.0 e5.1 e7.1
    const __m256 t2 = _mm256_unpackhi_ps(e01, e23);  // e0.2 e2.2 e0.3 e2.3 | e1.2 e3.2 e1.3 e3.3
    const __m256 t3 = _mm256_unpackhi_ps(e45, e67);  // e4.2 e6.2 e4.3 e6.3 | e5.2 e7.2 e5.3 e7.3
    const __m256 c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s = _mm256_permutevar8x32_ps(moments, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));

    const __m256 m = MaxNum(c0, MaxNum(c1, c2));
    const __m256 mn = _mm256_mul_ps(m, k.n);
    const __m256 spread = _mm256_mul_ps(_mm256_mul_ps(mn, mn), k.inverseN);
    const __m256 variance = MaxNumWithZero(_mm256_mul_ps(k.inverseD, _mm256_sub_ps(_mm256_mul_ps(k.n, s), spread)));
    const __m256 standardError = _mm256_sqrt_ps(_mm256_mul_ps(variance, k.inverseN));
    const __m256 relativeError = _mm256_div_ps(standardError, MaxNumWithPositive(m, k.errorFloor));

    // Ordered comparison: a relative error that is not a number is not >= T.
    const int selected = _mm256_movemask_ps(_mm256_cmp_ps(relativeError, k.threshold, _CMP_GE_OQ));
    _mm256_storeu_ps(contributions.values + 8 * group, _mm256_mul_ps(relativeError, k.inverseThreshold));
    contributions.selected[group] = static_cast<std::uint8_t>(selected);
}

// The score: the selected contributions added one at a time from 0, in
// ascending element order, as the scalar loop adds them. They are packed
// first, so that the chain of additions runs without a branch.
inline float SumSelectedInOrder(const TileContributions& contributions) {
    alignas(16) float packed[kKernelTileElements + 8];  // room for a whole vector at the end
    int count = 0;
    for (int group = 0; group < kKernelTileElements / 8; ++group) {
        const int selected = contributions.selected[group];
        const __m256i order =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.lanes[selected])));
        _mm256_storeu_ps(packed + count,
                         _mm256_permutevar8x32_ps(_mm256_loadu_ps(contributions.values + 8 * group), order));
        count += kPacking.count[selected];
    }
    float score = 0.0f;
    for (int i = 0; i < count; ++i) score += packed[i];
    return score;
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
    const ScoreConstants k(constants);
    TileContributions contributions;
    for (int p = 0; p < kKernelTileElements; p += 8) {
        const float* e = color + 4 * p;
        ScoreEightElements(_mm256_loadu_ps(e), _mm256_loadu_ps(e + 8), _mm256_loadu_ps(e + 16),
                           _mm256_loadu_ps(e + 24), _mm256_loadu_ps(moment + p), k, contributions, p / 8);
    }
    return SumSelectedInOrder(contributions);
}

float UniteTile_avx2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants) {
    const __m256 wA = _mm256_set1_ps(weightA);
    const __m256 wB = _mm256_set1_ps(weightB);
    const __m256 zero = _mm256_setzero_ps();
    const ScoreConstants k(constants);
    TileContributions contributions;
    for (int p = 0; p < kKernelTileElements; p += 8) {
        // Merge eight elements, as MergeTile_avx2 does, and empty B's.
        __m256 merged[4];
        for (int pair = 0; pair < 4; ++pair) {
            float* a = colorA + 4 * p + 8 * pair;
            float* b = colorB + 4 * p + 8 * pair;
            merged[pair] = AddFirstNaNFirst(_mm256_mul_ps(wA, _mm256_loadu_ps(a)), _mm256_mul_ps(wB, _mm256_loadu_ps(b)));
            _mm256_storeu_ps(a, merged[pair]);
            _mm256_storeu_ps(b, zero);
        }
        const __m256 moments = AddFirstNaNFirst(_mm256_mul_ps(wB, _mm256_loadu_ps(momentB + p)),
                                                _mm256_mul_ps(wA, _mm256_loadu_ps(momentA + p)));
        _mm256_storeu_ps(momentA + p, moments);
        _mm256_storeu_ps(momentB + p, zero);

        // Score them from the registers: the very bits just stored in A.
        ScoreEightElements(merged[0], merged[1], merged[2], merged[3], moments, k, contributions, p / 8);
    }
    return SumSelectedInOrder(contributions);
}

}  // namespace orvane::accumulate

#endif  // ORVANE_X86_KERNELS
