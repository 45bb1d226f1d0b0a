// The fastest a union could possibly be on this machine: moving the bytes it
// has to move, with the same mix of reads and writes, and no arithmetic.
#pragma once

#include "image/image_z.h"

namespace orvane::bench {

// Reads A's and B's colours and second moments of every pixel and writes A's
// (a word-wise OR, so nothing but memory traffic), then sets B's to zero with
// memset: 20 bytes of A read and written and 20 of B read and written per
// pixel, 80 in all, as the union's merge, evaluation and clear must.
void StreamLikeTheUnion(image::ImageZ& imageA, image::ImageZ& imageB);

// The bytes that moves per pixel.
inline constexpr int kUnionBytesPerPixel = 80;

}  // namespace orvane::bench
