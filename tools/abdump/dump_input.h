// Reading dump files for the tool: what a file's layout says, and the block
// itself in owned memory, refusing anything that is not one whole, sound
// block with the message naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/block_format.h"
#include "image/owned_block.h"

namespace orvane::abdump {

// The size field, header and length of a dump, and what is wrong with them.
struct DumpLayout {
    std::filesystem::path path;
    std::uint64_t fileLength = 0;
    std::optional<std::int64_t> sizeField;
    std::optional<image::ImageHeader> header;
    // Empty when the file holds exactly one block its header describes.
    std::vector<std::string> problems;

    bool IsWellFormed() const { return problems.empty(); }
};

// Throws ToolError when the file cannot be read at all.
DumpLayout ReadDumpLayout(const std::filesystem::path& path);

// Reads the block of a dump whose layout is well-formed into `target`,
// reusing its storage when it has the block's size, and binds it. Throws
// ToolError naming the file when the read fails.
void LoadDumpBlock(const DumpLayout& layout, image::OwnedBlockImage& target);

// The tile records that name no tile of the image, as one message
// ("3 tile records name tiles outside 0..1199; the first is record 17, naming
// tile 5000"), or nothing when every index is in range.
std::optional<std::string> TileIndexProblem(const image::ImageZ& image);

// The dump, whole and sound, or a ToolError naming the file and its first
// problem. `target` is reused as LoadDumpBlock does.
void LoadWellFormedDump(const std::filesystem::path& path, image::OwnedBlockImage& target);
image::OwnedBlockImage LoadWellFormedDump(const std::filesystem::path& path);

// Throws ToolError naming the file when the layout has a problem.
void RequireWellFormed(const DumpLayout& layout);

}  // namespace orvane::abdump
