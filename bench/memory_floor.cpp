/*
 * Streams the pixel arrays of two images through memory with a bitwise OR and a memset, using SSE2
 * where the build has it and 64-bit words otherwise.
 */
#include "memory_floor.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::bench {
namespace {

// a[i] |= b[i] over `bytes` bytes (a multiple of 16), in 16-byte steps.
void OrInto(std::byte* a, const std::byte* b, std::size_t bytes) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_or_si128(x, y));
    }
#else
    for (std::size_t i = 0; i < bytes; i += 8) {
        std::uint64_t x, y;
        // memcpy lets the words lie at any alignment.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x |= y;
        std::memcpy(a + i, &x, 8);
    }
#endif
}

}  // namespace

void StreamLikeTheUnion(image::ImageZ& imageA, image::ImageZ& imageB) {
    const auto pixels = static_cast<std::size_t>(imageA.PixelCount());
    OrInto(reinterpret_cast<std::byte*>(imageA.color), reinterpret_cast<const std::byte*>(imageB.color),
           pixels * sizeof(image::ColorElement));
    // At four bytes a pixel, the pixel count must be a multiple of 4 for the 16-byte steps to stop
    // exactly at the array's end.
    OrInto(reinterpret_cast<std::byte*>(imageA.secondMoment), reinterpret_cast<const std::byte*>(imageB.secondMoment),
           pixels * sizeof(float));
    // B may be zeroed only now, since both ORs read it.
    std::memset(imageB.color, 0, pixels * sizeof(image::ColorElement));
    std::memset(imageB.secondMoment, 0, pixels * sizeof(float));
}

}  // namespace orvane::bench
