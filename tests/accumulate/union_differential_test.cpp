// The library's union, bit for bit against the plain reference, on random
// and adversarial blocks, for every kernel set and along both of its paths:
// the three passes, and the single pass for batches in ascending tile order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include "accumulate/union.h"
#include "accumulate/union_single_pass.h"
#include "reference/reference_union.h"
#include "support/adversarial_blocks.h"
#include "support/kernel_sets.h"
#include "image/owned_image.h"

namespace orvane::accumulate {
namespace {

struct Parameters { float threshold; std::int32_t minSamples, maxSamples; };

constexpr Parameters kParameters[] = {
    {0.05f, 16, 1024},
    {0.0f, 0, 1},
    {-0.0f, 1, 4096},
    {std::numeric_limits<float>::quiet_NaN(), 8, 64},
    {std::numeric_limits<float>::infinity(), 0, 0},
    {1e-30f, INT32_MIN, INT32_MAX},
    {2.5f, -5, -1},
};

struct Size { std::int32_t width, height; };
constexpr Size kSizes[] = {{16, 16}, {48, 32}, {64, 80}};
// Up to 64 tiles, for the sweeps that shape batches tile by tile.
constexpr Size kSizesUpTo128[] = {{16, 16}, {48, 32}, {128, 128}};

// Byte for byte, NaNs included. Which NaN a sum of two NaNs keeps used to
// depend on the operand order a compiler chose; the library and the
// reference now both spell the rule out (AddFirstNaNFirst), so the payloads
// are part of what every path must reproduce, here and in the union fuzzer.
::testing::AssertionResult SameBytes(std::span<const std::byte> actual, std::span<const std::byte> expected) {
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) return ::testing::AssertionFailure() << "first difference at byte " << i;
    return ::testing::AssertionSuccess();
}

// Which of the library's ways to run the union a test holds to the reference.
enum class Path {
    chosen,             // UnionImages, taking whichever path it picks
    singlePass,         // UnionInOnePass along the plan, which must exist
    chosenWithScratch,  // UnionImages with scratch memory, taking whichever path it picks
    indexedSinglePass,  // UnionInOnePass along a record index, which must be built
};

// Runs the library's union on a and b and the reference on copies of their
// bytes taken first; the blocks and the progress must agree bit for bit.
::testing::AssertionResult UnionMatchesTheReference(image::OwnedImage& a, image::OwnedImage& b,
                                                    const Parameters& parameters, Path path = Path::chosen) {
    std::vector<std::byte> expectedA(a.bytes().begin(), a.bytes().end());
    std::vector<std::byte> expectedB(b.bytes().begin(), b.bytes().end());
    float progress;
    UnionScratch scratch(a.tileCount);
    if (path == Path::singlePass) {
        const auto plan = PlanSinglePass(a, b);
        if (!plan) return ::testing::AssertionFailure() << "no plan for the single pass";
        progress = UnionInOnePass(a, b, *plan, parameters.threshold, parameters.minSamples,
                                  parameters.maxSamples);
    } else if (path == Path::indexedSinglePass) {
        const auto index = PlanSinglePass(a, b, scratch);
        if (!index) return ::testing::AssertionFailure() << "no record index for the single pass";
        progress = UnionInOnePass(a, b, *index, parameters.threshold, parameters.minSamples,
                                  parameters.maxSamples);
    } else if (path == Path::chosenWithScratch) {
        progress = UnionImages(a, b, scratch, parameters.threshold, parameters.minSamples,
                               parameters.maxSamples);
    } else {
        progress = UnionImages(a, b, parameters.threshold, parameters.minSamples,
                               parameters.maxSamples);
    }
    const float expectedProgress = reference::UnionImages(expectedA, expectedB, parameters.threshold,
                                                          parameters.minSamples, parameters.maxSamples);
    if (std::bit_cast<std::uint32_t>(progress) != std::bit_cast<std::uint32_t>(expectedProgress))
        return ::testing::AssertionFailure() << "progress " << progress << ", reference " << expectedProgress;
    if (auto same = SameBytes(a.bytes(), expectedA); !same) return same << " of A";
    if (auto same = SameBytes(b.bytes(), expectedB); !same) return same << " of B";
    return ::testing::AssertionSuccess();
}

class UnionDifferential : public testing::KernelSetTest {};

// Calls check(a, b, parameters, round) on a fresh pair of adversarial images
// for every size, parameter set and round, with a trace naming the case.
// The check may shape the pair's records before the union folds them; a fatal
// failure in it ends the sweep.
template <typename Check>
void SweepAdversarialPairs(std::span<const Size> sizes, int rounds, std::mt19937& rng, Check check) {
    for (const Size size : sizes) {
        for (const Parameters& parameters : kParameters) {
            for (int round = 0; round < rounds; ++round) {
                SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", T "
                                                  << parameters.threshold << ", round " << round);
                image::OwnedImage a(size.width, size.height), b(size.width, size.height);
                testing::FillAdversarial(a, rng);
                testing::FillAdversarial(b, rng);
                check(a, b, parameters, round);
                if (::testing::Test::HasFatalFailure()) return;  // as an ASSERT in a test body would
            }
        }
    }
}

TEST_P(UnionDifferential, MatchesThePlainReferenceBitForBit) {
    std::mt19937 rng(20261222);
    SweepAdversarialPairs(kSizes, 3, rng, [](auto& a, auto& b, const Parameters& parameters, int) {
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters));
    });
}

TEST_P(UnionDifferential, MatchesTheReferenceInOnePassWhenEveryRecordNamesItsOwnTile) {
    std::mt19937 rng(1812);
    SweepAdversarialPairs(kSizes, 3, rng, [](auto& a, auto& b, const Parameters& parameters, int) {
        for (std::int32_t i = 0; i < b.tileCount; ++i) b.tiles[i].index = i;
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters, Path::singlePass));
    });
}

TEST_P(UnionDifferential, MatchesTheReferenceInOnePassForAscendingBatchesWithAnUntouchedTail) {
    // Adversarial pixels and counts; B delivers a random ascending subset of
    // tiles, tile 0 among them or not, then records as Clear left them but
    // with any finished word; A's other records name their own tile, an
    // earlier one, tile 0 or none, and in one round now and then a later one,
    // which keeps the union to three passes.
    std::mt19937 rng(4711);
    SweepAdversarialPairs(kSizesUpTo128, 4, rng, [&](auto& a, auto& b, const Parameters& parameters, int round) {
        const std::int32_t tiles = b.tileCount;
        std::uniform_int_distribution<int> roll(0, 99);
        std::int32_t delivered = 0;
        bool namesLaterTile = false;  // an undelivered tile's record of A
        for (std::int32_t t = 0; t < tiles; ++t) {
            if (roll(rng) < 50) {
                b.tiles[delivered++].index = t;
            } else {
                const int kind = roll(rng);
                a.tiles[t].index = kind < 40 ? t : kind < 60 ? t / 2 : kind < 80 ? 0 : -7;
                // In the last round, now and then a later tile: the single pass must refuse.
                if (round == 3 && kind % 10 == 0) a.tiles[t].index = tiles - 1;
                namesLaterTile |= a.tiles[t].index > t;
            }
        }
        for (std::int32_t j = delivered; j < tiles; ++j)
            b.tiles[j] = {0, roll(rng) < 30 ? -1 : roll(rng), 0, 100.0f};
        const bool planned = PlanSinglePass(a, b).has_value();
        if (round < 3) {
            ASSERT_TRUE(planned);
        }
        if (namesLaterTile) {
            ASSERT_FALSE(planned);
        }
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters, planned ? Path::singlePass : Path::chosen));
    });
}

TEST_P(UnionDifferential, MatchesTheReferenceWhereARecordOfANamesATileDeliveredLater) {
    // A's record 1 names tile 3, which B delivers: evaluating record 1 at its
    // own turn would score tile 3 before its merge. Ordinary values, so that
    // the scores tell merged pixels from unmerged ones.
    image::OwnedImage a(32, 32), b(32, 32);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> value(0.1f, 2.0f);
    for (image::OwnedImage* image : {&a, &b}) {
        for (std::int64_t p = 0; p < image->PixelCount(); ++p) {
            const float m = value(rng);
            image->color[p] = {m, m * 0.5f, m * 0.25f, 1.0f};
            image->secondMoment[p] = m * m * value(rng);
        }
    }
    for (std::int32_t t = 0; t < 4; ++t) a.tiles[t] = {t, 0, 8, 100.0f};
    a.tiles[1].index = 3;
    b.tiles[0] = {0, 0, 4, 100.0f};
    b.tiles[1] = {3, 0, 4, 100.0f};
    EXPECT_FALSE(PlanSinglePass(a, b));
    EXPECT_TRUE(UnionMatchesTheReference(a, b, {0.05f, 16, 1024}));
}

TEST_P(UnionDifferential, MatchesTheReferenceOnSparseBatchesAmongUntouchedRecords) {
    // A few records with samples, the rest as Clear left them ({index 0,
    // samples 0}) or naming tile 1 without samples, and often a record with
    // samples for tile 0 or 1 among them: the pixels of an untouched record
    // are skipped when its tile has merged one since it last took samples,
    // and must not be skipped otherwise. Both images hold adversarial pixels:
    // -0, signalling NaNs, infinities.
    std::mt19937 rng(55);
    SweepAdversarialPairs(kSizesUpTo128, 4, rng, [&](auto& a, auto& b, const Parameters& parameters, int round) {
        image::ImageZ& imageB = b;
        const std::int32_t tiles = imageB.tileCount;
        std::uniform_int_distribution<std::int32_t> anyTile(0, tiles - 1);
        std::uniform_int_distribution<int> roll(0, 99);
        for (std::int32_t i = 0; i < tiles; ++i) {
            const int kind = roll(rng);
            const std::int32_t finished = roll(rng) < 80 ? 0 : -1;
            const std::int32_t samples = 1 + roll(rng);
            const std::int32_t nearTile = std::min(tiles - 1, kind % 2);
            imageB.tiles[i] = kind < 15   ? image::TileRecord{anyTile(rng), finished, samples, 100.0f}
                              : kind < 35 ? image::TileRecord{nearTile, finished, samples, 100.0f}
                              : kind < 50 ? image::TileRecord{nearTile, finished, 0, 100.0f}
                                          : image::TileRecord{0, finished, 0, 100.0f};
        }
        if (round % 2 == 0) a.tiles[0].samples = 1 + round;  // tile 0 of A holds samples
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters));
    });
}

// Writes an ordinary batch into an emptied B, as a renderer would: for each
// tile of `order` that keep() accepts, values in [0, 2) and one record, packed
// from record 0; then B is marked full. keep() is asked before each tile's
// values are drawn, so one seed gives one sequence of batches.
template <typename Keep>
void WriteOrdinaryBatch(image::ImageZ& b, const std::vector<std::int32_t>& order, std::mt19937& rng, Keep keep) {
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    std::int32_t delivered = 0;
    for (const std::int32_t t : order) {
        if (!keep()) continue;
        const std::int64_t first = std::int64_t{t} * image::kTileElements;
        for (std::int64_t p = first; p < first + image::kTileElements; ++p) {
            const float m = value(rng);
            b.color[p] = {m, m * 0.5f, m * 0.25f, 1.0f};
            b.secondMoment[p] = m * m * (1.0f + value(rng));
        }
        b.tiles[delivered++] = {t, 0, 1 + static_cast<std::int32_t>(rng() % 16), 100.0f};
    }
    b.header->isEmpty = 0;
}

TEST_P(UnionDifferential, MatchesTheReferenceOnOrdinaryBatchesOverManyRounds) {
    // Many unions into the same A, as in a real render, errors would compound.
    // Batches are delivered three ways: a subset of tiles in ascending records
    // packed at the front, every tile in its own record (both fit the single
    // pass), every tile in shuffled records (three passes only).
    enum class Delivery { packedSubset, everyTileInOrder, everyTileShuffled };
    for (const Delivery delivery : {Delivery::packedSubset, Delivery::everyTileInOrder, Delivery::everyTileShuffled}) {
        std::mt19937 rng(7);
        image::OwnedImage a(64, 48), b(64, 48);
        std::vector<std::int32_t> order(static_cast<std::size_t>(b.tileCount));
        for (int batch = 0; batch < 40; ++batch) {
            std::iota(order.begin(), order.end(), 0);
            if (delivery == Delivery::everyTileShuffled) std::shuffle(order.begin(), order.end(), rng);
            WriteOrdinaryBatch(b, order, rng, [&] { return delivery != Delivery::packedSubset || rng() % 3 != 0; });
            const bool planned = PlanSinglePass(a, b).has_value();
            ASSERT_EQ(planned, delivery != Delivery::everyTileShuffled);
            // Every other batch along the single pass, whether UnionImages would pick it or not.
            ASSERT_TRUE(UnionMatchesTheReference(a, b, {0.05f, 32, 256},
                                                 planned && batch % 2 == 0 ? Path::singlePass : Path::chosen))
                << "delivery " << static_cast<int>(delivery) << ", batch " << batch;
        }
    }
}

TEST_P(UnionDifferential, MatchesTheReferenceInOnePassForRecordsInAnyOrder) {
    // Adversarial tables on both sides: B's records name tiles in any order,
    // some twice or more, some none of the image's; A's records name their
    // own tile, others, later ones (evaluated after the pass) or none.
    std::mt19937 rng(2718);
    SweepAdversarialPairs(kSizesUpTo128, 3, rng, [](auto& a, auto& b, const Parameters& parameters, int round) {
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters,
                                             round % 2 == 0 ? Path::indexedSinglePass : Path::chosenWithScratch));
    });
}

TEST_P(UnionDifferential, MatchesTheReferenceInOnePassForUntouchedRecordsAmongAnyOrder) {
    // Shuffled records with samples, records as Clear left them ({index 0,
    // samples 0}) or naming tile 1 without samples scattered among them: the
    // pixel work of a merge without samples is skipped only after another
    // such merge into the same tile.
    std::mt19937 rng(1414);
    SweepAdversarialPairs(kSizesUpTo128, 4, rng, [&](auto& a, auto& b, const Parameters& parameters, int round) {
        image::ImageZ& imageB = b;
        const std::int32_t tiles = imageB.tileCount;
        std::vector<std::int32_t> order(static_cast<std::size_t>(tiles));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        std::uniform_int_distribution<int> roll(0, 99);
        for (std::int32_t i = 0; i < tiles; ++i) {
            const int kind = roll(rng);
            const std::int32_t finished = roll(rng) < 80 ? 0 : -1;
            const std::int32_t nearTile = std::min(tiles - 1, kind % 2);
            imageB.tiles[i] = kind < 50   ? image::TileRecord{order[static_cast<std::size_t>(i)], finished,
                                                              1 + roll(rng), 100.0f}
                              : kind < 65 ? image::TileRecord{nearTile, finished, 0, 100.0f}
                                          : image::TileRecord{0, finished, 0, 100.0f};
        }
        if (round % 2 == 0) a.tiles[0].samples = 1 + round;  // tile 0 of A holds samples
        EXPECT_TRUE(UnionMatchesTheReference(a, b, parameters, Path::indexedSinglePass));
    });
}

TEST_P(UnionDifferential, MatchesTheReferenceOnShuffledBatchesOverManyRoundsWithScratch) {
    // Many unions into the same A, every tile or a subset in shuffled
    // records, the rest as Clear left them: errors would compound.
    std::mt19937 rng(77);
    image::OwnedImage a(64, 48), b(64, 48);
    std::vector<std::int32_t> order(static_cast<std::size_t>(b.tileCount));
    for (int batch = 0; batch < 40; ++batch) {
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        WriteOrdinaryBatch(b, order, rng, [&] { return batch % 3 != 2 || rng() % 4 != 0; });
        ASSERT_TRUE(UnionMatchesTheReference(a, b, {0.05f, 32, 256},
                                             batch % 2 == 0 ? Path::indexedSinglePass : Path::chosenWithScratch))
            << "batch " << batch;
    }
}

ORVANE_INSTANTIATE_FOR_EVERY_KERNEL_SET(UnionDifferential);

}  // namespace
}  // namespace orvane::accumulate
