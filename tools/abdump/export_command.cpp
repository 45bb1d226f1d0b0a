// abdump export: the picture of a dump as BMP, PNG, OpenEXR or PFM.
#include <cstdint>
#include <string>

#include "commands.h"
#include "dump_input.h"
#include "exr_writer.h"
#include "files/bmp.h"
#include "files/picture_rows.h"
#include "pfm_writer.h"
#include "png_writer.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

void ExportBmp(const image::ImageZ& image, const std::filesystem::path& path) {
    if (!files::SaveToBMP(image, path, files::kExportGamma)) FailOn(path, "writing the BMP failed");
}

// The BMP export's bytes in the PNG's order: red, green, blue, top row (the
// picture's row H - 1) first, so both files show the same picture.
void ExportPng(const image::ImageZ& image, const std::filesystem::path& path) {
    const files::ConvertedPixels pixels =
        files::ConvertToBytes(image, files::kExportGamma, files::ChannelOrder::rgb, files::RowOrder::last_row_first);
    if (pixels.bytes.empty()) FailOn(path, "the picture cannot be converted");
    WritePng(path, PngImage{static_cast<std::uint32_t>(pixels.width),
                            static_cast<std::uint32_t>(pixels.height),
                            pixels.bytes,
                            files::kExportGamma,
                            {{"Software", "abdump export"}}});
}

}  // namespace

int RunExport(const ExportOptions& options) {
    const std::string extension = LowerCaseExtension(options.output);
    if (extension != ".bmp" && extension != ".png" && extension != ".exr" && extension != ".pfm")
        FailOn(options.output, "unknown picture format '" + extension + "': use .bmp, .png, .exr or .pfm");

    const auto dump = LoadWellFormedDump(options.dump);
    const image::ImageZ& image = dump->image();
    if (extension == ".bmp") {
        ExportBmp(image, options.output);
    } else if (extension == ".png") {
        ExportPng(image, options.output);
    } else if (extension == ".exr") {
        WriteExr(options.output, image, options.exrPixelType, options.exrAlpha);
    } else {
        WritePfm(options.output, image);
    }
    return kExitSuccess;
}

}  // namespace orvane::abdump
