// The component rule, and the export gamma's table against the power
// function it stands for: every float from +0 to 1, every special value, and
// a sweep over all bit patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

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

// The first pattern in [first, last] (inclusive) where the table and the
// power disagree, or nothing.
struct Disagreement {
    bool found = false;
    std::uint32_t bits = 0;
};

Disagreement FirstDisagreement(std::uint32_t first, std::uint32_t last) {
    const ExportGammaTable& table = ExportGammaTable::Get();
    for (std::uint64_t bits = first; bits <= last; ++bits) {
        const float component = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (table.Byte(component) != PowerByte(component)) return {true, static_cast<std::uint32_t>(bits)};
    }
    return {};
}

TEST(ExportGammaTable, GivesThePowersByteForEveryFloatFromZeroToOne) {
    // Else every byte would come from the power itself and this would prove nothing.
    ASSERT_TRUE(ExportGammaTable::Get().UsesLookups());
    // 1,065,353,217 patterns, split over the processor's threads.
    constexpr std::uint32_t kOne = 0x3F800000u;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Disagreement> found(threads);
    std::vector<std::thread> workers;
    const std::uint32_t share = kOne / threads + 1;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint32_t first = std::min<std::uint64_t>(std::uint64_t{share} * t, kOne);
        const std::uint32_t last = std::min<std::uint64_t>(std::uint64_t{share} * (t + 1) - 1, kOne);
        workers.emplace_back([&found, t, first, last] { found[t] = FirstDisagreement(first, last); });
    }
    for (std::thread& worker : workers) worker.join();
    for (const Disagreement& d : found)
        ASSERT_FALSE(d.found) << "component " << std::bit_cast<float>(d.bits) << " (bits " << std::hex << d.bits
                              << std::dec << "): table " << int{ExportGammaTable::Get().Byte(std::bit_cast<float>(d.bits))}
                              << ", power " << int{PowerByte(std::bit_cast<float>(d.bits))};
}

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
