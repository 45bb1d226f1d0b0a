/*
 * Scores an accumulated image against a reference render by the squared deviation per pixel and
 * channel, in units of the variance expected from both sample counts. CompareWithReference gathers
 * the scores into image-wide, per-channel and per-tile figures, Agrees holds these against the
 * header's limits, and Explain prints them beside the same limits.
 */
#include "statistical_agreement.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "image/morton.h"

namespace orvane::demo::testing {

Agreement CompareWithReference(const image::ImageZ& accumulated, const render::ReferenceImage& reference) {
    Agreement agreement;
    const std::int32_t width = accumulated.header->width, height = accumulated.header->height;
    std::array<double, 3> sumOfDifferences{}, sumOfVariances{};
    std::vector<double> tileSum(static_cast<std::size_t>(accumulated.tileCount), 0.0);
    std::vector<std::int64_t> tileCount(static_cast<std::size_t>(accumulated.tileCount), 0);
    double sum = 0.0;

    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The two images are laid out differently: A's colours are indexed by Morton element,
            // the reference row by row through p. Mixing up the indices would compare unrelated
            // pixels.
            const std::size_t element = image::MortonIndex(x, y, width);
            const std::size_t tile = element / image::kTileElements;
            // A's record at position t describes tile t.
            const double samplesA = accumulated.tiles[tile].samples;
            if (samplesA <= 0) continue;
            const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c) {
                const double variance = reference.variance[p][c];
                // A zero variance would make the division below meaningless; the negated test also
                // skips NaN.
                if (!(variance > 0.0)) continue;
                const double d = static_cast<double>(accumulated.color[element][c]) - reference.mean[p][c];
                const double varianceOfD = variance * (1.0 / samplesA + 1.0 / reference.samples);
                // With 128 samples in A, variance 0.25 and a near-exact reference, varianceOfD is
                // about 0.00195: d = 0.125 scores 8, while d = 0.25 would score 32 and counts as
                // 25.
                const double zSquared = std::min(d * d / varianceOfD, kZSquaredCap);
                sum += zSquared;
                tileSum[tile] += zSquared;
                ++tileCount[tile];
                // Signed and uncapped, so that noise of either sign cancels while a shift common
                // to many pixels adds up.
                sumOfDifferences[c] += d;
                sumOfVariances[c] += varianceOfD;
                ++agreement.compared;
            }
        }
    }
    if (agreement.compared == 0) return agreement;
    agreement.meanZSquared = sum / static_cast<double>(agreement.compared);
    for (int c = 0; c < 3; ++c)
        agreement.channelBias[c] = sumOfVariances[c] > 0 ? sumOfDifferences[c] / std::sqrt(sumOfVariances[c]) : 0.0;
    for (std::size_t t = 0; t < tileSum.size(); ++t) {
        // Tiles without compared values have no mean; dividing would give 0/0.
        if (tileCount[t] == 0) continue;
        const double mean = tileSum[t] / static_cast<double>(tileCount[t]);
        // On a tie the lowest tile index stays.
        if (mean > agreement.worstTileMeanZSquared) {
            agreement.worstTileMeanZSquared = mean;
            agreement.worstTile = static_cast<std::int32_t>(t);
        }
    }
    return agreement;
}

bool Agrees(const Agreement& agreement) {
    // Having compared nothing is no evidence of agreement, so it fails.
    if (agreement.compared == 0) return false;
    if (agreement.meanZSquared < kMeanZSquaredLow || agreement.meanZSquared > kMeanZSquaredHigh) return false;
    for (double bias : agreement.channelBias)
        if (std::fabs(bias) > kChannelBiasLimit) return false;
    // Only excess is tested per tile, and a mean exactly at the limit passes.
    return agreement.worstTileMeanZSquared <= kTileMeanZSquaredLimit;
}

std::string Explain(const Agreement& agreement) {
    std::ostringstream text;
    text << agreement.compared << " values: mean z^2 " << agreement.meanZSquared << " (allowed " << kMeanZSquaredLow
         << " .. " << kMeanZSquaredHigh << "), channel bias " << agreement.channelBias[0] << ", "
         << agreement.channelBias[1] << ", " << agreement.channelBias[2] << " (allowed +-" << kChannelBiasLimit
         << "), worst tile " << agreement.worstTile << " mean z^2 " << agreement.worstTileMeanZSquared << " (allowed "
         << kTileMeanZSquaredLimit << ")";
    return text.str();
}

}  // namespace orvane::demo::testing
