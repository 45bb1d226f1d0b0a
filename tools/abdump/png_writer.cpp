/*
 * Encodes 8-bit RGB rows as a PNG through libpng, writing to a C++ stream. WritePng owns
 * everything with a destructor (row pointers, text strings, stream) and hands plain pointers to
 * EncodePng, which makes the libpng calls. The callbacks turn stream failures into libpng errors,
 * which jump back into EncodePng and surface as a false return with the message in a shared
 * buffer.
 */
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <system_error>

#include "tool_error.h"

namespace orvane::abdump {

namespace {

// libpng reports errors by calling this, which must not return: it records
// the message and leaves through longjmp back into EncodePng.
void OnPngError(png_structp png, png_const_charp message) {
    // The 256-byte buffer of WritePng, passed in when the write struct was created.
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::strncpy(buffer, message, 255);
    // strncpy leaves a message of 255 or more characters without a terminator.
    buffer[255] = '\0';
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

void WriteToStream(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::ofstream*>(png_get_io_ptr(png));
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // Does not return: it ends in OnPngError and the longjmp.
    if (!*out) png_error(png, "writing the file failed");
}

void FlushStream(png_structp png) {
    auto* out = static_cast<std::ofstream*>(png_get_io_ptr(png));
    out->flush();
    if (!*out) png_error(png, "writing the file failed");
}

// Every local here is trivially destructible: an error longjmps out of
// libpng back to the setjmp below, skipping any destructor in between.
bool EncodePng(std::ofstream* out, char* error, const PngImage& picture, png_bytep const* rows, png_text* texts,
               int textCount) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Returns 0 when first called and non-zero when OnPngError jumps back. Both pointers were set
    // before this and stay unchanged while errors can occur, so they can still be used to free the
    // structs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, WriteToStream, FlushStream);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // gAMA holds the reciprocal of the encoding gamma: 2.2 is stored as about 0.4545.
    if (picture.encodingGamma > 0.0) png_set_gAMA(png, info, 1.0 / picture.encodingGamma);
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WritePng(const std::filesystem::path& path, const PngImage& picture) {
    const std::size_t stride = std::size_t{picture.width} * 3;
    std::vector<png_bytep> rows(picture.height);
    // Row r starts at byte r * stride: at width 100, row 2 starts at byte 600. The cast is needed
    // only because libpng's row type is not const.
    for (std::uint32_t r = 0; r < picture.height; ++r) rows[r] = const_cast<png_bytep>(picture.rgb.data() + r * stride);

    // libpng wants mutable C strings; these live until the encoding is done.
    std::vector<std::string> strings;
    strings.reserve(picture.texts.size() * 2);
    std::vector<png_text> texts(picture.texts.size());
    for (std::size_t i = 0; i < picture.texts.size(); ++i) {
        strings.push_back(picture.texts[i].first);
        strings.push_back(picture.texts[i].second);
    }
    // Pointers are taken only once `strings` has stopped growing, as a reallocation could move the
    // characters. Text i uses entries 2i and 2i + 1.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = png_text{};
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = strings[2 * i].data();
        texts[i].text = strings[2 * i + 1].data();
        texts[i].text_length = strings[2 * i + 1].size();
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) FailOn(path, "cannot be opened for writing");
    // Reported as it stands if libpng fails to start without giving a message of its own.
    char error[256] = "libpng could not start";
    const bool written = EncodePng(&out, error, picture, rows.data(), texts.data(), static_cast<int>(texts.size()));
    // Closed before the check, so that a failed final flush counts, and before the file is
    // removed.
    out.close();
    if (!written || !out) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        FailOn(path, std::string("writing the PNG failed: ") + (written ? "closing the file failed" : error));
    }
}

}  // namespace orvane::abdump
