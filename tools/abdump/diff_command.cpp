// abdump diff: whether two dumps hold the same render state, and where not,
// with the figures an image comparison tool gives for their pictures.
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "colour_encoding.h"
#include "commands.h"
#include "dump_comparison.h"
#include "dump_input.h"
#include "exr_writer.h"
#include "png_writer.h"
#include "provenance.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

using Json = nlohmann::ordered_json;

// Tiles listed by name before the list is cut short.
constexpr std::size_t kListedTiles = 10;
// Shared by the text and the JSON report, so both state the same convention.
constexpr const char* kCoordinates = "pixel coordinates (x, y) count from the top-left pixel";
// Indexed by the channel number 0 to 2 of the largest picture error.
constexpr std::array<const char*, 3> kPictureChannels = {"red", "green", "blue"};

// JSON has no NaN or infinity: such a value is written as null.
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(); }

// A negative x marks a position that was never set, because no pair of values differed; it prints
// as a dash.
std::string At(std::int32_t x, std::int32_t y) {
    return x < 0 ? "-" : "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// With eight significant digits, enough to tell apart what differs in the
// last bits.
std::string Triplet(const std::array<float, 3>& values) {
    // Three values of at most 14 characters each, such as -1.2345678e-38, with two separators and
    // the terminator need 47 characters, so nothing is cut off.
    char text[96];
    std::snprintf(text, sizeof text, "%.8g, %.8g, %.8g", static_cast<double>(values[0]),
                  static_cast<double>(values[1]), static_cast<double>(values[2]));
    return text;
}

void PrintPicture(const PictureDifference& picture, std::int64_t pixels, std::ostream& out) {
    // Pads the label and hands the stream back for the figure to follow. The width lasts for one
    // item only, but the alignment sticks, so it is set back to right each time.
    const auto row = [&out](const char* label) -> std::ostream& {
        return out << "  " << std::left << std::setw(16) << label << std::right;
    };
    out << "picture (red, green, blue, as in the exported pictures):\n";
    row("mean error") << picture.meanError << '\n';
    row("RMS error") << picture.rmsError << '\n';
    row("peak SNR");
    // The ratio is infinite when the RMS error is 0, and a peak would mean nothing then.
    if (std::isfinite(picture.peakSignalToNoise)) {
        out << picture.peakSignalToNoise << " dB (peak " << picture.peak << ")\n";
    } else {
        out << "infinite (equal)\n";
    }
    row("max error") << picture.largest.error;
    // The position, channel and both triplets are filled in together at the first difference, so
    // one check on x covers them all.
    if (picture.largest.x >= 0)
        out << " at " << At(picture.largest.x, picture.largest.y) << ", "
            << kPictureChannels[static_cast<std::size_t>(picture.largest.channel)]
            << ": " << Triplet(picture.largest.first) << " vs " << Triplet(picture.largest.second);
    out << '\n';
    // Counts a pixel once however many of its red, green and blue values are beyond the tolerance:
    // 5 such pixels of 200 print as 2.5 %. Alpha and second moment enter only the wider count
    // printed below the table.
    row("over tolerance") << picture.pixelsOverTolerance << " pixels ("
                          << 100.0 * static_cast<double>(picture.pixelsOverTolerance) / static_cast<double>(pixels)
                          << " %)\n";
    if (picture.notFinite != 0)
        row("not finite") << picture.notFinite << " values differ by NaN or infinity, left out of mean and RMS\n";
}

void PrintComparison(const DumpComparison& comparison, const DiffOptions& options, std::ostream& out) {
    PrintPicture(comparison.picture, comparison.pixels, out);
    // These widths are repeated in the loop below and must change together. Left alignment set
    // here stays in force for the rows until it is reset after them.
    out << std::left << std::setw(15) << "value" << std::setw(16) << "max abs diff" << std::setw(14) << "at (x, y)"
        << std::setw(16) << "max rel diff"
        << "beyond tolerance\n";
    for (int k = 0; k < kComparedChannels; ++k) {
        const ChannelDifference& channel = comparison.channels[static_cast<std::size_t>(k)];
        // At returns one finished string, so the width pads the whole coordinate pair and not just
        // its first number.
        out << std::setw(15) << kChannelNames[static_cast<std::size_t>(k)] << std::setw(16) << channel.maxAbsolute
            << std::setw(14) << At(channel.maxAbsoluteX, channel.maxAbsoluteY) << std::setw(16) << channel.maxRelative
            << channel.beyondTolerance << '\n';
    }
    out << std::right;
    out << "pixels over tolerance in any value: " << comparison.pixelsOverTolerance << " of " << comparison.pixels
        << " (" << comparison.PercentOverTolerance() << " %; at most " << options.failPercent << " % allowed)\n";

    out << "tiles whose samples differ: " << comparison.samples.size();
    // The count above is of all differing tiles, while the list stops at kListedTiles: with 12
    // tiles, ten are named and ", ...)" closes the list.
    for (std::size_t i = 0; i < comparison.samples.size() && i < kListedTiles; ++i) {
        const SampleDifference& tile = comparison.samples[i];
        // The first entry opens the bracket, and the line after the loop closes it only if there
        // was an entry.
        out << (i == 0 ? " (" : ", ") << "tile " << tile.tile << ": " << tile.first << " vs " << tile.second;
    }
    if (!comparison.samples.empty()) out << (comparison.samples.size() > kListedTiles ? ", ...)" : ")");
    out << '\n';
    out << "tiles finished in one only: " << comparison.finishedDiffers << '\n';
    out << "error scores: max abs diff " << comparison.maxErrorScoreDifference << " (not part of the verdict)\n";
}

// Holds the figures of PrintPicture at full precision. Those that may be infinite pass through
// Number, so the peak SNR of equal pictures becomes null.
Json PictureJson(const PictureDifference& picture, std::int64_t pixels) {
    Json json;
    json["channels"] = {"R", "G", "B"};
    json["meanError"] = Number(picture.meanError);
    json["rmsError"] = Number(picture.rmsError);
    json["peakSignalToNoise"] = Number(picture.peakSignalToNoise);
    json["peak"] = Number(picture.peak);
    Json largest;
    largest["error"] = Number(picture.largest.error);
    // Without a difference these keys are left out altogether, and only "error" remains.
    if (picture.largest.x >= 0) {
        largest["x"] = picture.largest.x;
        largest["y"] = picture.largest.y;
        // Wrapped in a string because the JSON library would store a bare char as a number;
        // channel 1 gives "G".
        largest["channel"] = std::string(1, "RGB"[picture.largest.channel]);
        largest["first"] = {Number(picture.largest.first[0]), Number(picture.largest.first[1]),
                            Number(picture.largest.first[2])};
        largest["second"] = {Number(picture.largest.second[0]), Number(picture.largest.second[1]),
                             Number(picture.largest.second[2])};
    }
    json["maxError"] = largest;
    json["pixelsOverTolerance"] = picture.pixelsOverTolerance;
    json["percentOverTolerance"] = 100.0 * static_cast<double>(picture.pixelsOverTolerance) / static_cast<double>(pixels);
    json["notFinite"] = picture.notFinite;
    return json;
}

// Returns a flat object that RunDiff merges into its own, so a key used here must not also be set
// there with another meaning.
Json ComparisonJson(const DumpComparison& comparison) {
    Json json;
    json["picture"] = PictureJson(comparison.picture, comparison.pixels);
    Json channels = Json::array();
    for (int k = 0; k < kComparedChannels; ++k) {
        const ChannelDifference& channel = comparison.channels[static_cast<std::size_t>(k)];
        Json entry;
        entry["name"] = kChannelNames[static_cast<std::size_t>(k)];
        entry["maxAbsolute"] = Number(channel.maxAbsolute);
        // Here the keys stay and hold null when the channel has no difference, so the entries of
        // "values" all have the same shape.
        entry["x"] = channel.maxAbsoluteX < 0 ? Json() : Json(channel.maxAbsoluteX);
        entry["y"] = channel.maxAbsoluteY < 0 ? Json() : Json(channel.maxAbsoluteY);
        entry["maxRelative"] = Number(channel.maxRelative);
        entry["beyondTolerance"] = channel.beyondTolerance;
        channels.push_back(entry);
    }
    json["values"] = channels;
    json["pixels"] = comparison.pixels;
    json["pixelsOverTolerance"] = comparison.pixelsOverTolerance;
    json["percentOverTolerance"] = comparison.PercentOverTolerance();
    // Made an array explicitly: a default Json is null, and would be printed as null instead of []
    // when no tile differs.
    Json samples = Json::array();
    // Each inner pair begins with a string, so the library builds an object from the list and not
    // an array of arrays.
    for (const SampleDifference& tile : comparison.samples)
        samples.push_back({{"tile", tile.tile}, {"first", tile.first}, {"second", tile.second}});
    json["tilesWhoseSamplesDiffer"] = samples;
    json["tilesFinishedInOneOnly"] = comparison.finishedDiffers;
    json["errorScoreMaxDifference"] = Number(comparison.maxErrorScoreDifference);
    return json;
}

// |first - second| of red, green and blue, rows top first; infinite where
// the difference is not a finite number.
LinearPicture DifferenceOf(const image::ImageZ& first, const image::ImageZ& second, float scale) {
    const LinearPicture a = PictureOf(first);
    const LinearPicture b = PictureOf(second);
    // Nothing is subtracted yet: the rows are worked out when the writer or encoder asks for them.
    // The two pictures are captured by value, since the locals are gone by then.
    return {a.width, a.height, [a, b, scale](std::int32_t line, std::span<image::ColorElement> row) {
                std::vector<image::ColorElement> other(row.size());
                // The caller's row first receives the first dump's colours and is then overwritten
                // in place, so only the second dump needs a buffer.
                a.readRow(line, row);
                b.readRow(line, other);
                for (std::size_t x = 0; x < row.size(); ++x) {
                    for (std::size_t k = 0; k < 3; ++k)
                        row[x][k] = static_cast<float>(AbsoluteDifference(row[x][k], other[x][k])) * scale;
                    // Would otherwise still hold the first dump's fourth component, which is no
                    // difference.
                    row[x][3] = 0.0f;
                }
            }};
}

void WriteDifferencePicture(const std::filesystem::path& path, const DiffOptions& options, const image::ImageZ& first,
                            const image::ImageZ& second) {
    // Describes the first dump only; the second appears just by its path, in the extra text of
    // either format.
    Provenance provenance = ProvenanceOf(options.first, first);
    const std::string compared = DisplayPath(options.second);
    // The EXR keeps the raw float differences, so the scale passed is 1 and differenceScale has no
    // effect on it.
    if (LowerCaseExtension(path) == ".exr") {
        WriteExr(path, ExrContent{DifferenceOf(first, second, 1.0f), 3, ExrPixelType::float32, provenance,
                                  {{"orvane:comparedWith", compared},
                                   {"comments", "absolute difference of red, green and blue"}}});
        return;
    }
    const float scale = static_cast<float>(options.differenceScale);
    // The default encoding is sRGB, 8 bits and no exposure, and the depth and transfer given to
    // WritePng below must match it. With a scale of 10, a difference of 0.05 becomes 0.5 and is
    // stored as 188; an infinite one is stored as 255.
    const EncodedPicture picture = EncodePicture(DifferenceOf(first, second, scale), ColourEncoding{});
    std::vector<PngText> texts = PngTextsOf(provenance);
    texts.emplace_back("Compared with", compared);
    // Records the scale as the float that was applied, so that a reader of the picture can work
    // back to the real differences.
    texts.emplace_back("Description", "absolute difference of red, green and blue, times " +
                                          ExactText(scale) + ", sRGB-encoded");
    WritePng(path, PngImage{picture.width, picture.height, 8, picture.bytes, Transfer::srgb, texts});
}

void CheckOptions(const DiffOptions& options) {
    // Written as a negated comparison so that NaN, for which each comparison is false, is refused
    // along with negative numbers. The checks below do the same.
    if (!(options.tolerance >= 0.0) || !(options.relativeTolerance >= 0.0))
        throw ToolError("--tolerance and --relative-tolerance must be 0 or more");
    if (!(options.failPercent >= 0.0 && options.failPercent <= 100.0))
        throw ToolError("--fail-percent must lie in 0 .. 100");
    if (!(options.differenceScale > 0.0) || !std::isfinite(options.differenceScale))
        throw ToolError("--scale must be a positive number");
    // Checked before the dumps are loaded, so a wrong extension is reported before any comparison
    // is done. WriteDifferencePicture relies on it, since it writes a PNG for whatever is not
    // .exr.
    if (options.differencePicture) {
        const std::string extension = LowerCaseExtension(*options.differencePicture);
        if (extension != ".exr" && extension != ".png")
            FailOn(*options.differencePicture, "a difference picture is written as .exr or .png");
    }
}

}  // namespace

// Returns kExitSuccess for equal dumps and kExitVerdict for different ones; bad options end in a
// ToolError instead. All options are checked first, then both dumps are loaded, and their sizes
// are compared before any pixel is.
int RunDiff(const DiffOptions& options, std::ostream& out) {
    CheckOptions(options);
    const auto first = LoadWellFormedDump(options.first);
    const auto second = LoadWellFormedDump(options.second);
    // References into the loaded dumps, which stay alive until the function returns.
    const image::ImageHeader& a = *first->image().header;
    const image::ImageHeader& b = *second->image().header;

    // The keys keep the order in which they are added, so the inputs and tolerances come first
    // whichever way the comparison ends.
    Json json;
    json["first"] = DisplayPath(options.first);
    json["second"] = DisplayPath(options.second);
    json["coordinates"] = kCoordinates;
    json["tolerance"] = options.tolerance;
    json["relativeTolerance"] = options.relativeTolerance;
    json["failPercent"] = options.failPercent;
    // CompareDumps takes the size from the first dump and indexes both with it, so it must not be
    // reached with unequal sizes. No tolerance or fail percentage can make up for this difference.
    if (a.width != b.width || a.height != b.height) {
        if (options.json) {
            json["dimensions"] = {{"first", {a.width, a.height}}, {"second", {b.width, b.height}}};
            json["verdict"] = "different";
            json["reason"] = "dimensions";
            // An indent of -1 puts the object on one line. The replace handler substitutes bytes
            // that are not valid UTF-8, as a path may contain, where the default would throw.
            out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        } else {
            out << "comparing " << DisplayPath(options.first) << " and " << DisplayPath(options.second) << '\n'
                << "dimensions differ: " << a.width << " x " << a.height << " vs " << b.width << " x " << b.height
                << "\nverdict: different (dimensions)\n";
        }
        // Goes to the error stream so that `out` still holds nothing but the one JSON object.
        if (options.differencePicture) std::cerr << "abdump: no difference picture: the dimensions differ\n";
        return kExitVerdict;
    }

    const DumpComparison comparison =
        CompareDumps(first->image(), second->image(), Tolerance{options.tolerance, options.relativeTolerance});
    // Written before any of the report and whatever the verdict, so equal dumps give a black
    // picture.
    if (options.differencePicture)
        WriteDifferencePicture(*options.differencePicture, options, first->image(), second->image());
    const bool equal = comparison.Equal(options.failPercent);

    if (options.json) {
        json["width"] = a.width;
        json["height"] = a.height;
        // Merges the comparison's keys into the top level, after the ones set above.
        json.update(ComparisonJson(comparison));
        // Given for information in [first, second] order; neither value enters the verdict.
        json["header"] = {{"isEmpty", {a.isEmpty, b.isEmpty}}, {"progress", {Number(a.progress), Number(b.progress)}}};
        json["verdict"] = equal ? "equal" : "different";
        out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        return equal ? kExitSuccess : kExitVerdict;
    }
    out << "comparing " << DisplayPath(options.first) << " and " << DisplayPath(options.second) << '\n';
    out << "dimensions: " << a.width << " x " << a.height << "; " << kCoordinates << '\n';
    PrintComparison(comparison, options, out);
    out << "header: isEmpty " << a.isEmpty << " vs " << b.isEmpty << ", progress " << a.progress << " vs " << b.progress
        << " (not part of the verdict)\n";
    if (options.differencePicture) out << "difference picture: " << DisplayPath(*options.differencePicture) << '\n';
    out << "verdict: " << (equal ? "equal" : "different") << " (tolerance " << options.tolerance << ", relative "
        << options.relativeTolerance << ", fail percent " << options.failPercent << ")\n";
    // The same status as in the JSON branch, so scripts can rely on it in either format.
    return equal ? kExitSuccess : kExitVerdict;
}

}  // namespace orvane::abdump
