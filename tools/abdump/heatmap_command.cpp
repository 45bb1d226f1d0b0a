// abdump heatmap: the tile table as a picture, on its own or over the render.
#include <cmath>
#include <ostream>

#include "colour_encoding.h"
#include "commands.h"
#include "dump_input.h"
#include "heatmap.h"
#include "png_writer.h"
#include "provenance.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

// Runs before the dump is loaded, so a bad option is reported without reading it.
void CheckOptions(const HeatmapOptions& options) {
    if (LowerCaseExtension(options.output) != ".png") FailOn(options.output, "a heatmap is written as .png");
    if (options.range) {
        const auto [low, high] = *options.range;
        // Equal ends are refused too, since a range without extent has no positions to spread
        // colours over.
        if (!std::isfinite(low) || !std::isfinite(high) || !(low < high))
            throw ToolError("--range: the low end must be below the high end, both finite");
        // An absent --scale counts as logarithmic here just as in ChooseScale. The finished map is
        // exempt because ChooseScale ignores the range for it.
        if (options.show != HeatmapQuantity::finished && options.scale.value_or(ScaleKind::logarithmic) ==
                                                             ScaleKind::logarithmic && low < 0.0)
            throw ToolError("--range: a logarithmic scale starts at 0 or above; use --scale linear for " +
                            std::to_string(low));
    }
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(options.opacity >= 0.0 && options.opacity <= 1.0)) throw ToolError("--opacity must lie in 0 .. 1");
    if (!std::isfinite(options.exposureStops) || std::fabs(options.exposureStops) > kLargestExposureStops)
        throw ToolError("--exposure must be a number of stops between -100 and 100");
}

}  // namespace

// Turns the tile values into a scale, the scale into a picture, and writes that as PNG with its
// provenance. The summary goes to `out` only after WritePng has returned.
int RunHeatmap(const HeatmapOptions& options, std::ostream& out) {
    CheckOptions(options);
    const auto dump = LoadWellFormedDump(options.dump);
    const image::ImageZ& image = dump->image();
    const std::vector<double> values = TileValues(image, options.show);
    // This one scale serves the map, its legend and the description, so the three agree.
    const HeatmapScale scale = ChooseScale(values, options.show, options.range, options.scale);

    HeatmapLook look;
    look.legend = options.legend;
    // Without an overlay the opacity stays 1.0 and is not used, though CheckOptions still tests
    // the one given.
    if (options.overlay) {
        look.underlay = GreyPicture(image, options.exposureStops);
        look.opacity = options.opacity;
    }
    // A single given font file serves for the labels and the title alike, so the title is then set
    // apart by size and colour only.
    if (options.font) look.fonts = {*options.font, *options.font};
    const Heatmap map = RenderHeatmap(image, values, scale, look);

    // The same sentence goes into the PNG's Description and the printed summary.
    const std::string description = DescribeScale(scale);
    std::vector<PngText> texts = PngTextsOf(ProvenanceOf(options.dump, image));
    texts.emplace_back("Description", description);
    if (options.overlay)
        texts.emplace_back("Overlay", "the map at opacity " + ExactText(static_cast<float>(options.opacity)) +
                                          " over the picture in grey, exposure " +
                                          DescribeExposure(options.exposureStops));
    WritePng(options.output, PngImage{map.picture.width, map.picture.height, 8, map.picture.rgb, Transfer::srgb,
                                      std::move(texts)});

    // The picture's size includes any legend, which is why the map's own size is printed
    // separately when there is one.
    out << DisplayPath(options.output) << ": " << map.picture.width << " x " << map.picture.height << ", sRGB";
    if (options.legend) out << ", the map " << image.header->width << " x " << image.header->height << " above a legend";
    out << "; one 16 x 16 cell per tile";
    if (options.overlay) out << ", over the picture in grey at opacity " << options.opacity;
    out << "; " << description << '\n';
    return kExitSuccess;
}

}  // namespace orvane::abdump
