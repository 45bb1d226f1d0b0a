// Linear OpenEXR files: a dump's colours exactly as stored, or a difference
// picture, with attributes saying where they came from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "picture.h"
#include "provenance.h"

namespace orvane::abdump {

// Attribute names beyond the standard ones ("software" and the Rec. 709 /
// sRGB chromaticities every file gets).
inline constexpr const char* kExrSourceDump = "orvane:sourceDump";
inline constexpr const char* kExrDimensions = "orvane:dimensions";  // V2i: the dump's W, H
inline constexpr const char* kExrSamplesMin = "orvane:samplesMin";
inline constexpr const char* kExrSamplesMedian = "orvane:samplesMedian";
inline constexpr const char* kExrSamplesMax = "orvane:samplesMax";
inline constexpr const char* kExrProgress = "orvane:progress";  // float
inline constexpr const char* kExrTilesFinished = "orvane:tilesFinished";
inline constexpr const char* kExrTileCount = "orvane:tileCount";

struct ExrContent {
    LinearPicture picture;
    // 3: R, G, B from components 0..2; 4: and A from component 3.
    int channels = 3;
    ExrPixelType pixelType = ExrPixelType::float32;
    Provenance provenance;
    // Further string attributes, name and value.
    std::vector<std::pair<std::string, std::string>> strings;
};

// Values as given in 32-bit floats, or rounded to half. Throws ToolError
// naming the file on failure and removes what was written of it.
void WriteExr(const std::filesystem::path& path, const ExrContent& content);

}  // namespace orvane::abdump
