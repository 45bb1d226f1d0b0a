// The inner loops of the union, one tile at a time, in interchangeable
// versions: merging B's tile into A's, scoring a tile, and both at once.
//
// The `_scalar` versions are the plain loops and are always installed first;
// on x86-64 the `_sse2` and `_avx2` versions replace them when the processor
// has the instructions (kernel_selection.h). Every version gives the same
// bits as the scalar one on every input, NaN payloads and signed zeros
// included: the float32 order of operations is part of the contract.
//
// What keeps the SIMD versions exact, bit for bit against the scalar ones
// (each SIMD file argues, at the step concerned, how it keeps these rules):
// - Packed add, multiply, subtract, divide and square root round each lane
//   exactly as their scalar forms do (correctly rounded binary32, same
//   MXCSR). No reciprocal or square-root approximation is used, and nothing
//   is fused: no file is built with FMA, and -ffp-contract=off holds for all.
// - Each lane sees the operations of the scalar loop in the same order, or
//   ones that give the same bits: the merge's subtraction for the scalar
//   addition with the first NaN kept, the largest component, the clamped
//   variance. The SSE2 file holds the arguments; AVX2 uses them lane for lane.
// - The packed maximum is not MaxNum (exact_arithmetic.h) and is never used
//   as if it were: where NaNs or zeros can reach it, the file says why the
//   result is the same or replaces the lanes that differ.
// - The score is the scalar sum: one binary32 addition per element, in
//   ascending element order, of the element's contribution when it is at or
//   above the threshold and of +0 when it is not.
// - Constants are the scalar ones: the per-tile TileErrorConstants as given,
//   and kErrorFloor below, broadcast to every lane.
// - UniteTile empties B's tile as image::ClearTilePixels does, every float
//   +0; the scalar version calls it, and the others are held to the scalar.
//
// The interface is raw floats on purpose. The SIMD files are compiled with
// instruction-set flags of their own, and must not instantiate any inline
// function or template that other files share: the linker could keep their
// copy, with instructions the processor may lack, for everyone. They include
// this header and the intrinsics only, which is why the few values they share
// with the rest of the library are plain constants here.
#pragma once

#include <cstdint>

namespace orvane::accumulate {

// Elements of one tile; each colour element is four consecutive floats.
inline constexpr int kKernelTileElements = 256;

// The least colour a relative error is taken of: keeps the relative error
// of black pixels finite.
inline constexpr float kErrorFloor = 1e-4f;

// The binary32 values a tile's score starts from, computed once per tile by
// TileErrorConstantsFor (tile_eval.h), so every kernel starts from the same bits.
struct TileErrorConstants {
    float n;                 // samples, converted to float
    float inverseN;          // 1 / n
    float inverseD;          // 1 / max(n - 1, 1)
    float threshold;         // T
    float inverseThreshold;  // 1 / T
};

// colorA[p][k] = wA * colorA[p][k] + wB * colorB[p][k] for the four
// components k, and momentA[p] = wB * momentB[p] + wA * momentA[p], for the
// 256 elements p of one tile. A and B may be the same memory.
using MergeTileKernel = void (*)(float* colorA, float* momentA, const float* colorB, const float* momentB,
                                 float weightA, float weightB);

// The score of one tile: the sum, from 0 and in ascending element order, of
// r * (1 / T) over the elements whose relative standard error r is >= T.
using EstimateTileErrorKernel = float (*)(const float* color, const float* moment,
                                          const TileErrorConstants& constants);

// MergeTile, then EstimateTileError of the merged tile A, then B's tile
// emptied (every colour and second moment +0); returns the score. A and B must
// not overlap. One pass over the tile instead of three, so a vector version
// scores each element from the registers it has just merged and stored.
using UniteTileKernel = float (*)(float* colorA, float* momentA, float* colorB, float* momentB, float weightA,
                                  float weightB, const TileErrorConstants& constants);

struct TileKernels {
    MergeTileKernel mergeTile;
    EstimateTileErrorKernel estimateTileError;
    UniteTileKernel uniteTile;
};

void MergeTile_scalar(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                      float weightB);
float EstimateTileError_scalar(const float* color, const float* moment, const TileErrorConstants& constants);
float UniteTile_scalar(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                       const TileErrorConstants& constants);

// x86-64 only; SSE2 is part of the x86-64 baseline, AVX2 is chosen at run time.
void MergeTile_sse2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB);
float EstimateTileError_sse2(const float* color, const float* moment, const TileErrorConstants& constants);
float UniteTile_sse2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants);
void MergeTile_avx2(float* colorA, float* momentA, const float* colorB, const float* momentB, float weightA,
                    float weightB);
float EstimateTileError_avx2(const float* color, const float* moment, const TileErrorConstants& constants);
float UniteTile_avx2(float* colorA, float* momentA, float* colorB, float* momentB, float weightA, float weightB,
                     const TileErrorConstants& constants);

}  // namespace orvane::accumulate
