// What every picture abdump writes records about where it came from: the
// software, the source dump and the state of the render it shows. PNGs carry
// it as text chunks, EXRs as header attributes (exr_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_z.h"
#include "png_writer.h"

namespace orvane::abdump {

struct Provenance {
    std::string software;    // "abdump 0.1.0", the project's version
    std::string sourceDump;  // the dump's path as the user gave it
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Samples per pixel over the tiles; the median is the lower middle value.
    std::int32_t samplesMin = 0;
    std::int32_t samplesMedian = 0;
    std::int32_t samplesMax = 0;
    float progress = 0.0f;  // the header's, as the last evaluation left it
    std::int32_t tilesFinished = 0;
    std::int32_t tileCount = 0;
};

// "abdump " and the project's version.
std::string SoftwareName();

Provenance ProvenanceOf(const std::filesystem::path& dump, const image::ImageZ& image);

// A float as the shortest text that reads back as the same float.
std::string ExactText(float value);

// Keywords "Software", "Source dump", "Dimensions", "Samples per pixel",
// "Progress" and "Tiles finished".
std::vector<PngText> PngTextsOf(const Provenance& provenance);

}  // namespace orvane::abdump
