// abdump info: what a dump holds and whether it is sound.
#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "dump_input.h"
#include "tile_statistics.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

// Examines dump files one at a time and reports on each as text or as a JSON object. Inspect
// gathers its findings in an InfoReport, first the layout and then, only if that is sound, figures
// from the loaded block; ToJson and PrintText just format that report. RunInfo drives the loop and
// folds the outcomes into one exit status. A report is malformed for one of two reasons: a layout
// problem, which leaves `tiles` empty, or a tile index problem, which is found after loading and
// leaves `tiles` filled.
struct InfoReport {
    DumpLayout layout;
    std::vector<std::string> problems;    // empty: well-formed
    std::vector<std::string> notes;       // worth knowing, but sound
    std::optional<TileStatistics> tiles;  // when the block could be read

    // Stricter than the layout's own IsWellFormed: it also turns false when the layout is fine but
    // Inspect finds a tile index problem in the loaded block.
    bool IsWellFormed() const { return problems.empty(); }
};

// A malformed file is an ordinary result here, recorded in `problems`. A ToolError from the calls
// below passes through to RunInfo, and that file then gets no report.
InfoReport Inspect(const std::filesystem::path& path) {
    InfoReport report{ReadDumpLayout(path), {}, {}, std::nullopt};
    // Returning here keeps LoadDump from running on a layout that failed its check; the notes stay
    // empty as well.
    if (!report.layout.IsWellFormed()) {
        report.problems.push_back(report.layout.Problem());
        return report;
    }
    // Notes do not count towards the verdict: a file with trailing bytes is still well-formed and
    // leaves the exit status alone.
    if (const std::uint64_t trailing = report.layout.TrailingBytes(); trailing != 0)
        report.notes.push_back(std::to_string(trailing) + " bytes after the block, which loading ignores");
    if (report.layout.IsStream()) {
        report.notes.push_back(report.layout.streamed->moreFollowed
                                   ? "read as a stream, which went on after the block; what followed was not read"
                                   : "read as a stream");
    }

    const auto dump = LoadDump(report.layout);
    // The statistics are still taken after a tile index problem, so such a report shows both the
    // problem and the figures.
    if (const auto problem = TileIndexProblem(dump->image())) report.problems.push_back(*problem);
    report.tiles = SummariseTiles(dump->image());
    return report;
}

// A picture or other known file: its bytes read as a dump's size field and
// header would be numbers that mean nothing, so they are left out.
bool IsOtherFormat(const DumpLayout& layout) { return !layout.recognisedFormat.empty(); }

// JSON has no NaN or infinity: such a value is written as null.
nlohmann::ordered_json Number(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

// Keys come out in the order they are assigned, because ordered_json keeps insertion order. A
// reader must tell null from missing: `sizeField` is null when there is none to show, while
// `width` to `progress`, and the three tile objects, are left out altogether.
nlohmann::ordered_json ToJson(const InfoReport& report) {
    const DumpLayout& layout = report.layout;
    nlohmann::ordered_json json;
    json["file"] = DisplayPath(layout.path);
    json["stream"] = layout.IsStream();
    json["fileLength"] = layout.prefix.fileLength;
    // `&&` binds tighter than `?:`, so both conditions guard the value. The empty ordered_json
    // gives the two arms one type and is written as null.
    json["sizeField"] = layout.HoldsSizeField() && !IsOtherFormat(layout) ? nlohmann::ordered_json(layout.prefix.sizeField)
                                                                            : nlohmann::ordered_json();
    json["wellFormed"] = report.IsWellFormed();
    json["problems"] = report.problems;
    json["notes"] = report.notes;
    json["recognisedFormat"] = layout.recognisedFormat.empty() ? nlohmann::ordered_json()
                                                               : nlohmann::ordered_json(layout.recognisedFormat);
    if (layout.HoldsHeader() && !IsOtherFormat(layout)) {
        const image::ImageHeader& header = layout.prefix.header;
        json["width"] = header.width;
        json["height"] = header.height;
        // The header is shown for malformed layouts too, so its dimensions may have no geometry;
        // the two derived values are then null.
        const auto geometry = image::GeometryFor(header.width, header.height);
        json["blockSize"] = geometry ? nlohmann::ordered_json(geometry->blockSize) : nlohmann::ordered_json();
        json["tileCount"] = geometry ? nlohmann::ordered_json(geometry->tileCount) : nlohmann::ordered_json();
        // Only the lowest bit decides: 3 gives true, 2 gives false.
        json["isEmpty"] = (header.isEmpty & 1) != 0;
        json["progress"] = Number(header.progress);
    }
    if (report.tiles) {
        const TileStatistics& tiles = *report.tiles;
        json["tiles"] = {{"finished", tiles.finished}, {"open", tiles.open}, {"withoutSamples", tiles.withoutSamples}};
        json["samples"] = {{"min", tiles.samplesMin}, {"median", tiles.samplesMedian}, {"max", tiles.samplesMax}};
        json["error"] = {{"min", Number(tiles.errorMin)},
                         {"median", Number(tiles.errorMedian)},
                         {"mean", Number(tiles.errorMean)},
                         {"max", Number(tiles.errorMax)},
                         {"notFinite", tiles.errorNotFinite}};
    }
    return json;
}

void PrintText(const InfoReport& report, std::ostream& out) {
    const DumpLayout& layout = report.layout;
    // setw holds for the label alone, but left alignment would stick to the stream, so it is set
    // back to right before the caller appends the value.
    const auto row = [&out](const char* label) -> std::ostream& {
        return out << std::left << std::setw(14) << label << std::right;
    };
    row("file") << DisplayPath(layout.path) << '\n';
    row("well-formed") << (report.IsWellFormed() ? "yes" : "no") << '\n';
    for (const std::string& problem : report.problems) row("problem") << problem << '\n';
    for (const std::string& note : report.notes) row("note") << note << '\n';
    row("file length") << layout.prefix.fileLength << (layout.IsStream() ? " bytes read from a stream\n" : " bytes\n");
    if (IsOtherFormat(layout)) {
        row("format") << layout.recognisedFormat << '\n';
        return;
    }
    if (layout.HoldsSizeField()) row("size field") << layout.prefix.sizeField << " bytes\n";
    if (layout.HoldsHeader()) {
        const image::ImageHeader& header = layout.prefix.header;
        row("dimensions") << header.width << " x " << header.height;
        // The dimensions line is still open at this point, and each branch has to end it.
        if (const auto geometry = image::GeometryFor(header.width, header.height)) {
            out << " (" << geometry->tileCount << " tiles of 16 x 16)\n";
            row("block size") << geometry->blockSize << " bytes\n";
        } else {
            out << '\n';
        }
        row("isEmpty") << header.isEmpty << ((header.isEmpty & 1) != 0 ? " (empty)" : " (holds a batch)") << '\n';
        row("progress") << header.progress << '\n';
    }
    if (report.tiles) {
        const TileStatistics& tiles = *report.tiles;
        row("tiles") << tiles.finished << " finished, " << tiles.open << " open, " << tiles.withoutSamples
                     << " without samples\n";
        row("samples") << "min " << tiles.samplesMin << ", median " << tiles.samplesMedian << ", max "
                       << tiles.samplesMax << '\n';
        row("error score") << "min " << tiles.errorMin << ", median " << tiles.errorMedian << ", mean "
                           << tiles.errorMean << ", max " << tiles.errorMax;
        if (tiles.errorNotFinite != 0) out << " (" << tiles.errorNotFinite << " not finite, left out)";
        out << '\n';
    }
}

// An indent of -1 puts the whole object on one line, and a line break inside a string is escaped,
// so each object keeps to its own line as JSON Lines needs.
nlohmann::ordered_json::string_t OneLine(const nlohmann::ordered_json& json) {
    // Invalid UTF-8 in a path is replaced rather than failing the report.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// The status covers all files and only gets worse: a file that could not be examined outranks a
// malformed one, which outranks success, whatever their order.
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err) {
    int status = kExitSuccess;
    bool first = true;
    for (const std::filesystem::path& path : options.dumps) {
        std::optional<InfoReport> report;
        try {
            report = Inspect(path);
        } catch (const ToolError& error) {
            // The next file is still examined; the failure decides the status.
            err << "abdump: " << error.what() << '\n';
            // In JSON mode a failed file still gets its line, with `error` in place of the
            // report's keys, so there is one object per input.
            if (options.json) {
                nlohmann::ordered_json json;
                json["file"] = DisplayPath(path);
                json["error"] = error.what();
                out << OneLine(json) << '\n';
            }
            status = kExitFailure;
            continue;
        }
        if (options.json) {
            out << OneLine(ToJson(*report)) << '\n';
        } else {
            // The blank line separates reports. `first` is cleared only after a report was
            // printed, so a failed first file does not leave a blank line at the top.
            if (!first) out << '\n';
            PrintText(*report, out);
        }
        first = false;
        for (const std::string& problem : report->problems)
            err << "abdump: " << DisplayPath(path) << ": " << problem << '\n';
        // The test for success keeps a later malformed file from lowering an earlier failure to a
        // verdict.
        if (!report->IsWellFormed() && status == kExitSuccess) status = kExitVerdict;
    }
    out.flush();
    return status;
}

}  // namespace orvane::abdump
