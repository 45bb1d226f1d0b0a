// abdump: inspect, export, map, merge and compare the library's dump files.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>

#include "commands.h"
#include "terminal.h"
#include "tool_error.h"

namespace {

using namespace orvane::abdump;

// Every path argument passes through here once parsing is done, so the way argument text is turned
// into a path is decided in one place.
std::filesystem::path PathArgument(const std::string& text) { return std::filesystem::path(text); }

// Declares the five commands, parses the arguments and then runs the one command that was named.
// CLI11 keeps references to the variables bound below and fills them during parse(), so they must
// all outlive that call, and none holds user input before it. Returns the command's own exit
// status; a ToolError passes through to main.
int Run(int argc, char** argv) {
    CLI::App app{
        "Inspect, export, map, merge and compare the dump files of the accumulation library.\n"
        "Exit status: 0 done, 1 a negative verdict (info: malformed dump; diff: different), 2 error."};
    // Exactly one command must be given. The dispatch at the end relies on this: when none of the
    // other four was parsed, it must be diff.
    app.require_subcommand(1);
    app.set_version_flag("--version", "abdump 1.0");

    // Shared between the commands: several bind their positionals to the same string, which works
    // because only one command is parsed per run.
    std::string dump, output, second;
    std::vector<std::string> inputs;

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "What a dump holds, and whether it is well-formed");
    infoCommand->add_option("DUMP", dump, "dump file")->required();
    infoCommand->add_flag("--json", info.json, "print one JSON object for scripts");

    ExportOptions exportOptions;
    // Options with a fixed set of words are read as text and turned into their enum after parsing.
    // The initial value is the default, and capture_default_str() puts it in the help text.
    std::string pixelType = "float";
    CLI::App* exportCommand = app.add_subcommand("export", "The picture as .bmp, .png, .exr or .pfm (by extension)");
    exportCommand->add_option("DUMP", dump, "dump file")->required();
    exportCommand->add_option("OUT", output, "picture to write")->required();
    exportCommand->add_option("--pixel-type", pixelType, "EXR pixel type")
        ->check(CLI::IsMember({"float", "half"}))
        ->capture_default_str();
    exportCommand->add_flag("--alpha", exportOptions.exrAlpha, "EXR: also write colour component 3 as A");

    HeatmapOptions heatmap;
    std::string show = "error";
    // Stays empty unless --range is given; expected(2) rejects any other number of values, so the
    // size tells later whether the option was used.
    std::vector<double> range;
    CLI::App* heatmapCommand = app.add_subcommand("heatmap", "One 16 x 16 cell per tile, to lay over the picture");
    heatmapCommand->add_option("DUMP", dump, "dump file")->required();
    heatmapCommand->add_option("OUT", output, "PNG to write")->required();
    heatmapCommand->add_option("--show", show, "what the cells show")
        ->check(CLI::IsMember({"error", "samples", "finished"}))
        ->capture_default_str();
    heatmapCommand->add_option("--range", range, "values at the two ends of the colour ramp (LOW HIGH)")->expected(2);
    heatmapCommand->add_flag("--legend", heatmap.legend, "add a colour bar under the map (the PNG grows taller)");

    MergeOptions merge;
    CLI::App* mergeCommand = app.add_subcommand("merge", "The sample-weighted union of dumps of one render");
    // OUT has to be declared before DUMP: positionals are filled in order and DUMP takes all that
    // remain. "merge all.dump a.dump b.dump" writes all.dump from a.dump and b.dump.
    mergeCommand->add_option("OUT", output, "merged dump to write")->required();
    mergeCommand->add_option("DUMP", inputs, "dumps to merge, the first one taken as the accumulation image")
        ->required();
    mergeCommand->add_option("--threshold", merge.threshold, "relative-error threshold of the tile evaluation")
        ->required();
    mergeCommand->add_option("--min-samples", merge.minSamples, "samples a tile needs before it may finish")
        ->required();
    mergeCommand->add_option("--max-samples", merge.maxSamples, "samples after which a tile is finished")->required();

    DiffOptions diff;
    CLI::App* diffCommand = app.add_subcommand("diff", "Whether two dumps are equal, and how they differ");
    diffCommand->add_option("DUMP1", dump, "first dump")->required();
    diffCommand->add_option("DUMP2", second, "second dump")->required();
    // The default shown in the help is whatever DiffOptions initialises the field to.
    diffCommand->add_option("--tolerance", diff.tolerance, "largest absolute difference counted as equal")
        ->capture_default_str();
    diffCommand
        ->add_option("--relative-tolerance", diff.relativeTolerance,
                     "largest difference relative to the larger magnitude counted as equal")
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version also arrive here as exceptions; app.exit() prints their text and
        // returns 0. For real argument errors it returns CLI11's own codes, which are folded into
        // 2 so that they do not stray from the documented statuses.
        return app.exit(error) == 0 ? kExitSuccess : kExitFailure;
    }

    if (infoCommand->parsed()) {
        info.dump = PathArgument(dump);
        return RunInfo(info, std::cout, std::cerr);
    }
    if (exportCommand->parsed()) {
        exportOptions.dump = PathArgument(dump);
        exportOptions.output = PathArgument(output);
        // IsMember has already refused other words, so whatever is not "half" is "float". The same
        // holds for --show below, where the last case is "error".
        exportOptions.exrPixelType = pixelType == "half" ? ExrPixelType::half : ExrPixelType::float32;
        return RunExport(exportOptions);
    }
    if (heatmapCommand->parsed()) {
        heatmap.dump = PathArgument(dump);
        heatmap.output = PathArgument(output);
        heatmap.show = show == "samples"    ? HeatmapQuantity::samples
                       : show == "finished" ? HeatmapQuantity::finished
                                            : HeatmapQuantity::error;
        if (range.size() == 2) heatmap.range = std::make_pair(range[0], range[1]);
        return RunHeatmap(heatmap, std::cout);
    }
    if (mergeCommand->parsed()) {
        merge.output = PathArgument(output);
        for (const std::string& input : inputs) merge.dumps.push_back(PathArgument(input));
        // The summary goes to standard output and the bar to standard error, so redirecting the
        // output keeps the bar out of it. A null stream turns the bar off.
        return RunMerge(merge, std::cout, StandardErrorIsTerminal() ? &std::cerr : nullptr);
    }
    diff.first = PathArgument(dump);
    diff.second = PathArgument(second);
    return RunDiff(diff, std::cout);
}

}  // namespace

// Turns whatever escapes Run into one line on standard error and status 2. The handlers go from
// specific to general, since std::exception would also catch the two before it.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const ToolError& error) {
        std::cerr << "abdump: " << error.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "abdump: out of memory\n";
    } catch (const std::exception& error) {
        std::cerr << "abdump: " << error.what() << '\n';
    }
    return kExitFailure;
}
