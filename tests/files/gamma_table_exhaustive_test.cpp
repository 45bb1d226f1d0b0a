// The export gamma's table against the power function it stands for, for
// every float from +0 to 1: 1.07 billion powf calls. The table decides every
// exported byte, so this is worth its time once per test run, and only once:
// the build that runs it is chosen by ORVANE_EXHAUSTIVE_TESTS
// (tests/CMakeLists.txt), since the sanitizer and Wine builds would only
// repeat the same arithmetic many times slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "files/bmp.h"
#include "files/gamma_table.h"

namespace orvane::files {
namespace {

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

}  // namespace
}  // namespace orvane::files
