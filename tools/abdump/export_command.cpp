// abdump export: the picture of a dump as BMP, PNG, OpenEXR or PFM.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "colour_encoding.h"
#include "commands.h"
#include "dump_input.h"
#include "exr_writer.h"
#include "files/bmp.h"
#include "files/picture_rows.h"
#include "pfm_writer.h"
#include "png_writer.h"
#include "provenance.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

// Options that mean something for one format only are refused for the
// others, rather than silently ignored.
void RefuseOptionsThatDoNotApply(const ExportOptions& options, const std::string& extension) {
    // Runs before the dump is loaded, so a wrong option costs no reading. For .exr and .pfm the
    // mere presence of an option counts: --exposure 0 is refused although it would change nothing.
    const bool png = extension == ".png";
    const bool bmp = extension == ".bmp";
    if (options.exrPixelType && extension != ".exr")
        FailOn(options.output, "--pixel-type applies to .exr only");
    if (options.alpha && extension != ".exr")
        FailOn(options.output, "--alpha: only an .exr takes colour component 3, as its A channel; a " +
                                   extension.substr(1) + " has no alpha channel here");
    if (bmp) {
        // An option that asks for what the BMP does anyway is accepted: gamma 2.2, 0 stops or 8
        // bits. Any other value is refused, a NaN exposure included, since NaN differs from 0.
        const char* bmpIs = "the BMP is the library's own export: 8 bits, gamma 2.2, no exposure";
        if (options.transfer && *options.transfer != Transfer::gamma22)
            FailOn(options.output, std::string("--transfer: ") + bmpIs);
        if (options.exposureStops && *options.exposureStops != 0.0)
            FailOn(options.output, std::string("--exposure: ") + bmpIs);
        if (options.bitDepth && *options.bitDepth != 8) FailOn(options.output, std::string("--bit-depth: ") + bmpIs);
    } else if (!png && (options.transfer || options.exposureStops || options.bitDepth)) {
        // Only .exr and .pfm reach this message, because .bmp took the branch above and .png is
        // excluded by the condition. substr(1) drops the dot from the extension.
        FailOn(options.output, "--transfer, --exposure and --bit-depth apply to .png; an " + extension.substr(1) +
                                   " holds the linear values as stored");
    }
    // The finite test is needed beside the limit, because a NaN compares false with any bound and
    // would pass it.
    if (options.exposureStops &&
        (!std::isfinite(*options.exposureStops) || std::fabs(*options.exposureStops) > kLargestExposureStops))
        throw ToolError("--exposure must be a number of stops between -100 and 100");
}

// Stops at the first pixel that is not zero. A stored -0 counts as zero and a NaN does not.
bool ComponentThreeIsZeroEverywhere(const image::ImageZ& image) {
    for (std::int64_t p = 0; p < image.PixelCount(); ++p)
        if (image.color[p][3] != 0.0f) return false;
    return true;
}

void ExportBmp(const image::ImageZ& image, const ExportOptions& options, std::ostream& out) {
    // Nothing but the output path is taken from the options here; the refusals made beforehand
    // ensure that the others agree with this fixed export.
    if (!files::SaveToBMP(image, options.output, files::kExportGamma)) FailOn(options.output, "writing the BMP failed");
    out << DisplayPath(options.output) << ": " << Dimensions(*image.header)
        << ", 24-bit BMP, gamma 2.2 transfer, the library's export byte for byte; a BMP of this kind carries no "
           "colour tag (viewers take it as sRGB)\n";
}

void ExportPng(const image::ImageZ& image, const ExportOptions& options, std::ostream& out) {
    // Absent options become sRGB, 0 stops and 8 bits. The same encoding then drives the
    // conversion, the text entries, the colour tag and the printed line, so they cannot disagree.
    const ColourEncoding encoding{options.transfer.value_or(Transfer::srgb), options.exposureStops.value_or(0.0),
                                  options.bitDepth.value_or(8)};
    const EncodedPicture picture = EncodeDumpPicture(image, encoding);
    // An empty byte buffer is how the conversion signals failure. Testing it here means WritePng
    // is never called without a picture.
    if (picture.bytes.empty()) FailOn(options.output, "the picture cannot be converted");
    std::vector<PngText> texts = PngTextsOf(ProvenanceOf(options.dump, image));
    texts.emplace_back("Transfer", TransferName(encoding.transfer));
    texts.emplace_back("Exposure", DescribeExposure(encoding.exposureStops));
    WritePng(options.output,
             PngImage{picture.width, picture.height, picture.bitDepth, picture.bytes, encoding.transfer, texts});
    // The figure 0.45455 is 1 / 2.2, since a gAMA chunk states the exponent of the encoding and
    // not that of the display.
    out << DisplayPath(options.output) << ": " << Dimensions(*image.header) << ", " << DescribeEncoding(encoding)
        << (encoding.transfer == Transfer::srgb ? "; tagged sRGB" : "; tagged gAMA 0.45455") << '\n';
    // A render's highlights run far past 1.0; a display picture clips them,
    // which is said rather than left for the viewer to discover.
    if (const Highlights highlights = FindHighlights(image, encoding.exposureStops); highlights.aboveOne > 0)
        out << DisplayPath(options.output) << ": " << highlights.aboveOne
            << " colour values above 1.0 (up to " << highlights.brightest << ") are shown at full brightness; "
            << "--exposure " << highlights.stopsToKeepThem << " keeps them all at 1.0 or below\n";
}

void ExportExr(const image::ImageZ& image, const ExportOptions& options, std::ostream& out) {
    const ExrPixelType type = options.exrPixelType.value_or(ExrPixelType::float32);
    // Four channels add component 3 as A, three leave it out. The empty last member means that no
    // string attributes beyond the provenance are written.
    WriteExr(options.output, ExrContent{PictureOf(image), options.alpha ? 4 : 3, type,
                                        ProvenanceOf(options.dump, image), {}});
    out << DisplayPath(options.output) << ": " << Dimensions(*image.header) << ", linear R, G, B"
        << (options.alpha ? ", A (colour component 3)" : "") << " as stored, "
        << (type == ExrPixelType::half ? "half" : "32-bit float") << ", sRGB primaries\n";
}

}  // namespace

// Every failure leaves as an exception, so the only value returned is success. The extension is
// checked against the four known ones first, which is why the final else below can stand for .pfm.
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err) {
    const std::string extension = LowerCaseExtension(options.output);
    if (extension != ".bmp" && extension != ".png" && extension != ".exr" && extension != ".pfm")
        FailOn(options.output, "unknown picture format '" + extension + "': use .bmp, .png, .exr or .pfm");
    RefuseOptionsThatDoNotApply(options, extension);

    const auto dump = LoadWellFormedDump(options.dump);
    const image::ImageZ& image = dump->image();
    // A warning only: the export goes on. It goes to the error stream, apart from the result
    // lines. An all-zero A matters because viewers that honour alpha would show nothing.
    if (options.alpha && ComponentThreeIsZeroEverywhere(image))
        err << "abdump: warning: " << DisplayPath(options.dump)
            << ": colour component 3 is 0 in every pixel, so the A channel makes the whole picture transparent\n";
    if (extension == ".bmp") {
        ExportBmp(image, options, out);
    } else if (extension == ".png") {
        ExportPng(image, options, out);
    } else if (extension == ".exr") {
        ExportExr(image, options, out);
    } else {
        WritePfm(options.output, image);
        out << DisplayPath(options.output) << ": " << Dimensions(*image.header)
            << ", linear R, G, B as stored, 32-bit float (the format holds no metadata)\n";
    }
    return kExitSuccess;
}

}  // namespace orvane::abdump
