// Reading dump files for the tool, through the library's own dump code: what
// a file's prefix says, and the block itself in memory of its own, refusing
// anything that is not one whole, sound block with a message naming the file.
//
// A directory is refused as one. A pipe, a terminal or a device (anything
// but a regular file) is read as a stream, once, from its start: its length
// is what it delivers, and it is kept in memory until its block is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "files/dump_file.h"

namespace orvane::abdump {

// A streamed dump's block, read while its layout was, until LoadDump takes it.
struct StreamedBlock {
    std::unique_ptr<std::byte[]> block;
    std::uint64_t size = 0;
    bool moreFollowed = false;  // the stream went on after the block
};

// The size field, header and length of a dump, and the library's verdict.
struct DumpLayout {
    std::filesystem::path path;
    files::DumpPrefix prefix;
    files::DumpStatus status = files::DumpStatus::cannot_open;
    // What the first bytes look like when they are not a dump's ("a PNG
    // picture"); empty otherwise.
    std::string recognisedFormat;
    // Set for a file that is not a regular one; its block when well-formed.
    std::shared_ptr<StreamedBlock> streamed;

    bool IsWellFormed() const { return status == files::DumpStatus::well_formed; }
    bool IsStream() const { return streamed != nullptr; }
    bool HoldsSizeField() const { return prefix.fileLength >= files::kDumpSizeFieldBytes; }
    bool HoldsHeader() const { return prefix.fileLength >= files::kDumpHeaderOffset + sizeof(image::ImageHeader); }
    // Bytes after the block, which the library ignores; 0 unless well-formed
    // (and unknown for a stream that went on: see StreamedBlock).
    std::uint64_t TrailingBytes() const;
    // What is wrong, in the library's words and with the numbers that show
    // it, and what the file seems to be instead; empty when well-formed.
    std::string Problem() const;
};

// "W x H" as the header holds them, for every message that names a size.
std::string Dimensions(const image::ImageHeader& header);

// Throws ToolError naming the file when it cannot be read at all, or is a
// directory.
DumpLayout ReadDumpLayout(const std::filesystem::path& path);

// Throws ToolError naming the file and its problem unless well-formed.
void RequireWellFormed(const DumpLayout& layout);

// The block of a well-formed dump in memory of its own (files::ReadDump, or
// the streamed block), or a ToolError naming the file.
std::unique_ptr<files::LoadedDump> LoadDump(const DumpLayout& layout);

// Reads a well-formed dump of the same block size into `target`'s memory
// (ImageZ::LoadFromFile), so that a series of dumps needs no more storage.
// Regular files only.
void ReloadDump(const DumpLayout& layout, files::LoadedDump& target);

// The tile records that name no tile of the image, as one message
// ("3 tile records name tiles outside 0..1199; the first is record 17, naming
// tile 5000"), or nothing when every index is in range.
std::optional<std::string> TileIndexProblem(const image::ImageZ& image);

// A dump that is whole and sound, tile indices included, or a ToolError
// naming the file and its first problem.
std::unique_ptr<files::LoadedDump> LoadWellFormedDump(const std::filesystem::path& path);

}  // namespace orvane::abdump
