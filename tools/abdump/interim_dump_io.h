// TEMPORARY. Stands in for the dump reading, validation and saving of
// src/files/ while that is being written, and is deleted the moment it lands:
// the tool must not keep a second copy of the library's dump code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/block_format.h"
#include "image/image_z.h"

namespace orvane::abdump::interim {

// What the first bytes and the length of a dump file say.
struct DumpFacts {
    std::uint64_t fileLength = 0;
    std::optional<std::int64_t> sizeField;      // absent when the file is shorter than 8 bytes
    std::optional<image::ImageHeader> header;   // absent when the file ends before it
};

// Reads the facts; nullopt with `error` set when the file cannot be read.
std::optional<DumpFacts> ReadDumpFacts(const std::filesystem::path& path, std::string& error);

// Everything that keeps the facts from describing one whole block.
std::vector<std::string> DumpLayoutProblems(const DumpFacts& facts);

// Reads the block into `image`, whose capacity is the file's block size, and
// binds it. False when the file cannot be read or does not fit.
bool LoadBlock(const std::filesystem::path& path, image::ImageZ& image);

// Writes the dump through a temporary file renamed into place; false on failure.
bool SaveDump(const image::ImageZ& image, const std::filesystem::path& path);

// The BMP export's byte for one colour component: min(c^(1/gamma), 1) * 255,
// truncated; a power that is not a number gives 255.
std::uint8_t GammaByte(float component, float inverseGamma);

}  // namespace orvane::abdump::interim
