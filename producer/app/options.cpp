/*
 * Turns argv into a ProducerOptions value in two stages. CLI11 options are bound to the struct's
 * fields, so parsing writes straight into it over the defaults and applies the per-option checks
 * and exclusions. Rules that span several options are then tested by hand and raised as CLI11
 * errors, so both kinds of complaint leave through one handler. Last, the image names are
 * converted to the bytes under which the Java side's objects are known.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <thread>

#include <orvane/producer/java_names.h>

#include "orvane_version.h"

namespace orvane::producer::app {

std::optional<ProducerOptions> ParseOptions(int argc, char** argv, int& exitCode) {
    ProducerOptions options;
    // hardware_concurrency may return 0 when the count is unknown, so one thread is the floor.
    // This has to be set before --threads is registered, because capture_default_str copies the
    // value of that moment into the help text.
    options.threads = std::max(1u, std::thread::hardware_concurrency());

    CLI::App cli{"Renders a procedural scene progressively and delivers it batch by batch into the shared image B "
                 "of a Java side running OrvaneABLibrary, skipping the tiles that image A marks finished."};
    cli.set_version_flag("--version", std::string("orvane-producer ") + kVersion);
    // PositiveNumber refuses a typed 0, so a width or height of 0 after parsing can only mean that
    // the option was left out. The checks after the parse rely on this.
    cli.add_option("--width", options.width, "picture width in pixels, a multiple of 16 (default: image B's)")
        ->check(CLI::PositiveNumber);
    cli.add_option("--height", options.height, "picture height in pixels, a multiple of 16 (default: image B's)")
        ->check(CLI::PositiveNumber);
    // Both ends of the range are accepted: 1 to 1,048,576.
    cli.add_option("--samples-per-batch", options.samplesPerBatch, "samples per pixel in each batch")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    // The returned option pointers are kept for the exclusions and for the count() checks after
    // parsing.
    auto* mappingA = cli.add_option("--mapping-a", options.names.mappingA, "name of image A's mapping");
    // The one name that may be left out: it is neither demanded after parsing nor excluded by the
    // other modes.
    cli.add_option("--mutex-a", options.names.mutexA, "name of image A's mutex")->capture_default_str();
    auto* mappingB = cli.add_option("--mapping-b", options.names.mappingB, "name of image B's mapping");
    auto* mutexB = cli.add_option("--mutex-b", options.names.mutexB, "name of image B's mutex");
    cli.add_option("--seed", options.seed, "seed of every random stream")->capture_default_str();
    cli.add_option("--first-batch", options.firstBatch,
                   "number of the first batch; batch numbers key the random streams, so a render resumed at the "
                   "batch it stopped at draws the samples an uninterrupted one would")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--threads", options.threads, "render threads")->capture_default_str()->check(CLI::Range(1u, 1024u));
    // Feeding counts the batches of this run, not batch numbers: with --first-batch 100 and
    // --max-batches 10 it submits ten batches numbered from 100 on.
    cli.add_option("--max-batches", options.maxBatches, "stop after delivering this many batches (0: no limit)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--max-seconds", options.maxSeconds, "stop after this many seconds (0: no limit)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--lock-timeout-ms", options.lockTimeoutMilliseconds, "longest wait for image B's mutex")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--consumption-timeout-ms", options.consumptionTimeoutMilliseconds,
                   "longest wait for the Java side to consume a batch")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--report", options.report,
                   "file for the per-tile lines \"delivered <tile> <samples>\" written at exit (default: stdout)");
    auto* renderOnly = cli.add_flag("--render-only", options.renderOnly,
                                    "render batches of every tile of --width x --height and deliver none "
                                    "(no shared memory): the renderer's own pace");
    // An exclusion works in both directions, whichever option comes first, and shows up as a parse
    // error.
    mappingA->excludes(renderOnly);
    mappingB->excludes(renderOnly);
    mutexB->excludes(renderOnly);
#if ORVANE_REFERENCE_EXR
    auto* reference = cli.add_option("--reference", options.reference,
                                     "render a converged picture into this OpenEXR file instead (no shared memory)");
    cli.add_option("--reference-samples", options.referenceSamples, "samples per pixel of the reference picture")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);

    // Either the shared images or a reference file: the names are needed
    // exactly when no reference is asked for.
    mappingA->excludes(reference);
    mappingB->excludes(reference);
    mutexB->excludes(reference);
    renderOnly->excludes(reference);
    constexpr const char* kNamesNeeded = "--mapping-a, --mapping-b and --mutex-b (or --reference)";
#else
    // There is no --reference option in this build, so the message must not offer it.
    constexpr const char* kNamesNeeded = "--mapping-a, --mapping-b and --mutex-b";
#endif

    // CLI11 also reports --help and --version by throwing, which is why the handler tells them
    // apart from errors by cli.exit returning 0.
    try {
        cli.parse(argc, argv);
        if (options.renderOnly && (options.width == 0 || options.height == 0))
            throw CLI::RequiredError("--width and --height with --render-only");
        // count() asks whether the option was given at all, whatever its value. Without OpenEXR,
        // reference stays empty, so only --render-only lifts the need for names.
        if (options.reference.empty() && !options.renderOnly && (mappingA->count() == 0 || mappingB->count() == 0 || mutexB->count() == 0))
            throw CLI::RequiredError(kNamesNeeded);
        if (!options.reference.empty() && (options.width == 0 || options.height == 0))
            throw CLI::RequiredError("--width and --height with --reference");
        // Applies in every mode. An omitted dimension is 0 and passes; 1920 passes as 120 * 16,
        // while 1080 leaves a remainder of 8 and is refused.
        for (std::int32_t dimension : {options.width, options.height})
            if (dimension % 16 != 0) throw CLI::ValidationError("--width/--height", "must be a multiple of 16");
        // The names come as text, as the Java side passed them to create();
        // its library names the objects by their modified UTF-8 bytes.
        // Bytes that are not UTF-8 text are taken as they are.
        for (std::string* name : {&options.names.mappingA, &options.names.mutexA, &options.names.mappingB,
                                  &options.names.mutexB})
            if (auto bytes = JavaNameBytesFromUtf8(*name)) *name = std::move(*bytes);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help or the complaint; its own codes for the
        // kinds of complaint are folded into the one this program documents.
        exitCode = cli.exit(e) == 0 ? 0 : 1;
        return std::nullopt;
    }
    // exitCode is left as the caller set it, since it only matters when nothing is returned.
    return options;
}

}  // namespace orvane::producer::app
