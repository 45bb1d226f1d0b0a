/*
 * Turns an image's colours into an OpenEXR file without gamma or clamping. WriteExr picks the
 * component type and channel count, Interleave copies the picture into one buffer with its rows
 * flipped, and Encode describes that buffer to the library and writes it through a standard
 * stream. Errors the library throws come back to WriteExr, which removes the output and reports
 * them under the file's name.
 */
#include "exr_writer.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <half.h>

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "picture.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

constexpr std::array<const char*, 4> kChannelNames = {"R", "G", "B", "A"};

// The picture interleaved, top row first (an EXR's first scanline is its
// top), in the pixel type of the file.
template <typename Component>
std::vector<Component> Interleave(const image::ImageZ& image, int channels) {
    const std::int32_t width = PictureWidth(image);
    const std::int32_t height = PictureHeight(image);
    std::vector<Component> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                  static_cast<std::size_t>(channels));
    std::vector<image::ColorElement> row(static_cast<std::size_t>(width));
    for (std::int32_t line = 0; line < height; ++line) {
        ReadPictureRow(image, height - 1 - line, row);
        Component* out = pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(channels);
        for (const image::ColorElement& element : row)
            for (int k = 0; k < channels; ++k) *out++ = Component(element[static_cast<std::size_t>(k)]);
    }
    return pixels;
}

template <typename Component>
void Encode(const std::filesystem::path& path, const image::ImageZ& image, Imf::PixelType type, int channels) {
    const std::int32_t width = PictureWidth(image);
    const std::int32_t height = PictureHeight(image);
    const std::vector<Component> pixels = Interleave<Component>(image, channels);

    // Header and frame buffer must name the same channels with the same type, since the library
    // matches them by name.
    Imf::Header header(width, height);
    for (int k = 0; k < channels; ++k)
        header.channels().insert(kChannelNames[static_cast<std::size_t>(k)], Imf::Channel(type));

    Imf::FrameBuffer frame;
    const std::size_t xStride = sizeof(Component) * static_cast<std::size_t>(channels);
    const std::size_t yStride = xStride * static_cast<std::size_t>(width);
    for (int k = 0; k < channels; ++k) {
        // Channel k starts k components into the first pixel and shares the strides: three halves
        // give an xStride of 6 bytes. The library takes a non-const pointer but just reads through
        // it when writing.
        auto* base = const_cast<char*>(reinterpret_cast<const char*>(pixels.data() + k));
        frame.insert(kChannelNames[static_cast<std::size_t>(k)], Imf::Slice(type, base, xStride, yStride));
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) FailOn(path, "cannot be opened for writing");
    {
        // The inner scope matters: OutputFile completes the file's line offset table in its
        // destructor, so it must be gone before the stream is closed.
        Imf::StdOFStream stream(out, DisplayPath(path).c_str());
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    // Closing by hand brings a failed last flush to light, which the stream's destructor would
    // swallow.
    out.close();
    if (!out) throw std::runtime_error("closing the file failed");
}

}  // namespace

void WriteExr(const std::filesystem::path& path, const image::ImageZ& image, ExrPixelType pixelType, bool alpha) {
    const int channels = alpha ? 4 : 3;
    try {
        if (pixelType == ExrPixelType::half) {
            Encode<half>(path, image, Imf::HALF, channels);
        } else {
            Encode<float>(path, image, Imf::FLOAT, channels);
        }
    } catch (const ToolError&) {
        throw;
    } catch (const std::exception& error) {
        // The error_code overload keeps a failed removal from throwing and hiding the first error.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        FailOn(path, std::string("writing the EXR failed: ") + error.what());
    }
}

}  // namespace orvane::abdump
