/*
 * Merges image block B into block A tile by tile, scores the noise left in A and then resets B.
 * UnionImages runs the three steps in that order, and they pass results to each other only through
 * the bytes of the blocks. MergeTiles leaves summed sample counts and weighted means in A, which
 * EvaluateTiles turns into a score and a finished mark per record and one progress value. Offsets
 * come from a Layout built from the width and height at the start of each block.
 */
#include "reference/reference_union.h"

#include <cmath>
#include <cstring>

namespace orvane::reference {
namespace {

// Copying the bytes avoids any alignment or aliasing demand on the block. The offset is not
// checked here, so the caller must keep it in range.
template <typename T>
T Load(std::span<const std::byte> block, std::int64_t offset) {
    T value;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

template <typename T>
void Store(std::span<std::byte> block, std::int64_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// Byte offsets into a block: a 16-byte header, 16 bytes of colour per element, 4 bytes of moment
// per element, then 16-byte records. A 16 by 16 image has 32 * 32 = 1024 elements and one tile, so
// its records start at 16 + 1024 * 20 = 20496.
struct Layout {
    std::int32_t width, height, tiles;
    std::int64_t elements;

    explicit Layout(std::span<const std::byte> block)
        : width(Load<std::int32_t>(block, 0)), height(Load<std::int32_t>(block, 4)),
          tiles(static_cast<std::int32_t>(std::int64_t{width} * height / 256)),
          elements((std::int64_t{width} + 16) * (height + 16)) {}

    std::int64_t Color(std::int64_t element, int component) const { return 16 + element * 16 + component * 4; }
    std::int64_t Moment(std::int64_t element) const { return 16 + elements * 16 + element * 4; }
    std::int64_t Record(std::int64_t record) const { return 16 + elements * 20 + record * 16; }
};

// A NaN loses to a number, which TileScore relies on; only two NaNs give NaN.
float Max(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// x + y, where both terms are NaN giving x: the first operand's NaN, as x86
// returns it. Spelt out, so that no compiler can swap the terms and with them
// the payload that survives.
float Sum(float x, float y) {
    if (std::isnan(x)) return x;
    return x + y;
}

// Adds as unsigned so that overflow wraps instead of being undefined.
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

float TileScore(std::span<const std::byte> block, const Layout& layout, std::int64_t first, std::int32_t samples,
                float threshold) {
    const float n = static_cast<float>(samples);
    const float rT = 1.0f / threshold;
    const float rN = 1.0f / n;
    // The floor of 1 keeps a single sample from dividing by zero.
    const float rD = 1.0f / Max(n - 1.0f, 1.0f);
    float score = 0.0f;
    for (std::int64_t p = first; p < first + 256; ++p) {
        const float c0 = Load<float>(block, layout.Color(p, 0));
        const float c1 = Load<float>(block, layout.Color(p, 1));
        const float c2 = Load<float>(block, layout.Color(p, 2));
        const float m = Max(c0, Max(c1, c2));
        const float s = Load<float>(block, layout.Moment(p));
        // Sample variance from the mean m and the mean square s. With n = 4, m = 1, s = 1.75 it is
        // (7 - 4) / 3 = 1, so sigma is 0.5; a threshold of 0.25 then adds 0.5 * 4 = 2 to the
        // score.
        float v = rD * (n * s - (m * n) * (m * n) * rN);
        // Rounding can push the variance below zero, which would make the root NaN.
        v = Max(v, 0.0f);
        const float sigma = std::sqrt(v * rN);
        const float r = sigma / Max(m, 1e-4f);
        // With zero samples r is NaN, the comparison fails and the element adds nothing.
        if (r >= threshold) score = score + r * rT;
    }
    return score;
}

}  // namespace

void Clear(std::span<std::byte> block) {
    const Layout layout(block);
    // Covers width * height elements only; the extra ones counted in Layout keep their contents.
    for (std::int64_t p = 0; p < std::int64_t{layout.width} * layout.height; ++p) {
        for (int k = 0; k < 4; ++k) Store(block, layout.Color(p, k), 0.0f);
        Store(block, layout.Moment(p), 0.0f);
    }
    for (std::int32_t j = 0; j < layout.tiles; ++j) {
        Store<std::int32_t>(block, layout.Record(j) + 0, 0);
        Store<std::int32_t>(block, layout.Record(j) + 4, 0);
        Store<std::int32_t>(block, layout.Record(j) + 8, 0);
        Store<float>(block, layout.Record(j) + 12, 100.0f);
    }
    Store<std::int32_t>(block, 8, 1);
    Store<float>(block, 12, 0.0f);
}

void MergeTiles(std::span<std::byte> blockA, std::span<const std::byte> blockB) {
    const Layout a(blockA);
    const Layout b(blockB);
    for (std::int32_t i = 0; i < a.tiles && i < b.tiles; ++i) {
        // B's record i may name any tile t; the result goes to A's record t, not i.
        const std::int32_t t = Load<std::int32_t>(blockB, b.Record(i));
        if (t < 0 || t >= a.tiles || t >= b.tiles) continue;
        const std::int32_t finishedB = Load<std::int32_t>(blockB, b.Record(i) + 4);
        const std::int32_t samplesB = Load<std::int32_t>(blockB, b.Record(i) + 8);
        const std::int32_t finishedA = Load<std::int32_t>(blockA, a.Record(t) + 4);
        const std::int32_t samplesA = Load<std::int32_t>(blockA, a.Record(t) + 8);
        const std::int32_t n = Add(samplesA, samplesB);
        if (n != 0) {
            // Weights by sample share: 3 samples of 2.0 and 1 of 6.0 give 0.75 * 2 + 0.25 * 6 = 3.
            const float wA = static_cast<float>(samplesA) / static_cast<float>(n);
            const float wB = static_cast<float>(samplesB) / static_cast<float>(n);
            for (std::int64_t p = std::int64_t{t} * 256; p < std::int64_t{t} * 256 + 256; ++p) {
                for (int k = 0; k < 4; ++k) {
                    const float ca = Load<float>(blockA, a.Color(p, k));
                    const float cb = Load<float>(blockB, b.Color(p, k));
                    Store(blockA, a.Color(p, k), Sum(wA * ca, wB * cb));
                }
                const float sa = Load<float>(blockA, a.Moment(p));
                const float sb = Load<float>(blockB, b.Moment(p));
                // B's term comes first here, unlike for colour, which decides the NaN kept when
                // both are NaN.
                Store(blockA, a.Moment(p), Sum(wB * sb, wA * sa));
            }
        }
        Store<std::int32_t>(blockA, a.Record(t) + 0, t);
        // A finished mark of -1 has all bits set, so it survives the OR from either side.
        Store<std::int32_t>(blockA, a.Record(t) + 4, finishedB | finishedA);
        Store<std::int32_t>(blockA, a.Record(t) + 8, n);
    }
}

float EvaluateTiles(std::span<std::byte> blockA, float threshold, std::int32_t minSamples, std::int32_t maxSamples) {
    const Layout a(blockA);
    const float denominator = static_cast<float>(a.tiles) * static_cast<float>(maxSamples);
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < a.tiles; ++i) {
        const std::int32_t index = Load<std::int32_t>(blockA, a.Record(i));
        const std::int32_t samples = Load<std::int32_t>(blockA, a.Record(i) + 8);
        const bool marked = Load<std::int32_t>(blockA, a.Record(i) + 4) == -1;
        // Stays NaN for an index out of range, so such a record can finish only by sample count or
        // an earlier mark.
        float score = NAN;
        if (index >= 0 && index < a.tiles) {
            score = TileScore(blockA, a, std::int64_t{index} * 256, samples, threshold);
            Store(blockA, a.Record(i) + 12, score);
        }
        const bool finished = (score <= 8.0f && samples >= minSamples) || samples >= maxSamples || marked;
        if (finished) Store<std::int32_t>(blockA, a.Record(i) + 4, -1);
        // A finished tile counts as full: with 4 tiles and a maximum of 100, one finished and
        // three at 20 samples give 160 / 400 = 0.4.
        total = Add(total, finished ? maxSamples : samples);
    }
    const float progress = static_cast<float>(total) / denominator;
    Store(blockA, 12, progress);
    return progress;
}

float UnionImages(std::span<std::byte> blockA, std::span<std::byte> blockB, float threshold,
                  std::int32_t minSamples, std::int32_t maxSamples) {
    MergeTiles(blockA, blockB);
    const float progress = EvaluateTiles(blockA, threshold, minSamples, maxSamples);
    // Must follow the merge, which reads B. Zeroed sample counts keep a repeated union from
    // weighing the same samples twice.
    Clear(blockB);
    return progress;
}

}  // namespace orvane::reference
