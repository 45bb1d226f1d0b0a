// The few operations whose exact behaviour the results depend on.
#pragma once

#include <cstdint>

namespace orvane::accumulate {

// IEEE 754 maxNum: where one operand is not a number the result is the other.
// Between equal operands (+0 and -0 among them) the first is returned, so the
// sign of a zero result is fixed and every faster path can reproduce it.
constexpr float MaxNum(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? b : a;
}

// x + y for a first term x that is a product (so a NaN x is quiet): where
// both terms are NaN the result is x, as x86 returns the first operand's NaN.
// The rule is spelt out because compilers treat addition as commutative and
// may swap the operands, which would change the payload that survives from
// one build, compiler or code path to another.
constexpr float AddFirstNaNFirst(float x, float y) { return x != x ? x : x + y; }

// int32 addition as the shared format defines it, two's-complement wrap
// included: sample counts come from another process or a file, and a hostile
// sum must stay defined instead of overflowing.
constexpr std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace orvane::accumulate
