/*
 * Writes a linear picture with its provenance as an OpenEXR file of half or 32-bit float channels.
 * The whole picture is first gathered into one interleaved buffer, then the header and its
 * attributes are completed, and only then is the file opened and written. Errors raised on the way
 * come out as ToolError with the path, and after a failed write the partial file is removed.
 */
#include "exr_writer.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIntAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <half.h>

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "tool_error.h"

namespace orvane::abdump {

namespace {

// The position is the index of the colour component, so a count of 3 channels leaves out A, which
// is component 3.
constexpr std::array<const char*, 4> kChannelNames = {"R", "G", "B", "A"};

// The picture interleaved, top row first (an EXR's first scanline is its
// top), in the pixel type of the file.
template <typename Component>
std::vector<Component> Interleave(const LinearPicture& picture, int channels) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    std::vector<Component> pixels(width * static_cast<std::size_t>(picture.height) *
                                  static_cast<std::size_t>(channels));
    std::vector<image::ColorElement> row(width);
    for (std::int32_t line = 0; line < picture.height; ++line) {
        picture.readRow(line, row);
        Component* out = pixels.data() + static_cast<std::size_t>(line) * width * static_cast<std::size_t>(channels);
        for (const image::ColorElement& element : row)
            for (int k = 0; k < channels; ++k) *out++ = Component(element[static_cast<std::size_t>(k)]);
    }
    return pixels;
}

// Must run before the output file is constructed, which writes the header. Default chromaticities
// are the Rec. 709 primaries, the same as sRGB's. The content's own strings go in last, so one
// that repeats the name of a string attribute replaces it.
void AddAttributes(Imf::Header& header, const ExrContent& content) {
    const Provenance& p = content.provenance;
    // The dump's colours are linear, with the sRGB primaries its producer
    // renders in: stated, so that a colour-managed reader need not guess.
    Imf::addChromaticities(header, Imf::Chromaticities());
    header.insert("software", Imf::StringAttribute(p.software));
    header.insert(kExrSourceDump, Imf::StringAttribute(p.sourceDump));
    header.insert(kExrDimensions, Imf::V2iAttribute(Imath::V2i(p.width, p.height)));
    header.insert(kExrSamplesMin, Imf::IntAttribute(p.samplesMin));
    header.insert(kExrSamplesMedian, Imf::IntAttribute(p.samplesMedian));
    header.insert(kExrSamplesMax, Imf::IntAttribute(p.samplesMax));
    header.insert(kExrProgress, Imf::FloatAttribute(p.progress));
    header.insert(kExrTilesFinished, Imf::IntAttribute(p.tilesFinished));
    header.insert(kExrTileCount, Imf::IntAttribute(p.tileCount));
    for (const auto& [name, value] : content.strings) header.insert(name, Imf::StringAttribute(value));
}

template <typename Component>
void Encode(const std::filesystem::path& path, const ExrContent& content, Imf::PixelType type) {
    const LinearPicture& picture = content.picture;
    const int channels = content.channels;
    // The frame buffer keeps bare pointers into this vector, so it has to outlive writePixels.
    const std::vector<Component> pixels = Interleave<Component>(picture, channels);

    Imf::Header header(picture.width, picture.height);
    for (int k = 0; k < channels; ++k)
        header.channels().insert(kChannelNames[static_cast<std::size_t>(k)], Imf::Channel(type));
    AddAttributes(header, content);

    Imf::FrameBuffer frame;
    // For 3 half channels a pixel takes 2 * 3 = 6 bytes, and a row of 1920 pixels 11520. Channel k
    // starts k components into the buffer and shares these strides.
    const std::size_t xStride = sizeof(Component) * static_cast<std::size_t>(channels);
    const std::size_t yStride = xStride * static_cast<std::size_t>(picture.width);
    for (int k = 0; k < channels; ++k) {
        // A Slice takes a non-const pointer because it also serves reading; writing a file only
        // reads through it.
        auto* base = const_cast<char*>(reinterpret_cast<const char*>(pixels.data() + k));
        frame.insert(kChannelNames[static_cast<std::size_t>(k)], Imf::Slice(type, base, xStride, yStride));
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) FailOn(path, "cannot be opened for writing");
    {
        // The inner scope makes OutputFile finish the file in its destructor, before the stream it
        // writes to is closed. The name given here serves the library's messages only, as the
        // stream is already open.
        Imf::StdOFStream stream(out, DisplayPath(path).c_str());
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writePixels(picture.height);
    }
    // Buffered bytes may fail to reach the disk only now, so the state is tested after closing.
    out.close();
    if (!out) throw std::runtime_error("closing the file failed");
}

}  // namespace

void WriteExr(const std::filesystem::path& path, const ExrContent& content) {
    try {
        // The component type and the Imf pixel type must be changed together: the strides come
        // from the first, and the library reads the buffer by the second.
        if (content.pixelType == ExrPixelType::half) {
            Encode<half>(path, content, Imf::HALF);
        } else {
            Encode<float>(path, content, Imf::FLOAT);
        }
    } catch (const ToolError&) {
        // A file that could not be opened already has its message, so it passes unchanged and
        // skips the removal below.
        throw;
    } catch (const std::exception& error) {
        // Unwinding has closed the stream by now. The error code keeps a failed removal from
        // hiding the error that is reported.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        FailOn(path, std::string("writing the EXR failed: ") + error.what());
    }
}

}  // namespace orvane::abdump
