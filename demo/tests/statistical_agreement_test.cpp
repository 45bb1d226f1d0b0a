// The statistical check of the end-to-end test, on accumulations whose
// truth is known: it accepts the library's sample-weighted fold and rejects
// folds that weight wrongly or miscount samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "accumulate/union.h"
#include "image/morton.h"
#include "statistical_agreement.h"
#include "image/owned_image.h"

namespace orvane::demo::testing {
namespace {

constexpr std::int32_t kSize = 32;  // four tiles
constexpr std::int32_t kBatches = 16;
constexpr std::int32_t kSamplesPerBatch = 8;

double TrueMean(std::size_t element, int channel) {
    return 0.1 + 0.8 * std::fmod(0.618034 * static_cast<double>(element * 3 + static_cast<std::size_t>(channel)), 1.0);
}

// Samples are exponential: skewed like rendering noise, σ equal to the mean.
render::ReferenceImage ExactReference() {
    render::ReferenceImage reference;
    reference.width = reference.height = kSize;
    reference.samples = 1 << 30;  // as good as exact
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x) {
            const std::size_t e = image::MortonIndex(x, y, kSize);
            std::array<float, 3> mean{}, variance{};
            for (int c = 0; c < 3; ++c) {
                mean[c] = static_cast<float>(TrueMean(e, c));
                variance[c] = mean[c] * mean[c];
            }
            reference.mean.push_back(mean);
            reference.variance.push_back(variance);
        }
    return reference;
}

// Fills B with one batch of every tile.
void RenderBatch(image::ImageZ& b, std::mt19937_64& random) {
    for (std::int64_t e = 0; e < b.PixelCount(); ++e) {
        double sum[3] = {}, squares = 0;
        for (int s = 0; s < kSamplesPerBatch; ++s) {
            double brightest = 0;
            for (int c = 0; c < 3; ++c) {
                const double v = std::exponential_distribution<double>(1.0 / TrueMean(e, c))(random);
                sum[c] += v;
                brightest = std::max(brightest, v);
            }
            squares += brightest * brightest;
        }
        b.color[e] = {static_cast<float>(sum[0] / kSamplesPerBatch), static_cast<float>(sum[1] / kSamplesPerBatch),
                      static_cast<float>(sum[2] / kSamplesPerBatch), 0.0f};
        b.secondMoment[e] = static_cast<float>(squares / kSamplesPerBatch);
    }
    for (std::int32_t t = 0; t < b.tileCount; ++t) b.tiles[t] = {t, 0, kSamplesPerBatch, 100.0f};
    b.header->isEmpty = 0;
}

using Fold = std::function<void(image::ImageZ& a, image::ImageZ& b)>;

// The fold as the library does it.
void LibraryFold(image::ImageZ& a, image::ImageZ& b) { accumulate::UnionImages(a, b, 0.05f, 1 << 20, 1 << 20); }

// Folds with weights wA, wB from the samples held and delivered, keeping the
// library's sample count in A's records.
Fold WeightedFold(std::function<std::pair<float, float>(std::int32_t held, std::int32_t delivered)> weights) {
    return [weights](image::ImageZ& a, image::ImageZ& b) {
        for (std::int32_t t = 0; t < a.tileCount; ++t) {
            const auto [wA, wB] = weights(a.tiles[t].samples, b.tiles[t].samples);
            for (std::int64_t e = std::int64_t{t} * 256; e < std::int64_t{t} * 256 + 256; ++e)
                for (int c = 0; c < 4; ++c) a.color[e][c] = wA * a.color[e][c] + wB * b.color[e][c];
            a.tiles[t] = {t, 0, a.tiles[t].samples + b.tiles[t].samples, 0.0f};
        }
        b.Clear();
    };
}

// Folds kBatches batches and then scales the sample counts A claims.
Agreement Accumulate(const Fold& fold, double countedSamplesFactor = 1.0) {
    orvane::image::OwnedImage a(kSize, kSize), b(kSize, kSize);
    std::mt19937_64 random(12345);
    for (int batch = 0; batch < kBatches; ++batch) {
        RenderBatch(b, random);
        fold(a, b);
    }
    for (std::int32_t t = 0; t < a.tileCount; ++t) {
        auto& samples = a.tiles[t].samples;
        samples = static_cast<std::int32_t>(samples * countedSamplesFactor);
    }
    return CompareWithReference(a, ExactReference());
}

TEST(StatisticalAgreement, AcceptsTheLibrarysSampleWeightedFold) {
    const Agreement agreement = Accumulate(LibraryFold);
    EXPECT_EQ(agreement.compared, kSize * kSize * 3);
    EXPECT_TRUE(Agrees(agreement)) << Explain(agreement);
}

TEST(StatisticalAgreement, RejectsFoldsThatWeightWronglyOrMiscountSamples) {
    struct Case {
        const char* name;
        Fold fold;
        double countedSamplesFactor;
    };
    const Case cases[] = {
        // Unbiased, but every batch weighs as much as all before it together.
        {"EqualWeightPerBatch",
         WeightedFold([](std::int32_t held, std::int32_t) {
             return held == 0 ? std::pair{0.0f, 1.0f} : std::pair{0.5f, 0.5f};
         }),
         1.0},
        // Unbiased, weights swapped: the newest batch dominates.
        {"SwappedWeights",
         WeightedFold([](std::int32_t held, std::int32_t delivered) {
             const float n = static_cast<float>(held + delivered);
             return held == 0 ? std::pair{0.0f, 1.0f}
                              : std::pair{static_cast<float>(delivered) / n, static_cast<float>(held) / n};
         }),
         1.0},
        // Biased: the weight of A computed in integers is 0.
        {"IntegerDivisionWeights",
         WeightedFold([](std::int32_t held, std::int32_t delivered) {
             const std::int32_t n = held + delivered;
             return std::pair{static_cast<float>(held / n), static_cast<float>(delivered) / static_cast<float>(n)};
         }),
         1.0},
        // The right picture, but A claims twice the samples it holds.
        {"SamplesCountedTwice", LibraryFold, 2.0},
        // ... or half.
        {"HalfTheSamplesCounted", LibraryFold, 0.5},
    };
    for (const Case& c : cases) {
        const Agreement agreement = Accumulate(c.fold, c.countedSamplesFactor);
        EXPECT_FALSE(Agrees(agreement)) << c.name << ": " << Explain(agreement);
    }
}

}  // namespace
}  // namespace orvane::demo::testing
