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

struct InfoOptions {
    std::filesystem::path dump;
    bool json = false;
};
// Reports the dump on `out`; each problem also goes to `err`, naming the file.
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

enum class ExrPixelType { float32, half };

struct ExportOptions {
    std::filesystem::path dump;
    std::filesystem::path output;  // .bmp, .png, .exr or .pfm
    ExrPixelType exrPixelType = ExrPixelType::float32;
    bool exrAlpha = false;  // write colour component 3 as the EXR's A channel
};
int RunExport(const ExportOptions& options);

enum class HeatmapQuantity { error, samples, finished };

struct HeatmapOptions {
    std::filesystem::path dump;
    std::filesystem::path output;  // .png
    HeatmapQuantity show = HeatmapQuantity::error;
    // The values mapped to the two ends of the colour ramp; by default the
    // smallest and largest finite value in the dump.
    std::optional<std::pair<double, double>> range;
    // Appends a colour bar with its end values under the map; without it the
    // map has exactly the picture's size, to lay over it.
    bool legend = false;
};
// Prints the scale on `out`.
int RunHeatmap(const HeatmapOptions& options, std::ostream& out);

struct MergeOptions {
    std::filesystem::path output;
    std::vector<std::filesystem::path> dumps;
    float threshold = 0.0f;
    std::int32_t minSamples = 0;
    std::int32_t maxSamples = 0;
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
};
int RunDiff(const DiffOptions& options, std::ostream& out);

}  // namespace orvane::abdump
