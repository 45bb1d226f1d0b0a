// The reference picture as an OpenEXR file.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>

#include <exception>

#include "render/reference_exr.h"

namespace orvane::render {

namespace {

constexpr const char* kMeanChannels[3] = {"R", "G", "B"};
constexpr const char* kVarianceChannels[3] = {"variance.R", "variance.G", "variance.B"};

// Six floats per pixel in file order: file rows run top to bottom, ours
// bottom to top.
struct FilePixels {
    // The vector must hold width * height entries, because both At and Frame compute positions
    // from these two sizes without checking them.
    std::int32_t width, height;
    std::vector<std::array<float, 6>> values;

    // Flips the row on access: with a height of 4, y = 0 lands in file row 3 and y = 3 in file row
    // 0. The writer and the reader both go through here, so the flip cancels out over a round
    // trip.
    std::array<float, 6>& At(std::int32_t x, std::int32_t y) {  // y in our orientation
        return values[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }

    // The slices point straight into the vector, so this object must stay alive and the vector
    // must not be resized while OpenEXR uses the frame. There must be at least one pixel, since
    // the address of the first one is taken.
    Imf::FrameBuffer Frame() {
        Imf::FrameBuffer frame;
        // Strides are in bytes. With four-byte floats a pixel takes 24, so a picture 10 pixels
        // wide has rows 240 bytes apart.
        const std::size_t xStride = sizeof(std::array<float, 6>);
        const std::size_t yStride = xStride * static_cast<std::size_t>(width);
        for (int c = 0; c < 3; ++c) {
            // The base pointer is the address of pixel (0, 0) of the data window, which is right
            // only for a window that starts at the origin.
            frame.insert(kMeanChannels[c],
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&values[0][c]), xStride, yStride));
            // Elements 0 to 2 of a pixel are the means and 3 to 5 the variances; the copy loops
            // below rely on the same split.
            frame.insert(kVarianceChannels[c],
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&values[0][3 + c]), xStride, yStride));
        }
        return frame;
    }
};

}  // namespace

// OpenEXR reports failures by throwing; the catch turns them into false and a message, and on
// success the message is left untouched.
bool WriteReferenceExr(const ReferenceImage& image, const std::filesystem::path& path, std::string& error) {
    try {
        Imf::Header header(image.width, image.height);
        for (int c = 0; c < 3; ++c) {
            header.channels().insert(kMeanChannels[c], Imf::Channel(Imf::FLOAT));
            header.channels().insert(kVarianceChannels[c], Imf::Channel(Imf::FLOAT));
        }
        header.insert("samples", Imf::IntAttribute(image.samples));
        // Sized by the means, while the loops run over width and height, so both image vectors
        // must hold width * height entries.
        FilePixels pixels{image.width, image.height, std::vector<std::array<float, 6>>(image.mean.size())};
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = 0; x < image.width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                      static_cast<std::size_t>(x);
                auto& out = pixels.At(x, y);
                for (int c = 0; c < 3; ++c) {
                    out[c] = image.mean[p][c];
                    out[3 + c] = image.variance[p][c];
                }
            }
        // Declared after the pixel buffer, so it is destroyed first and the buffer outlives every
        // use the file makes of it.
        Imf::OutputFile file(path.string().c_str(), header);
        file.setFrameBuffer(pixels.Frame());
        file.writePixels(image.height);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::optional<ReferenceImage> ReadReferenceExr(const std::filesystem::path& path, std::string& error) {
    try {
        Imf::InputFile file(path.string().c_str());
        const Imath::Box2i window = file.header().dataWindow();
        ReferenceImage image;
        // The window's maximum is inclusive: a picture 48 wide has max.x = 47.
        image.width = window.max.x - window.min.x + 1;
        image.height = window.max.y - window.min.y + 1;
        // Must come before the sizes are used for allocation, and Frame depends on the zero
        // origin.
        if (window.min.x != 0 || window.min.y != 0 || image.width <= 0 || image.height <= 0) {
            error = "unexpected data window";
            return std::nullopt;
        }
        // The lookup gives null both when the attribute is absent and when it has another type.
        const auto* samples = file.header().findTypedAttribute<Imf::IntAttribute>("samples");
        if (samples == nullptr) {
            error = "no \"samples\" attribute";
            return std::nullopt;
        }
        image.samples = samples->value();
        for (int c = 0; c < 3; ++c) {
            // OpenEXR fills a channel the file lacks with a default value instead of failing, so
            // without this check a missing variance would read as zeros.
            if (file.header().channels().findChannel(kMeanChannels[c]) == nullptr ||
                file.header().channels().findChannel(kVarianceChannels[c]) == nullptr) {
                error = "missing channel";
                return std::nullopt;
            }
        }
        const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        FilePixels pixels{image.width, image.height, std::vector<std::array<float, 6>>(count)};
        // The frame buffer has to be set before readPixels, which writes through its slices into
        // the pixel vector.
        file.setFrameBuffer(pixels.Frame());
        file.readPixels(0, image.height - 1);
        image.mean.resize(count);
        image.variance.resize(count);
        // The inverse of the writer's loop: file order back to bottom-up order, six floats split
        // into mean and variance.
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = 0; x < image.width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                      static_cast<std::size_t>(x);
                const auto& in = pixels.At(x, y);
                for (int c = 0; c < 3; ++c) {
                    image.mean[p][c] = in[c];
                    image.variance[p][c] = in[3 + c];
                }
            }
        return image;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace orvane::render
