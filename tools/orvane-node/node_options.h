// The command line of orvane-node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::farm {

struct NodeOptions {
    // The render: every node of one farm is given the same values.
    std::int32_t width = 0;
    std::int32_t height = 0;
    float threshold = 0.1f;
    std::int32_t minSamples = 32;
    std::int32_t maxSamples = 2048;
    std::int32_t samplesPerBatch = 16;
    std::uint64_t farmSeed = 1;

    // This node.
    std::int32_t nodeIndex = 1;
    std::filesystem::path dump;
    // Samples per pixel this node renders in all its runs (0: no budget),
    // rounded up to whole batches.
    std::int64_t sampleBudget = 0;
    // Seconds of rendering in this run (0: no limit).
    double timeBudget = 0.0;
    double saveInterval = 60.0;
    double logInterval = 10.0;
    unsigned threads = 1;
    std::filesystem::path producer;
    // Prefix of the shared images' names; empty: one unique to this process.
    std::string names;
    // Start over: delete the node's dump, side file and ledger first.
    bool fresh = false;
    // Print the render lines of the side file and exit, rendering nothing.
    bool printRender = false;
};

// Parses argv. On --help or a usage error, returns nothing and sets
// `exitCode` to what the program should end with (0 for --help, 1 else).
std::optional<NodeOptions> ParseNodeOptions(int argc, char** argv, int& exitCode);

}  // namespace orvane::farm
