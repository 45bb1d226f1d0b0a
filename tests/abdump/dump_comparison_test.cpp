// When diff counts two float values as equal: the cases a plain a == b or
// |a - b| <= t gets wrong.
#include <gtest/gtest.h>

#include <limits>

#include "dump_comparison.h"

namespace orvane::abdump {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One pair of values with the tolerance applied to it and the expected answer. An empty tolerance
// in the table stands for exact comparison.
struct ValueCase {
    const char* name;
    float a;
    float b;
    Tolerance tolerance;
    bool equal;
};

void PrintTo(const ValueCase& row, std::ostream* out) { *out << row.name; }

class EqualWithinTolerance : public ::testing::TestWithParam<ValueCase> {};

// Asks in both orders, so a relative tolerance measured against just the first argument could show
// up as a mismatch.
TEST_P(EqualWithinTolerance, DecidesAsDocumented) {
    const ValueCase& row = GetParam();
    EXPECT_EQ(EqualWithin(row.a, row.b, row.tolerance), row.equal);
    EXPECT_EQ(EqualWithin(row.b, row.a, row.tolerance), row.equal);  // symmetric
}

// Two equal infinities subtract to NaN, which a plain difference test rejects, and NaN never
// equals itself; both pairs must still count as equal. Tolerances of 1e30 must not bridge a NaN or
// an infinity. Meeting one tolerance is enough: WithinRelative differs by 1 where about 10 is
// allowed, with the absolute one at 0. BeyondBoth differs by 100, past 1 and past about 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, EqualWithinTolerance,
    ::testing::Values(ValueCase{"SameValue", 0.5f, 0.5f, {}, true},
                      ValueCase{"ZerosOfBothSigns", 0.0f, -0.0f, {}, true}, ValueCase{"TwoNaNs", kNaN, kNaN, {}, true},
                      ValueCase{"NaNAndANumber", kNaN, 1.0f, {1e30, 1e30}, false},
                      ValueCase{"InfinitiesOfOneSign", kInfinity, kInfinity, {}, true},
                      ValueCase{"InfinityAndANumber", kInfinity, 1e30f, {1e30, 1e30}, false},
                      ValueCase{"InfinitiesOfBothSigns", kInfinity, -kInfinity, {1e30, 1e30}, false},
                      ValueCase{"OneStepApartWithoutTolerance", 1.0f, 1.0000001f, {}, false},
                      ValueCase{"WithinAbsolute", 1.0f, 1.001f, {0.01, 0.0}, true},
                      ValueCase{"WithinRelative", 1000.0f, 1001.0f, {0.0, 0.01}, true},
                      ValueCase{"BeyondBoth", 1000.0f, 1100.0f, {1.0, 0.01}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::abdump
