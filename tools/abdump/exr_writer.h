// Linear OpenEXR export of a dump's colours.
#pragma once

#include <filesystem>

#include "commands.h"
#include "image/image_z.h"

namespace orvane::abdump {

// R, G, B (and with `alpha` colour component 3 as A) exactly as the dump
// holds them, as 32-bit floats or rounded to half. Throws ToolError naming
// the file on failure and removes what was written of it.
void WriteExr(const std::filesystem::path& path, const image::ImageZ& image, ExrPixelType pixelType, bool alpha);

}  // namespace orvane::abdump
