// abdump heatmap: the tile table as a picture to lay over the render.
#include <ostream>

#include "commands.h"
#include "dump_input.h"
#include "heatmap.h"
#include "png_writer.h"
#include "tool_error.h"

namespace orvane::abdump {

// Checks the arguments before loading, so a wrong extension or range fails without reading the
// dump. One scale serves the colours, the legend and the description, which goes into the PNG and
// the printed line alike; choosing it twice could let them drift apart.
int RunHeatmap(const HeatmapOptions& options, std::ostream& out) {
    if (LowerCaseExtension(options.output) != ".png") FailOn(options.output, "a heatmap is written as .png");
    // Written as a negation so that a NaN end is refused too, along with equal ends such as 5 and
    // 5.
    if (options.range && !(options.range->first < options.range->second))
        throw ToolError("--range: the low end must be below the high end");

    const auto dump = LoadWellFormedDump(options.dump);
    const std::vector<double> values = TileValues(dump->image(), options.show);
    const HeatmapScale scale = ChooseScale(values, options.show, options.range);
    const RgbPicture picture = RenderHeatmap(dump->image(), values, scale, options.legend);
    const std::string description = DescribeScale(scale);
    WritePng(options.output, PngImage{picture.width,
                                      picture.height,
                                      picture.rgb,
                                      0.0,
                                      {{"Software", "abdump heatmap"}, {"Description", description}}});
    out << DisplayPath(options.output) << ": " << picture.width << " x " << picture.height
        << ", one 16 x 16 cell per tile; " << description << '\n';
    return kExitSuccess;
}

}  // namespace orvane::abdump
