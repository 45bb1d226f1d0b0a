// Portable float map export of a dump's colours.
#pragma once

#include <filesystem>

#include "image/image_z.h"

namespace orvane::abdump {

// R, G, B as little-endian 32-bit floats exactly as the dump holds them.
// Like a BMP, a PFM stores its bottom row first, so row y = 0 comes first.
// Throws ToolError naming the file on failure and removes what was written.
void WritePfm(const std::filesystem::path& path, const image::ImageZ& image);

}  // namespace orvane::abdump
