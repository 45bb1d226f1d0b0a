// The subcommands of abdump. Each returns its exit status (tool_error.h) and
// throws ToolError for a failure the user can act on; main prints it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::abdump {

enum class Transfer;

struct InfoOptions {
    std::vector<std::filesystem::path> dumps;
    // One JSON object per file, one per line (JSON Lines).
    bool json = false;
};
// Reports each dump on `out`, in the order given; each problem also goes to
// `err`, naming the file. A file that cannot be read is reported and the
// next one examined.
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

enum class ExrPixelType { float32, half };

struct ExportOptions {
    std::filesystem::path dump;
    std::filesystem::path output;  // .bmp, .png, .exr or .pfm
    // EXR only.
    std::optional<ExrPixelType> exrPixelType;
    bool alpha = false;  // write colour component 3 as the EXR's A channel
    // PNG only; sRGB, no exposure and 8 bits by default.
    std::optional<Transfer> transfer;
    std::optional<double> exposureStops;
    std::optional<int> bitDepth;
};
// Says on `out` what was written, with its transfer; warnings go to `err`.
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err);

enum class HeatmapQuantity { error, samples, finished };
enum class ScaleKind { linear, logarithmic };

struct HeatmapOptions {
    std::filesystem::path dump;
    std::filesystem::path output;  // .png
    HeatmapQuantity show = HeatmapQuantity::error;
    // The values at the two ends of the colour ramp, and how values are
    // placed between them; defaults in heatmap_scale.h.
    std::optional<std::pair<double, double>> range;
    std::optional<ScaleKind> scale;
    // A band under the map with title, unit, colour bar and labelled ticks;
    // without it the map has exactly the picture's size, to lay over it.
    bool legend = false;
    // The map laid over the picture (in grey) with this opacity.
    bool overlay = false;
    double opacity = 0.6;
    double exposureStops = 0.0;  // of the picture under the overlay
    // The legend's font; DejaVu Sans (and Bold for the title) by default.
    std::optional<std::filesystem::path> font;
};
// Prints the scale on `out`.
int RunHeatmap(const HeatmapOptions& options, std::ostream& out);

struct MergeOptions {
    std::filesystem::path output;
    std::vector<std::filesystem::path> dumps;
    float threshold = 0.0f;
    std::int32_t minSamples = 0;
    std::int32_t maxSamples = 0;
    // Merge a file given twice, or two files of identical content, anyway.
    bool allowDuplicates = false;
};
// Reports the merged state on `out`; draws a progress bar on `progress`
// when there is one (main passes the standard error stream when it is a
// terminal).
int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream* progress);

struct DiffOptions {
    std::filesystem::path first;
    std::filesystem::path second;
    // Two values are equal when their difference is at most `tolerance`, or
    // at most `relativeTolerance` times the larger magnitude.
    double tolerance = 0.0;
    double relativeTolerance = 0.0;
    // The dumps still count as equal when at most this per cent of the
    // pixels holds a value beyond the tolerance (and the tiles agree).
    double failPercent = 0.0;
    bool json = false;
    // A picture of the absolute differences of red, green and blue: .exr
    // (as they are) or .png (times `differenceScale`, sRGB).
    std::optional<std::filesystem::path> differencePicture;
    double differenceScale = 1.0;
};
int RunDiff(const DiffOptions& options, std::ostream& out);

}  // namespace orvane::abdump
