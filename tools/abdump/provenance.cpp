/*
 * Gathers a dump's origin and render state into one Provenance and turns it into PNG text chunks.
 * ProvenanceOf takes size and progress from the image header and the sample and tile figures from
 * SummariseTiles, so its image must be attached and hold at least one tile. PngTextsOf only
 * formats that record and never goes back to the dump.
 */
#include "provenance.h"

#include <charconv>

#include "orvane_version.h"
#include "tile_statistics.h"
#include "tool_error.h"

namespace orvane::abdump {

std::string SoftwareName() { return std::string("abdump ") + kVersion; }

Provenance ProvenanceOf(const std::filesystem::path& dump, const image::ImageZ& image) {
    const TileStatistics tiles = SummariseTiles(image);
    Provenance provenance;
    provenance.software = SoftwareName();
    provenance.sourceDump = DisplayPath(dump);
    provenance.width = image.header->width;
    provenance.height = image.header->height;
    provenance.samplesMin = tiles.samplesMin;
    provenance.samplesMedian = tiles.samplesMedian;
    provenance.samplesMax = tiles.samplesMax;
    provenance.progress = image.header->progress;
    provenance.tilesFinished = tiles.finished;
    provenance.tileCount = tiles.tiles;
    return provenance;
}

std::string ExactText(float value) {
    // The shortest text that reads back as the same float, in plain or
    // exponent notation, whichever is shorter ("20", "0.4375", "1e+20"),
    // and independent of the locale.
    char text[32];
    // No error check is needed: the longest shortest-form float, such as -1.1754944e-38, fits
    // easily in 32 characters. to_chars writes no terminator, so result.ptr marks the end of the
    // text.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::vector<PngText> PngTextsOf(const Provenance& provenance) {
    return {
        {"Software", provenance.software},
        {"Source dump", provenance.sourceDump},
        {"Dimensions", std::to_string(provenance.width) + " x " + std::to_string(provenance.height)},
        {"Samples per pixel", "min " + std::to_string(provenance.samplesMin) + ", median " +
                                  std::to_string(provenance.samplesMedian) + ", max " +
                                  std::to_string(provenance.samplesMax)},
        {"Progress", ExactText(provenance.progress)},
        {"Tiles finished", std::to_string(provenance.tilesFinished) + " of " + std::to_string(provenance.tileCount)},
    };
}

}  // namespace orvane::abdump
