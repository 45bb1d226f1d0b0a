// The component rule, and the export gamma's table against the power
// function it stands for: every special value, and a sweep over all bit
// patterns. Every float from +0 to 1 is checked by
// gamma_table_exhaustive_test.cpp, once per test run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "files/gamma_table.h"

namespace orvane::files {
namespace {

TEST(ComponentToByte, RaisesToOneOverGammaClampsAndTruncates) {
    struct Case {
        const char* behaviour;
        float component;
        std::uint8_t expected;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"OneIsFullBrightness", 1.0f, 255},
        {"AboveOneIsClamped", 2.0f, 255},
        {"ZeroIsBlack", 0.0f, 0},
        {"NegativeZeroIsBlack", -0.0f, 0},
        {"HalfTruncates186Point08", 0.5f, 186},
        {"MidGreyTruncates126Point53", 0.214f, 126},
        {"DarkTruncates3Point88", 1e-4f, 3},
        {"SmallestDenormalIsBlack", std::numeric_limits<float>::denorm_min(), 0},
        {"NegativeIsFullBrightness", -1.0f, 255},
        {"NaNIsFullBrightness", std::numeric_limits<float>::quiet_NaN(), 255},
        {"PositiveInfinityIsFullBrightness", kInf, 255},
        {"NegativeInfinityIsFullBrightness", -kInf, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentToByte(c.component, 1.0f / kExportGamma), c.expected) << c.behaviour;
}

std::uint8_t PowerByte(float component) { return ComponentToByte(component, 1.0f / kExportGamma); }

TEST(ExportGammaTable, GivesThePowersByteForSpecialValues) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float values[] = {
        -0.0f, 0.0f, 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 2.0f, 1e30f,
        std::numeric_limits<float>::max(), kInfinity, -kInfinity, -1.0f, -0.5f, -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(),
        std::bit_cast<float>(0x7fc00000u), std::bit_cast<float>(0xffc00000u),  // quiet NaNs
        std::bit_cast<float>(0x7f800001u), std::bit_cast<float>(0xff812345u),  // signalling NaNs
        std::bit_cast<float>(0x7fffffffu),
    };
    for (const float value : values)
        EXPECT_EQ(int{ExportGammaTable::Get().Byte(value)}, int{PowerByte(value)}) << value;
}

TEST(ExportGammaTable, GivesThePowersByteAcrossAllBitPatterns) {
    // Negative numbers, NaNs, values above 1 and the range below, sampled.
    const ExportGammaTable& table = ExportGammaTable::Get();
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65537) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        ASSERT_EQ(int{table.Byte(value)}, int{PowerByte(value)}) << "bits " << std::hex << bits;
    }
}

}  // namespace
}  // namespace orvane::files
