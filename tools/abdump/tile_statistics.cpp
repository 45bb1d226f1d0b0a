/*
 * Condenses a tile table into counts, extremes, medians and a mean. One pass counts the tile
 * states and collects sample counts and finite errors into two lists, from which the order
 * statistics are then taken.
 */
#include "tile_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane::abdump {

namespace {

// Needs a non-empty vector and reorders it. Four values give index 1, the second smallest; five
// give index 2, the true middle.
template <typename T>
T LowerMedian(std::vector<T>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

TileStatistics SummariseTiles(const image::ImageZ& image) {
    TileStatistics stats;
    stats.tiles = image.tileCount;

    std::vector<std::int32_t> samples;
    std::vector<float> errors;
    samples.reserve(static_cast<std::size_t>(image.tileCount));
    errors.reserve(static_cast<std::size_t>(image.tileCount));
    double errorSum = 0.0;
    for (std::int32_t i = 0; i < image.tileCount; ++i) {
        const image::TileRecord& record = image.tiles[i];
        if (record.finished == image::kTileFinished) {
            ++stats.finished;
        } else {
            ++stats.open;
        }
        if (record.samples == 0) ++stats.withoutSamples;
        samples.push_back(record.samples);
        // A NaN has no place in an ordering, so it would upset the minimum, maximum and median as
        // well as the sum.
        if (std::isfinite(record.error)) {
            errors.push_back(record.error);
            errorSum += record.error;
        } else {
            ++stats.errorNotFinite;
        }
    }

    if (!samples.empty()) {
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        // Read through the iterators before LowerMedian shuffles the vector, after which they
        // would point at other values.
        stats.samplesMin = *low;
        stats.samplesMax = *high;
        stats.samplesMedian = LowerMedian(samples);
    }
    // Possible even with tiles present, when no score is finite.
    if (errors.empty()) {
        const float none = std::numeric_limits<float>::quiet_NaN();
        stats.errorMin = stats.errorMedian = stats.errorMax = none;
        stats.errorMean = none;
    } else {
        const auto [low, high] = std::minmax_element(errors.begin(), errors.end());
        stats.errorMin = *low;
        stats.errorMax = *high;
        stats.errorMean = errorSum / static_cast<double>(errors.size());
        stats.errorMedian = LowerMedian(errors);
    }
    return stats;
}

}  // namespace orvane::abdump
