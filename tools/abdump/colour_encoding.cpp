/*
 * Turns linear float colours into the 8-bit or 16-bit samples of a display picture. A component is
 * multiplied by the exposure factor, passed through the sRGB or gamma 2.2 curve and quantised; one
 * row loop serves both depths, given the sample type and the encoding step. Dump pictures at gamma
 * 2.2, 8 bits and no exposure leave that path and take the BMP conversion's bytes. The highlight
 * search multiplies by the same float factor, so it judges the exposed values that are encoded.
 */
#include "colour_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/gamma_table.h"
#include "files/picture_rows.h"

namespace orvane::abdump {

namespace {

// The shared rule for values that are not colours (see the header), and
// for the values the transfer takes to 1.0 or more anyway.
bool ShownAtFullBrightness(float linear) { return std::isnan(linear) || linear < 0.0f || linear >= 1.0f; }

std::uint16_t RoundToWord(double value) { return static_cast<std::uint16_t>(std::floor(value * 65535.0 + 0.5)); }

// Writes through a bare pointer, so `bytes` must already hold width * height * 3 * sizeof(Sample)
// bytes.
template <typename Sample, typename Encode>
void EncodeRows(const LinearPicture& picture, std::vector<std::uint8_t>& bytes, const float factor, Encode encode) {
    std::vector<image::ColorElement> row(static_cast<std::size_t>(picture.width));
    std::uint8_t* out = bytes.data();
    for (std::int32_t line = 0; line < picture.height; ++line) {
        picture.readRow(line, row);
        for (const image::ColorElement& element : row) {
            for (std::size_t k = 0; k < 3; ++k) {
                const Sample sample = encode(element[k] * factor);
                // Splitting by shifts puts the high byte first on any host: 0x1234 is stored as
                // 0x12, 0x34.
                if constexpr (sizeof(Sample) == 1) {
                    *out++ = sample;
                } else {
                    *out++ = static_cast<std::uint8_t>(sample >> 8);
                    *out++ = static_cast<std::uint8_t>(sample & 0xFF);
                }
            }
        }
    }
}

}  // namespace

const char* TransferName(Transfer transfer) { return transfer == Transfer::srgb ? "sRGB" : "gamma 2.2"; }

std::string DescribeExposure(double stops) {
    char text[32];
    // The comparison also catches -0.0, which %+g would print as "-0".
    std::snprintf(text, sizeof text, "%+g stops", stops == 0.0 ? 0.0 : stops);
    return text;
}

std::string DescribeEncoding(const ColourEncoding& encoding) {
    return std::to_string(encoding.bitDepth) + "-bit RGB, " + TransferName(encoding.transfer) + " transfer, exposure " +
           DescribeExposure(encoding.exposureStops);
}

float ExposureFactor(double stops) { return static_cast<float>(std::exp2(stops)); }

double EncodeSrgb(float linear) {
    if (ShownAtFullBrightness(linear)) return 1.0;
    const double c = linear;
    // Near black the curve is a straight line. Above it, 0.5 gives about 0.7354, which EncodeByte
    // rounds to 188.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double EncodeGamma22(float linear) {
    if (ShownAtFullBrightness(linear)) return 1.0;
    return std::pow(static_cast<double>(linear), 1.0 / 2.2);
}

std::uint8_t EncodeByte(float linear, Transfer transfer) {
    if (transfer == Transfer::gamma22) return files::ExportGammaTable::Get().Byte(linear);
    return static_cast<std::uint8_t>(std::floor(EncodeSrgb(linear) * 255.0 + 0.5));
}

std::uint16_t EncodeWord(float linear, Transfer transfer) {
    return RoundToWord(transfer == Transfer::srgb ? EncodeSrgb(linear) : EncodeGamma22(linear));
}

Highlights FindHighlights(const image::ImageZ& image, double exposureStops) {
    Highlights highlights;
    const float factor = ExposureFactor(exposureStops);
    for (std::int64_t p = 0; p < image.PixelCount(); ++p)
        for (std::size_t k = 0; k < 3; ++k) {
            // The same float product the encoding takes.
            const float exposed = image.color[p][k] * factor;
            // Skips NaN, infinities and negative values: they are shown at full brightness too,
            // but no lower exposure would bring them back into range.
            if (!std::isfinite(exposed) || !(exposed > 1.0f)) continue;
            ++highlights.aboveOne;
            highlights.brightest = std::max(highlights.brightest, exposed);
        }
    // Rounding up to whole stops is enough: a brightest value of 3.0 at exposure 0 has log2 of
    // about 1.58, so the answer is -2 stops, where it becomes 0.75.
    if (highlights.aboveOne > 0)
        highlights.stopsToKeepThem = exposureStops - std::ceil(std::log2(static_cast<double>(highlights.brightest)));
    return highlights;
}

EncodedPicture EncodePicture(const LinearPicture& picture, const ColourEncoding& encoding) {
    EncodedPicture encoded{static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height),
                           encoding.bitDepth, {}};
    const std::size_t bytesPerSample = encoding.bitDepth == 16 ? 2 : 1;
    // Sized before the rows are written, since EncodeRows never grows it; 4 x 2 pixels at 16 bits
    // take 4 * 2 * 3 * 2 = 48 bytes.
    encoded.bytes.resize(std::size_t{encoded.width} * encoded.height * 3 * bytesPerSample);
    const float factor = ExposureFactor(encoding.exposureStops);
    const Transfer transfer = encoding.transfer;
    if (bytesPerSample == 2) {
        EncodeRows<std::uint16_t>(picture, encoded.bytes, factor,
                                  [transfer](float c) { return EncodeWord(c, transfer); });
    } else if (transfer == Transfer::gamma22) {
        // The BMP export's table: its bytes without a power per component.
        const files::ExportGammaTable& table = files::ExportGammaTable::Get();
        EncodeRows<std::uint8_t>(picture, encoded.bytes, factor, [&table](float c) { return table.Byte(c); });
    } else {
        EncodeRows<std::uint8_t>(picture, encoded.bytes, factor,
                                 [](float c) { return EncodeByte(c, Transfer::srgb); });
    }
    return encoded;
}

EncodedPicture EncodeDumpPicture(const image::ImageZ& image, const ColourEncoding& encoding) {
    // An exposure of exactly 0 is needed, as ConvertToBytes is given no factor to apply.
    if (encoding.transfer == Transfer::gamma22 && encoding.bitDepth == 8 && encoding.exposureStops == 0.0) {
        files::ConvertedPixels pixels =
            files::ConvertToBytes(image, files::kExportGamma, files::ChannelOrder::rgb, files::RowOrder::last_row_first);
        return {static_cast<std::uint32_t>(pixels.width), static_cast<std::uint32_t>(pixels.height), 8,
                std::move(pixels.bytes)};
    }
    return EncodePicture(PictureOf(image), encoding);
}

}  // namespace orvane::abdump
