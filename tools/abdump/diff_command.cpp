// abdump diff: whether two dumps hold the same render state, and where not.
#include <iomanip>
#include <ostream>

#include "commands.h"
#include "dump_comparison.h"
#include "dump_input.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

// Tiles listed by name before the list is cut short.
constexpr std::size_t kListedTiles = 10;

// Prints one row per channel, then the tile lines. The left alignment set here stays on the stream
// until it is reset, whereas each width applies only to the next value and has to be repeated per
// column.
void PrintComparison(const DumpComparison& comparison, std::ostream& out) {
    out << std::left << std::setw(15) << "channel" << std::setw(16) << "max abs diff" << std::setw(14) << "at (x, y)"
        << std::setw(16) << "max rel diff"
        << "beyond tolerance\n";
    for (int k = 0; k < kComparedChannels; ++k) {
        const ChannelDifference& channel = comparison.channels[static_cast<std::size_t>(k)];
        // A negative x means that no value of this channel differed, so there is no pixel to name.
        const std::string at = channel.maxAbsoluteX < 0 ? "-"
                                                        : "(" + std::to_string(channel.maxAbsoluteX) + ", " +
                                                              std::to_string(channel.maxAbsoluteY) + ")";
        out << std::setw(15) << kChannelNames[static_cast<std::size_t>(k)] << std::setw(16) << channel.maxAbsolute
            << std::setw(14) << at << std::setw(16) << channel.maxRelative << channel.beyondTolerance << '\n';
    }
    // Restores right alignment, since the stream belongs to the caller.
    out << std::right;

    out << "tiles whose samples differ: " << comparison.samples.size();
    // Twelve differing tiles print the first ten and end in ", ...)"; exactly ten end in ")". With
    // none, neither bracket is printed.
    for (std::size_t i = 0; i < comparison.samples.size() && i < kListedTiles; ++i) {
        const SampleDifference& tile = comparison.samples[i];
        out << (i == 0 ? " (" : ", ") << "tile " << tile.tile << ": " << tile.first << " vs " << tile.second;
    }
    if (!comparison.samples.empty()) out << (comparison.samples.size() > kListedTiles ? ", ...)" : ")");
    out << '\n';
    out << "tiles finished in one only: " << comparison.finishedDiffers << '\n';
    out << "error scores: max abs diff " << comparison.maxErrorScoreDifference << " (not part of the verdict)\n";
}

}  // namespace

int RunDiff(const DiffOptions& options, std::ostream& out) {
    // The negated form also rejects NaN, for which every >= is false; a plain "< 0" test would let
    // it through.
    if (!(options.tolerance >= 0.0) || !(options.relativeTolerance >= 0.0))
        throw ToolError("--tolerance and --relative-tolerance must be 0 or more");

    const auto first = LoadWellFormedDump(options.first);
    const auto second = LoadWellFormedDump(options.second);
    // These references point into the loaded dumps, so both owners must stay alive until the last
    // line is printed.
    const image::ImageHeader& a = *first->image().header;
    const image::ImageHeader& b = *second->image().header;
    out << "comparing " << DisplayPath(options.first) << " and " << DisplayPath(options.second) << '\n';
    // Has to come before CompareDumps, which takes its loop bounds from the first image and uses
    // them to index the second. Differing dimensions are a verdict, not a ToolError.
    if (a.width != b.width || a.height != b.height) {
        out << "dimensions differ: " << a.width << " x " << a.height << " vs " << b.width << " x " << b.height
            << "\nverdict: different (dimensions)\n";
        return kExitVerdict;
    }
    out << "dimensions: " << a.width << " x " << a.height << '\n';

    const DumpComparison comparison =
        CompareDumps(first->image(), second->image(), Tolerance{options.tolerance, options.relativeTolerance});
    PrintComparison(comparison, out);
    // Header fields are shown for information; Equal() does not look at them.
    out << "header: isEmpty " << a.isEmpty << " vs " << b.isEmpty << ", progress " << a.progress << " vs " << b.progress
        << " (not part of the verdict)\n";
    const bool equal = comparison.Equal();
    out << "verdict: " << (equal ? "equal" : "different") << " (tolerance " << options.tolerance << ", relative "
        << options.relativeTolerance << ")\n";
    // A difference gets the same status as mismatched dimensions, so a script need not parse the
    // text.
    return equal ? kExitSuccess : kExitVerdict;
}

}  // namespace orvane::abdump
