// abdump merge: the sample-weighted union of dumps of one render, folded as
// the library folds batches, so a farm's per-machine dumps become one.
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "commands.h"
#include "content_hash.h"
#include "dump_input.h"
#include "files/dump_file.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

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

// The parameters as the Java side accepts them for unionImages.
void CheckEvaluationParameters(const MergeOptions& options) {
    if (!std::isfinite(options.threshold) || options.threshold < 0.0f) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", static_cast<double>(options.threshold));
        throw ToolError(std::string("--threshold must be a finite number of 0 or more (got ") + given + ")");
    }
    if (options.minSamples <= 0 || options.minSamples > options.maxSamples)
        throw ToolError("--min-samples and --max-samples must satisfy 0 < minimum <= maximum (got " +
                        std::to_string(options.minSamples) + " and " + std::to_string(options.maxSamples) + ")");
}

constexpr const char* kAllowDuplicates = "; pass --allow-duplicates to merge it anyway";

// One file named twice (by another path, a link or the same path) would
// count its samples twice.
void RefuseTheSameFileTwice(const std::vector<DumpLayout>& layouts) {
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].IsStream())
            FailOn(layouts[i].path, "merge reads regular files only (it checks every input before reading any)");
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code code;
            if (std::filesystem::equivalent(layouts[i].path, layouts[j].path, code))
                FailOn(layouts[i].path, "is the same file as " + DisplayPath(layouts[j].path) +
                                            ": merging it twice would count its samples twice" + kAllowDuplicates);
        }
    }
}

// Two files with the same block are one render state copied: merging both
// would count its samples twice. Blocks are fingerprinted as they are read
// and a matching fingerprint is confirmed on the files' bytes.
class DuplicateFinder {
public:
    void Check(const DumpLayout& layout, const image::ImageZ& image) {
        const std::span<const std::byte> block(image.block, static_cast<std::size_t>(image.blockSize));
        const std::uint64_t hash = ContentHash(block);
        const std::uint64_t dumpBytes = files::kDumpSizeFieldBytes + block.size();
        for (const auto& [seenHash, seenPath] : seen_) {
            if (seenHash == hash && SameLeadingBytes(seenPath, layout.path, dumpBytes))
                FailOn(layout.path, "holds exactly the same render state as " + DisplayPath(seenPath) +
                                        ": merging both would count its samples twice" + kAllowDuplicates);
        }
        seen_.emplace_back(hash, layout.path);
    }

private:
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> seen_;
};

}  // namespace

int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream* progress) {
    if (options.dumps.empty()) throw ToolError("merge: no dump to merge");
    CheckEvaluationParameters(options);

    // Every input is checked before any block is read, so a bad file late in
    // a long list fails at once rather than after minutes of reading.
    std::vector<DumpLayout> layouts;
    layouts.reserve(options.dumps.size());
    for (const std::filesystem::path& path : options.dumps) {
        layouts.push_back(ReadDumpLayout(path));
        RequireWellFormed(layouts.back());
        RequireSameDimensions(path, layouts.back().prefix.header, layouts.front().path, layouts.front().prefix.header);
    }
    if (!options.allowDuplicates) RefuseTheSameFileTwice(layouts);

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
    DuplicateFinder duplicates;
    if (!options.allowDuplicates) duplicates.Check(layouts.front(), imageA->image());
    std::unique_ptr<files::LoadedDump> imageB;
    for (std::size_t i = 1; i < layouts.size(); ++i) {
        bar.Show(static_cast<std::int64_t>(i), "reading " + DisplayPath(layouts[i].path));
        imageB = LoadChecked(layouts[i], layouts.front(), std::move(imageB));
        if (!options.allowDuplicates) duplicates.Check(layouts[i], imageB->image());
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
