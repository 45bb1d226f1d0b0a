// The command line of orvane-producer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <orvane/producer/shared_images.h>

namespace orvane::producer::app {

struct ProducerOptions {
    // 0: take the dimensions from the shared images (which must then match
    // when given). Needed for a reference render.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t samplesPerBatch = 16;
    ImageNames names;
    std::uint64_t seed = 1;
    // Number of the first batch this run renders. Batch numbers key the
    // random streams, so a resumed render continues with fresh samples.
    std::int64_t firstBatch = 0;
    unsigned threads = 1;
    // 0 means no limit.
    std::int64_t maxBatches = 0;
    double maxSeconds = 0.0;
    std::int32_t lockTimeoutMilliseconds = 5'000;
    std::int32_t consumptionTimeoutMilliseconds = 60'000;
    // Where the per-tile delivery lines go; standard output when empty.
    std::filesystem::path report;
    // Set: render this many samples per pixel straight into an EXR file
    // instead of feeding shared images. Offered in builds with OpenEXR.
    std::filesystem::path reference;
    std::int32_t referenceSamples = 4'096;
    // Set: render batches of every tile of a --width x --height picture and
    // deliver none, to measure the renderer alone.
    bool renderOnly = false;
};

// Parses argv. On --help or a usage error, returns nothing and sets
// `exitCode` to what the program should end with (0 for --help, 1 else).
std::optional<ProducerOptions> ParseOptions(int argc, char** argv, int& exitCode);

}  // namespace orvane::producer::app
