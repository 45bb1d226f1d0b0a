// abdump export: the picture of a dump as BMP, PNG, OpenEXR or PFM.
#include <string>
#include <vector>

#include "commands.h"
#include "dump_input.h"
#include "exr_writer.h"
#include "interim_dump_io.h"
#include "pfm_writer.h"
#include "picture.h"
#include "png_writer.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

// The gamma of the library's BMP export; the PNG is encoded the same way.
constexpr float kExportGamma = 2.2f;

void ExportPng(const image::ImageZ& image, const std::filesystem::path& path) {
    const std::int32_t width = PictureWidth(image);
    const std::int32_t height = PictureHeight(image);
    const float inverseGamma = 1.0f / kExportGamma;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::vector<image::ColorElement> row(static_cast<std::size_t>(width));
    // A PNG's first row is its top line: picture row H - 1, as the BMP shows it.
    for (std::int32_t line = 0; line < height; ++line) {
        ReadPictureRow(image, height - 1 - line, row);
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(width) * 3;
        for (const image::ColorElement& element : row)
            for (int k = 0; k < 3; ++k) *out++ = interim::GammaByte(element[static_cast<std::size_t>(k)], inverseGamma);
    }
    WritePng(path, PngImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgb,
                            kExportGamma, {{"Software", "abdump export"}}});
}

}  // namespace

int RunExport(const ExportOptions& options) {
    const std::string extension = LowerCaseExtension(options.output);
    if (extension != ".bmp" && extension != ".png" && extension != ".exr" && extension != ".pfm")
        FailOn(options.output, "unknown picture format '" + extension + "': use .bmp, .png, .exr or .pfm");

    const image::OwnedBlockImage dump = LoadWellFormedDump(options.dump);
    const image::ImageZ& image = dump.image();
    if (extension == ".bmp") {
        FailOn(options.output, "BMP export is not available yet");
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
