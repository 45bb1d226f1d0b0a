// abdump: inspect, export, map, merge and compare the library's dump files.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>

#include "colour_encoding.h"
#include "commands.h"
#include "provenance.h"
#include "terminal.h"
#include "tool_error.h"

namespace {

using namespace orvane::abdump;

// Turns the command line into one options structure and hands it to the matching command. Run
// declares the subcommands with CLI11, which writes parsed values straight into local variables;
// after parsing, the chosen branch converts the texts among them to paths, enumerators and
// optional settings, then returns the command's exit status. main wraps this so that a standard
// exception ends as a message on standard error and the failure status. Conversion has to wait
// until parse has returned, since the variables hold only their defaults before that.
std::filesystem::path PathArgument(const std::string& text) { return std::filesystem::path(text); }

int Run(int argc, char** argv) {
    CLI::App app{
        "Inspect, export, map, merge and compare the dump files of the accumulation library.\n"
        "Pixel coordinates count from the top-left pixel, as in every exported picture.\n"
        "Exit status: 0 done, 1 a negative verdict (info: malformed dump; diff: different), 2 error."};
    // Exactly one subcommand must be given. The shared variables below and the unconditional diff
    // branch at the end both rely on this.
    app.require_subcommand(1);
    app.set_version_flag("--version", SoftwareName());

    // Several subcommands bind the same variables, which works because only one of them is parsed
    // per run. CLI11 keeps references to them, so they must stay alive until parse has returned.
    std::string dump, output, second;
    std::vector<std::string> inputs;

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "What dumps hold, and whether they are well-formed");
    infoCommand->add_option("DUMP", inputs, "dump files (pipes and devices are read as streams)")->required();
    infoCommand->add_flag("--json", info.json, "print one JSON object per file, one per line (JSON Lines)");

    ExportOptions exportOptions;
    std::string pixelType, transfer;
    // These initial values do not reach RunExport by themselves: each is copied into the options
    // only if its option was given.
    double exposure = 0.0;
    int bitDepth = 8;
    CLI::App* exportCommand = app.add_subcommand("export", "The picture as .bmp, .png, .exr or .pfm (by extension)");
    exportCommand->add_option("DUMP", dump, "dump file")->required();
    exportCommand->add_option("OUT", output, "picture to write")->required();
    auto* pixelTypeOption = exportCommand->add_option("--pixel-type", pixelType, "EXR: float (the default) or half")
                                ->check(CLI::IsMember({"float", "half"}));
    exportCommand->add_flag("--alpha", exportOptions.alpha, "EXR: also write colour component 3 as A");
    auto* transferOption =
        exportCommand->add_option("--transfer", transfer, "PNG: srgb (the default) or gamma2.2 (the BMP's bytes)")
            ->check(CLI::IsMember({"srgb", "gamma2.2"}));
    auto* exposureOption =
        exportCommand->add_option("--exposure", exposure, "PNG: scale the linear colours by 2^STOPS first");
    auto* bitDepthOption =
        exportCommand->add_option("--bit-depth", bitDepth, "PNG: 8 (the default) or 16 bits per sample")
            ->check(CLI::IsMember({8, 16}));

    HeatmapOptions heatmap;
    // The initial value of `show` is also the default printed by --help, because
    // capture_default_str reads the bound variable when it is called.
    std::string show = "error", scale, font;
    std::vector<double> range;
    CLI::App* heatmapCommand = app.add_subcommand("heatmap", "One 16 x 16 cell per tile, to lay over the picture");
    heatmapCommand->add_option("DUMP", dump, "dump file")->required();
    heatmapCommand->add_option("OUT", output, "PNG to write")->required();
    heatmapCommand->add_option("--show", show, "what the cells show")
        ->check(CLI::IsMember({"error", "samples", "finished"}))
        ->capture_default_str();
    heatmapCommand->add_option("--range", range, "values at the two ends of the colour ramp (LOW HIGH)")->expected(2);
    heatmapCommand->add_option("--scale", scale, "log (the default) or linear")->check(CLI::IsMember({"log", "linear"}));
    heatmapCommand->add_flag("--legend", heatmap.legend, "add a legend under the map (the PNG grows taller)");
    // The flag is kept because --opacity and --exposure name it in needs(): giving either without
    // --overlay is a parse error.
    auto* overlayFlag =
        heatmapCommand->add_flag("--overlay", heatmap.overlay, "lay the map over the picture, shown in grey");
    heatmapCommand->add_option("--opacity", heatmap.opacity, "the map's opacity over the picture")
        ->capture_default_str()
        ->needs(overlayFlag);
    heatmapCommand->add_option("--exposure", heatmap.exposureStops, "of the picture under the map, in stops")
        ->needs(overlayFlag);
    heatmapCommand->add_option("--font", font, "TrueType font of the legend (default: DejaVu Sans)");

    MergeOptions merge;
    CLI::App* mergeCommand = app.add_subcommand("merge", "The sample-weighted union of dumps of one render");
    // Positionals are filled in the order they are declared, so OUT must come before the
    // open-ended DUMP list: `merge all a b` writes `all` from `a` and `b`.
    mergeCommand->add_option("OUT", output, "merged dump to write")->required();
    mergeCommand->add_option("DUMP", inputs, "dumps to merge, the first one taken as the accumulation image")
        ->required();
    // Parsing only ensures that these three are numbers; RunMerge checks their ranges and how the
    // two sample counts relate.
    mergeCommand->add_option("--threshold", merge.threshold, "relative-error threshold of the tile evaluation")
        ->required();
    mergeCommand->add_option("--min-samples", merge.minSamples, "samples a tile needs before it may finish")
        ->required();
    mergeCommand->add_option("--max-samples", merge.maxSamples, "samples after which a tile is finished")->required();
    mergeCommand->add_flag("--allow-duplicates", merge.allowDuplicates,
                           "merge a file given twice, or files of identical content, all the same");

    DiffOptions diff;
    std::string differencePicture;
    CLI::App* diffCommand = app.add_subcommand("diff", "Whether two dumps are equal, and how they differ");
    diffCommand->add_option("DUMP1", dump, "first dump")->required();
    diffCommand->add_option("DUMP2", second, "second dump")->required();
    diffCommand->add_option("--tolerance", diff.tolerance, "largest absolute difference counted as equal")
        ->capture_default_str();
    diffCommand
        ->add_option("--relative-tolerance", diff.relativeTolerance,
                     "largest difference relative to the larger magnitude counted as equal")
        ->capture_default_str();
    diffCommand
        ->add_option("--fail-percent", diff.failPercent,
                     "per cent of pixels that may be over the tolerance and the dumps still equal")
        ->capture_default_str();
    diffCommand->add_flag("--json", diff.json, "print one JSON object for scripts");
    diffCommand->add_option("-o,--output", differencePicture,
                            "write the absolute differences of red, green, blue as .exr or .png");
    // Options belong to their subcommand, so this numeric --scale does not clash with the
    // heatmap's --scale, which takes a word.
    diffCommand->add_option("--scale", diff.differenceScale, "PNG difference picture: multiply the differences by this")
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version. app.exit prints the text or the error and
        // returns 0 for those two, but its own codes for real errors, such as 105 for a failed
        // check; these are folded into the tool's one failure status.
        return app.exit(error) == 0 ? kExitSuccess : kExitFailure;
    }

    if (infoCommand->parsed()) {
        for (const std::string& input : inputs) info.dumps.push_back(PathArgument(input));
        return RunInfo(info, std::cout, std::cerr);
    }
    if (exportCommand->parsed()) {
        exportOptions.dump = PathArgument(dump);
        exportOptions.output = PathArgument(output);
        // count() tells an option that was given from one left out, even when the value given
        // equals the default: `--bit-depth 8` sets the field, no option leaves it as it was.
        if (pixelTypeOption->count() > 0)
            exportOptions.exrPixelType = pixelType == "half" ? ExrPixelType::half : ExrPixelType::float32;
        if (transferOption->count() > 0)
            exportOptions.transfer = transfer == "gamma2.2" ? Transfer::gamma22 : Transfer::srgb;
        if (exposureOption->count() > 0) exportOptions.exposureStops = exposure;
        if (bitDepthOption->count() > 0) exportOptions.bitDepth = bitDepth;
        return RunExport(exportOptions, std::cout, std::cerr);
    }
    if (heatmapCommand->parsed()) {
        heatmap.dump = PathArgument(dump);
        heatmap.output = PathArgument(output);
        // The IsMember check has already refused other words, so the last arm can only mean
        // "error".
        heatmap.show = show == "samples"    ? HeatmapQuantity::samples
                       : show == "finished" ? HeatmapQuantity::finished
                                            : HeatmapQuantity::error;
        // Without --range the vector is empty and the range stays unset; expected(2) has made any
        // other length a parse error.
        if (range.size() == 2) heatmap.range = std::make_pair(range[0], range[1]);
        // An empty text means the option was not given, which leaves the choice of scale to the
        // heatmap command.
        if (!scale.empty()) heatmap.scale = scale == "linear" ? ScaleKind::linear : ScaleKind::logarithmic;
        if (!font.empty()) heatmap.font = PathArgument(font);
        return RunHeatmap(heatmap, std::cout);
    }
    if (mergeCommand->parsed()) {
        merge.output = PathArgument(output);
        for (const std::string& input : inputs) merge.dumps.push_back(PathArgument(input));
        // The progress stream is a pointer so that it can be absent: when standard error is not a
        // terminal, RunMerge gets null.
        return RunMerge(merge, std::cout, StandardErrorIsTerminal() ? &std::cerr : nullptr);
    }
    // Only diff is left once the four branches above have not returned. A new subcommand needs its
    // own branch before this point, or it would run as diff.
    diff.first = PathArgument(dump);
    diff.second = PathArgument(second);
    if (!differencePicture.empty()) diff.differencePicture = PathArgument(differencePicture);
    return RunDiff(diff, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    // bad_alloc derives from std::exception, so its handler must stand before the general one to
    // give its own message. Parse errors do not get this far, as Run handles them, and RunInfo
    // deals with each file's ToolError itself.
    try {
        return Run(argc, argv);
    } catch (const ToolError& error) {
        std::cerr << "abdump: " << error.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "abdump: out of memory\n";
    } catch (const std::exception& error) {
        std::cerr << "abdump: " << error.what() << '\n';
    }
    // Reached only after one of the handlers, so an exception ends with status 2 and cannot be
    // mistaken for the negative verdict 1.
    return kExitFailure;
}
