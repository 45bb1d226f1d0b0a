/*
 * Turns the command line into a NodeOptions, or into an exit code when the program should end at
 * once. Options are bound to fields of the result, so a field's initial value is its default and
 * parsing writes straight into it. Checks of a single value run while CLI11 parses; rules that
 * join several options run afterwards and throw the same family of exceptions, so one handler
 * deals with help, version and usage errors.
 */
#include "node_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>

#include "image/block_format.h"

namespace orvane::farm {

std::optional<NodeOptions> ParseNodeOptions(int argc, char** argv, int& exitCode) {
    NodeOptions options;
    CLI::App cli{"A headless render node: creates the shared images, starts the reference producer on them, folds "
                 "its batches until the render converges, a budget is spent or SIGTERM/SIGINT arrives, and saves "
                 "the accumulated image as a dump (periodically too). A rerun continues the node's dump."};

    cli.set_version_flag("--version", "orvane-node " ORVANE_VERSION);
    // The pointer is kept because validators see only values that were given: an omitted width
    // stays 0 unnoticed until the count() test after parsing.
    auto* width = cli.add_option("--width", options.width, "picture width in pixels, a multiple of 16")
                      ->check(CLI::PositiveNumber);
    auto* height = cli.add_option("--height", options.height, "picture height in pixels, a multiple of 16")
                       ->check(CLI::PositiveNumber);
    cli.add_option("--threshold", options.threshold, "relative-error threshold of the tile scores")
        ->capture_default_str();
    cli.add_option("--min-samples", options.minSamples, "samples per pixel before a tile may finish")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--max-samples", options.maxSamples, "samples per pixel at which a tile finishes in any case")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cli.add_option("--samples-per-batch", options.samplesPerBatch, "samples per pixel in each batch")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    cli.add_option("--farm-seed", options.farmSeed, "the farm's seed; each node's seed derives from it")
        ->capture_default_str();
    // The index selects the node's seed, so two nodes of a farm started with the same index would
    // render the same samples.
    cli.add_option("--node", options.nodeIndex, "this node's index in the farm, from 1")
        ->capture_default_str()
        ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()));
    auto* dump = cli.add_option("--dump", options.dump,
                                "the node's dump; its side file (.farm) and ledger (.ledger) go beside it");
    // Batches of earlier runs count against this budget, whereas --time-budget starts anew with
    // each run.
    cli.add_option("--sample-budget", options.sampleBudget,
                   "samples per pixel to render over all runs, rounded up to whole batches (0: no budget)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--time-budget", options.timeBudget, "seconds to render in this run (0: no limit)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    // Zero is refused because the render loop would then find a save due on every pass.
    cli.add_option("--save-interval", options.saveInterval, "seconds between saves of the dump while rendering")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cli.add_option("--log-interval", options.logInterval, "seconds between progress lines")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cli.add_option("--threads", options.threads, "the producer's render threads")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u));
    cli.add_option("--producer", options.producer,
                   "the producer program (default: orvane-producer beside this program, else the one built with it)");
    cli.add_option("--names", options.names, "prefix of the shared images' names (default: one derived from the dump's absolute path, the same "
                   "in every run of this node)");
    cli.add_flag("--fresh", options.fresh, "delete this node's dump, side file, ledger and producer reports and start over");
    cli.add_flag("--print-render", options.printRender,
                 "print the render lines every node of this farm writes into its side file, and exit");

    try {
        cli.parse(argc, argv);
        if (width->count() == 0 || height->count() == 0) throw CLI::RequiredError("--width and --height");
        if (options.width % image::kTileEdge != 0 || options.height % image::kTileEdge != 0)
            throw CLI::ValidationError("--width/--height", "must be multiples of 16");
        if (!image::GeometryFor(options.width, options.height))
            throw CLI::ValidationError("--width/--height", "give an image too large for one block");
        // Infinity would pass the comparison alone, so finiteness is tested as well; NaN fails
        // both.
        if (!(std::isfinite(options.threshold) && options.threshold > 0.0f))
            throw CLI::ValidationError("--threshold", "must be a positive number");
        if (options.minSamples > options.maxSamples)
            throw CLI::ValidationError("--min-samples", "must not exceed --max-samples");
        // The evaluation sums the budget of all tiles in 32 bits.
        const std::int64_t tiles = std::int64_t{options.width} * options.height / image::kTileElements;
        // The product is formed in 64 bits so that it can be compared before it would wrap. A
        // 1920x1088 picture has 120 * 68 = 8160 tiles, and with 2048 samples each that makes
        // 16711680, well within the limit.
        if (tiles * options.maxSamples > std::numeric_limits<std::int32_t>::max())
            throw CLI::ValidationError("--max-samples", "times the tile count must stay below 2^31");
        // Printing the render lines touches none of the node's files, so that mode alone goes
        // without a dump.
        if (!options.printRender && dump->count() == 0) throw CLI::RequiredError("--dump");
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, version or error text and returns CLI11's own code, which
        // differs by kind of error; the caller sees just 0 or 1.
        exitCode = cli.exit(e) == 0 ? 0 : 1;
        return std::nullopt;
    }
    return options;
}

}  // namespace orvane::farm
