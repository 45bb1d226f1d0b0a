// How a dump's linear colours become the integer values of a display
// picture: an exposure in stops, a transfer function, a bit depth.
//
// Every display export states which transfer it used and is tagged to match
// (the PNG's sRGB or gAMA chunk), so a viewer shows it as it was meant.
//
// Values that are not colours keep the BMP export's rule whatever the
// transfer: a negative component or NaN is shown at full brightness, as are
// 1.0 and more and +infinity; -0 is black. A broken pixel thus stands out in
// every export alike instead of hiding as black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_z.h"
#include "picture.h"

namespace orvane::abdump {

enum class Transfer {
    srgb,     // the sRGB curve (IEC 61966-2-1): what PNG viewers assume untagged
    gamma22,  // a pure power 1 / 2.2: the BMP export's, byte for byte at 8 bits
};

struct ColourEncoding {
    Transfer transfer = Transfer::srgb;
    // Every component is multiplied by 2^exposureStops (one float32
    // multiplication) before the transfer.
    double exposureStops = 0.0;
    int bitDepth = 8;  // 8 or 16
};

// "sRGB" or "gamma 2.2".
const char* TransferName(Transfer transfer);
// "+1.5 stops", "+0 stops".
std::string DescribeExposure(double stops);
// "8-bit RGB, sRGB transfer, exposure +0 stops".
std::string DescribeEncoding(const ColourEncoding& encoding);

// Exposures outside this many stops either way would overflow or flush the
// float32 factor; they are refused.
inline constexpr double kLargestExposureStops = 100.0;
// 2^stops as the float32 that multiplies every component.
float ExposureFactor(double stops);

// One component, exposure applied, as the transfer's value in [0, 1],
// computed in double precision.
double EncodeSrgb(float linear);
double EncodeGamma22(float linear);

// Quantised to 8 bits: gamma 2.2 truncates exactly as the BMP export does
// (files::ComponentToByte); sRGB rounds to nearest.
std::uint8_t EncodeByte(float linear, Transfer transfer);
// Quantised to 16 bits, rounded to nearest, both transfers.
std::uint16_t EncodeWord(float linear, Transfer transfer);

// The finite components above 1.0 once exposed, which every display export
// shows at full brightness: how many, the brightest, and the exposure (in
// whole stops below the one given) at which none would be above 1.0.
struct Highlights {
    std::int64_t aboveOne = 0;
    float brightest = 0.0f;  // exposed
    double stopsToKeepThem = 0.0;
};
Highlights FindHighlights(const image::ImageZ& image, double exposureStops);

// A display picture as PNG stores its samples: rows top first, red, green,
// blue, one byte each at 8 bits, two big-endian bytes each at 16.
struct EncodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    std::vector<std::uint8_t> bytes;
};

EncodedPicture EncodePicture(const LinearPicture& picture, const ColourEncoding& encoding);

// A dump's picture. At gamma 2.2, 8 bits and no exposure these are the BMP
// export's own bytes (files::ConvertToBytes), only in the PNG's order.
EncodedPicture EncodeDumpPicture(const image::ImageZ& image, const ColourEncoding& encoding);

}  // namespace orvane::abdump
