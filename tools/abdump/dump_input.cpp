#include "dump_input.h"

#include <new>

#include "interim_dump_io.h"
#include "tool_error.h"

namespace orvane::abdump {

DumpLayout ReadDumpLayout(const std::filesystem::path& path) {
    std::string error;
    const auto facts = interim::ReadDumpFacts(path, error);
    if (!facts) FailOn(path, error);

    DumpLayout layout;
    layout.path = path;
    layout.fileLength = facts->fileLength;
    layout.sizeField = facts->sizeField;
    layout.header = facts->header;
    layout.problems = interim::DumpLayoutProblems(*facts);
    return layout;
}

void RequireWellFormed(const DumpLayout& layout) {
    if (!layout.IsWellFormed()) FailOn(layout.path, layout.problems.front());
}

void LoadDumpBlock(const DumpLayout& layout, image::OwnedBlockImage& target) {
    RequireWellFormed(layout);
    const auto blockSize = static_cast<std::uint64_t>(*layout.sizeField);
    try {
        target.Reserve(blockSize);
    } catch (const std::bad_alloc&) {
        FailOn(layout.path, "not enough memory for its " + std::to_string(blockSize) + "-byte block");
    }
    if (!interim::LoadBlock(layout.path, target.image()))
        FailOn(layout.path, "reading the block failed (was the file changed meanwhile?)");
}

std::optional<std::string> TileIndexProblem(const image::ImageZ& image) {
    std::int64_t outside = 0;
    std::int32_t firstRecord = -1;
    std::int32_t firstIndex = 0;
    for (std::int32_t i = 0; i < image.tileCount; ++i) {
        const std::int32_t index = image.tiles[i].index;
        if (index >= 0 && index < image.tileCount) continue;
        if (outside++ == 0) {
            firstRecord = i;
            firstIndex = index;
        }
    }
    if (outside == 0) return std::nullopt;
    return std::to_string(outside) + (outside == 1 ? " tile record names a tile" : " tile records name tiles") +
           " outside 0.." + std::to_string(image.tileCount - 1) + "; the first is record " +
           std::to_string(firstRecord) + ", naming tile " + std::to_string(firstIndex);
}

void LoadWellFormedDump(const std::filesystem::path& path, image::OwnedBlockImage& target) {
    LoadDumpBlock(ReadDumpLayout(path), target);
    if (const auto problem = TileIndexProblem(target.image())) FailOn(path, *problem);
}

image::OwnedBlockImage LoadWellFormedDump(const std::filesystem::path& path) {
    image::OwnedBlockImage dump;
    LoadWellFormedDump(path, dump);
    return dump;
}

}  // namespace orvane::abdump
