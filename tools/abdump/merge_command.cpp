// abdump merge: the sample-weighted union of dumps of one render, folded as
// the library folds batches, so a farm's per-machine dumps become one.
#include <limits>
#include <ostream>

#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "commands.h"
#include "dump_input.h"
#include "files/dump_file.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

std::string Dimensions(const image::ImageHeader& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

void RequireSameDimensions(const std::filesystem::path& path, const image::ImageHeader& header,
                           const std::filesystem::path& firstPath, const image::ImageHeader& first) {
    if (header.width != first.width || header.height != first.height)
        FailOn(path, "is " + Dimensions(header) + ", but " + DisplayPath(firstPath) + " is " + Dimensions(first) +
                         ": only dumps of the same render can be merged");
}

// Loads a dump whose layout was checked, refusing one that changed meanwhile
// or whose tile table names tiles the image does not have.
// `reused` is filled when it is given, else a new dump is read.
std::unique_ptr<files::LoadedDump> LoadChecked(const DumpLayout& layout, const DumpLayout& first,
                                               std::unique_ptr<files::LoadedDump> reused) {
    if (reused) {
        ReloadDump(layout, *reused);
    } else {
        reused = LoadDump(layout);
    }
    RequireSameDimensions(layout.path, *reused->image().header, first.path, first.prefix.header);
    if (const auto problem = TileIndexProblem(reused->image())) FailOn(layout.path, *problem);
    return reused;
}

}  // namespace

int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream* progress) {
    if (options.dumps.empty()) throw ToolError("merge: no dump to merge");

    // Every input is checked before any block is read, so a bad file late in
    // a long list fails at once rather than after minutes of reading.
    std::vector<DumpLayout> layouts;
    layouts.reserve(options.dumps.size());
    for (const std::filesystem::path& path : options.dumps) {
        layouts.push_back(ReadDumpLayout(path));
        RequireWellFormed(layouts.back());
        RequireSameDimensions(path, layouts.back().prefix.header, layouts.front().path, layouts.front().prefix.header);
    }

    // The sample budget of the evaluation is a 32-bit sum over the tiles.
    const image::ImageHeader& dimensions = layouts.front().prefix.header;
    const auto geometry = image::GeometryFor(dimensions.width, dimensions.height);
    if (std::int64_t{geometry->tileCount} * options.maxSamples > std::numeric_limits<std::int32_t>::max())
        throw ToolError("--max-samples " + std::to_string(options.maxSamples) + " times the " +
                        std::to_string(geometry->tileCount) + " tiles exceeds the 32-bit sample budget");

    // A and one B whose memory every further dump is read into: never more
    // than two blocks, however many dumps are merged.
    ProgressBar bar(progress, static_cast<std::int64_t>(layouts.size()));
    bar.Show(0, "reading " + DisplayPath(layouts.front().path));
    const auto imageA = LoadChecked(layouts.front(), layouts.front(), nullptr);
    std::unique_ptr<files::LoadedDump> imageB;
    for (std::size_t i = 1; i < layouts.size(); ++i) {
        bar.Show(static_cast<std::int64_t>(i), "reading " + DisplayPath(layouts[i].path));
        imageB = LoadChecked(layouts[i], layouts.front(), std::move(imageB));
        accumulate::MergeTiles(imageA->image(), imageB->image());
    }
    const image::ImageZ& merged = imageA->image();
    const float progressValue =
        accumulate::EvaluateTiles(imageA->image(), options.threshold, options.minSamples, options.maxSamples);
    bar.Show(static_cast<std::int64_t>(layouts.size()), "saving " + DisplayPath(options.output));

    // The library's save: the old file is replaced only once the new one is
    // whole on disk, so a failed merge never leaves a broken OUT.
    if (!files::WriteDump(options.output, imageA->block())) FailOn(options.output, "writing the merged dump failed");
    bar.Finish();

    std::int32_t finished = 0;
    for (std::int32_t t = 0; t < merged.tileCount; ++t)
        if (merged.tiles[t].finished == image::kTileFinished) ++finished;
    out << DisplayPath(options.output) << ": merged " << layouts.size()
        << (layouts.size() == 1 ? " dump of " : " dumps of ") << Dimensions(*merged.header) << ", progress "
        << progressValue << ", " << finished << " of " << merged.tileCount << " tiles finished\n";
    return kExitSuccess;
}

}  // namespace orvane::abdump
