/*
 * Decodes PNG and EXR files into plain pixel arrays, so that tests can compare values without
 * touching libpng or OpenEXR. Both readers take the dimensions from the file, size their buffer by
 * them and only then let the library decode into it. A PNG failure is thrown as std::runtime_error
 * carrying libpng's message.
 */
#include "picture_readers.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <cstring>
#include <stdexcept>

namespace orvane::abdump_test {

PngPixels ReadPng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        throw std::runtime_error("libpng cannot read " + path.string() + ": " + image.message);
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    PngPixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("libpng cannot decode " + path.string() + ": " + image.message);
    }
    return pixels;
}

ExrPixels ReadExr(const std::filesystem::path& path) {
    Imf::InputFile file(path.string().c_str());
    const Imath::Box2i window = file.header().dataWindow();
    ExrPixels pixels;
    // Both window bounds are inclusive: 0 to 63 makes 64 columns.
    pixels.width = window.max.x - window.min.x + 1;
    pixels.height = window.max.y - window.min.y + 1;
    // Zeros every component, so a channel the file lacks reads as 0.
    pixels.rgba.assign(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height), {});

    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int k = 0; k < 4; ++k) {
        const Imf::Channel* channel = file.header().channels().findChannel(names[k]);
        if (channel == nullptr) continue;
        pixels.channelNames.push_back(names[k][0]);
        pixels.channelIsHalf.push_back(channel->type == Imf::HALF);
        char* base = reinterpret_cast<char*>(&pixels.rgba[0][static_cast<std::size_t>(k)]);
        // OpenEXR converts to FLOAT whatever the stored type. The strides step over whole pixels,
        // interleaving the four channels.
        frame.insert(names[k], Imf::Slice(Imf::FLOAT, base, sizeof(std::array<float, 4>),
                                          sizeof(std::array<float, 4>) * static_cast<std::size_t>(pixels.width)));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return pixels;
}

}  // namespace orvane::abdump_test
