// The reference picture as an OpenEXR file. Built where OpenEXR is found
// (every native build; not the cross build for Windows, which Debian has no
// OpenEXR for).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "render/reference_image.h"

namespace orvane::render {

// OpenEXR, 32-bit float channels R, G, B (means) and variance.R, variance.G,
// variance.B, with the sample count in the int attribute "samples". Rows run
// top to bottom as every EXR viewer shows them, so file row r holds y = H-1-r.
// False with a message in `error` when the file cannot be written.
bool WriteReferenceExr(const ReferenceImage& image, const std::filesystem::path& path, std::string& error);
std::optional<ReferenceImage> ReadReferenceExr(const std::filesystem::path& path, std::string& error);

}  // namespace orvane::render
