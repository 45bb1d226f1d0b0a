/*
 * Decodes PNG and EXR files into plain pixel structs that tests can index, and throws when a file
 * cannot be read. PNG has two routes: ReadPng lets libpng convert to 8-bit RGB, while ReadPngFile
 * keeps the stored samples and chunks. On the second route ReadPngFile owns the file and the
 * libpng structs, and DecodePng makes the reading calls. An error there goes through OnPngError,
 * which saves the message and jumps back into DecodePng, and ReadPngFile then turns it into an
 * exception.
 */
#include "picture_readers.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvane::abdump_test {

PngPixels ReadPng(const std::filesystem::path& path) {
    png_image image;
    // The simplified reader wants a zeroed struct with its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        throw std::runtime_error("libpng cannot read " + path.string() + ": " + image.message);
    // Must be set before PNG_IMAGE_SIZE, which works from the format: 48 x 32 in RGB gives 48 * 3
    // * 32 = 4608 bytes.
    image.format = PNG_FORMAT_RGB;
    PngPixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, as PngPixels::At expects.
    if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("libpng cannot decode " + path.string() + ": " + image.message);
    }
    return pixels;
}

namespace {

// Lives in ReadPngFile's frame, which the error jump does not cut off, so the destructor runs on a
// normal return and on a throw alike.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngReader() {
        // Does nothing when png is still null, as after a failed fopen.
        png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// The error pointer is the string that ReadPngFile handed to png_create_read_struct. The message
// is copied before the jump abandons libpng's frames. The handler must not return to libpng.
void OnPngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// What libpng fills, kept by the caller: nothing that changes after setjmp
// lives in the function that calls it.
struct PngDecoding {
    PngFile result;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
};

bool DecodePng(png_structp png, png_infop info, FILE* file, PngDecoding* decoding) {
    // Returns 0 when first called, and 1 when OnPngError jumps back here. After that the decoding
    // may be partly filled, and the caller drops it.
    if (setjmp(png_jmpbuf(png))) return false;
    PngFile& result = decoding->result;
    png_init_io(png, file);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    result.colourType = png_get_color_type(png, info);
    int intent = 0;
    // The call returns 0 when the chunk is absent, which leaves the optional empty; a stored
    // intent of 0 stays distinct from no chunk.
    if (png_get_sRGB(png, info, &intent) != 0) result.srgbIntent = intent;
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) result.gamma = gamma;
    result.hasChromaticities = png_get_valid(png, info, PNG_INFO_cHRM) != 0;

    const std::size_t rowBytes = png_get_rowbytes(png, info);
    decoding->rows.assign(result.height, std::vector<png_byte>(rowBytes));
    // These point into the buffers of rows, so rows must not be resized from here until the image
    // is read.
    for (auto& row : decoding->rows) decoding->rowPointers.push_back(row.data());
    png_read_image(png, decoding->rowPointers.data());
    // Also reads the chunks after the image data, so it must come before the texts are fetched.
    png_read_end(png, info);

    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const bool international =
            texts[i].compression == PNG_ITXT_COMPRESSION_NONE || texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        // libpng keeps the length of an iTXt text in itxt_length and of the other kinds in
        // text_length.
        const std::size_t length = international ? texts[i].itxt_length : texts[i].text_length;
        // If a key occurs more than once, the last text wins.
        result.texts[texts[i].key] = {std::string(texts[i].text, length), international};
    }
    return true;
}

}  // namespace

PngFile ReadPngFile(const std::filesystem::path& path) {
    PngReader reader;
    std::string error;
    reader.file = std::fopen(path.string().c_str(), "rb");
    if (reader.file == nullptr) throw std::runtime_error("cannot open " + path.string());
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, nullptr);
    reader.info = png_create_info_struct(reader.png);
    PngDecoding decoding;
    if (!DecodePng(reader.png, reader.info, reader.file, &decoding))
        throw std::runtime_error("libpng cannot read " + path.string() + ": " + error);
    PngFile& result = decoding.result;
    // Only RGB is taken apart here; other layouts keep their bytes.
    for (const auto& row : decoding.rows) {
        if (result.bitDepth == 16) {
            // PNG stores 16-bit samples high byte first: 0x12, 0x34 becomes 0x1234.
            for (std::size_t at = 0; at + 1 < row.size(); at += 2)
                result.samples.push_back(static_cast<std::uint16_t>(row[at] << 8 | row[at + 1]));
        } else {
            result.samples.insert(result.samples.end(), row.begin(), row.end());
        }
    }
    // result is a reference, so a plain return would copy the vectors.
    return std::move(result);
}

ExrPixels ReadExr(const std::filesystem::path& path) {
    Imf::InputFile file(path.string().c_str());
    const Imath::Box2i window = file.header().dataWindow();
    ExrPixels pixels;
    // The data window includes both ends: 0 to 47 is 48 pixels.
    pixels.width = window.max.x - window.min.x + 1;
    pixels.height = window.max.y - window.min.y + 1;
    // Zero filled, so a channel the file lacks reads as 0.
    pixels.rgba.assign(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height), {});

    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int k = 0; k < 4; ++k) {
        const Imf::Channel* channel = file.header().channels().findChannel(names[k]);
        if (channel == nullptr) continue;
        pixels.channelNames.push_back(names[k][0]);
        pixels.channelIsHalf.push_back(channel->type == Imf::HALF);
        // Points at component k of the first pixel. Steps of 16 bytes per pixel, and 16 times the
        // width per row, then interleave the channels in rgba.
        char* base = reinterpret_cast<char*>(&pixels.rgba[0][static_cast<std::size_t>(k)]);
        frame.insert(names[k], Imf::Slice(Imf::FLOAT, base, sizeof(std::array<float, 4>),
                                          sizeof(std::array<float, 4>) * static_cast<std::size_t>(pixels.width)));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return pixels;
}

}  // namespace orvane::abdump_test
