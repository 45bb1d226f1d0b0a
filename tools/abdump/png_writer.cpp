/*
 * Writes an RGB PNG through libpng, with text chunks and colour tagging. WritePng checks the
 * sample count and builds the row pointers and mutable strings, then hands EncodePng raw pointers
 * into them, so those containers stay alive and unchanged until it returns. A stream failure in
 * the callbacks becomes a libpng error, which jumps back into EncodePng and comes out as false
 * with the message in the shared buffer. WritePng then removes the partial file and throws.
 */
#include "png_writer.h"

#include <png.h>

#include <algorithm>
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
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::strncpy(buffer, message, 255);
    // strncpy adds no terminator when the message fills all 255 bytes.
    buffer[255] = '\0';
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteToStream(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::ofstream*>(png_get_io_ptr(png));
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!*out) png_error(png, "writing the file failed");
}

void FlushStream(png_structp png) {
    auto* out = static_cast<std::ofstream*>(png_get_io_ptr(png));
    out->flush();
    if (!*out) png_error(png, "writing the file failed");
}

void TagTransfer(png_structp png, png_infop info, Transfer transfer) {
    if (transfer == Transfer::srgb) {
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        return;
    }
    // gAMA stores the encoding exponent, the reciprocal of the display's: 1 / 2.2 is about
    // 0.45455.
    png_set_gAMA(png, info, 1.0 / 2.2);
    // The primaries are the sRGB ones either way: only the curve differs.
    png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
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
    // Returns 0 when armed and 1 after an error. png and info are not changed after this point, so
    // both still hold their values when the jump lands here and can be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, WriteToStream, FlushStream);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Colour tags and texts must be set before png_write_info, which writes them ahead of the
    // pixel data.
    TagTransfer(png, info, picture.transfer);
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool IsAscii(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // pass as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void WritePng(const std::filesystem::path& path, const PngImage& picture) {
    // Bytes per row without padding: a width of 100 takes 300 bytes at 8 bits and 600 at 16.
    const std::size_t stride = std::size_t{picture.width} * 3 * (picture.bitDepth == 16 ? 2 : 1);
    // Checked before the file is opened, so a short buffer leaves an existing file at this path
    // untouched.
    if (picture.samples.size() < stride * picture.height) FailOn(path, "the picture lacks samples (internal error)");
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t r = 0; r < picture.height; ++r)
        rows[r] = const_cast<png_bytep>(picture.samples.data() + r * stride);

    // libpng wants mutable C strings; these live until the encoding is done.
    std::vector<std::string> strings;
    strings.reserve(picture.texts.size() * 2);
    for (const PngText& text : picture.texts) {
        strings.push_back(text.first);
        strings.push_back(text.second);
    }
    // The pointers are taken only now that strings has stopped growing, since a reallocation could
    // move the characters. Text i has its keyword at 2 * i and its content at 2 * i + 1.
    std::vector<png_text> texts(picture.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = png_text{};
        std::string& text = strings[2 * i + 1];
        texts[i].compression = IsAscii(text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        texts[i].key = strings[2 * i].data();
        texts[i].text = text.data();
        if (texts[i].compression == PNG_TEXT_COMPRESSION_NONE) {
            texts[i].text_length = text.size();
        } else {
            texts[i].itxt_length = text.size();
        }
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) FailOn(path, "cannot be opened for writing");
    // Stands as the message when EncodePng fails without OnPngError having been called.
    char error[256] = "libpng could not start";
    const bool written = EncodePng(&out, error, picture, rows.data(), texts.data(), static_cast<int>(texts.size()));
    // Closing flushes what is still buffered, so a late write error shows up in the stream state
    // tested next.
    out.close();
    if (!written || !out) {
        std::error_code ignored;
        // The error_code overload does not throw for a failed removal, so the ToolError below
        // still reports the real cause.
        std::filesystem::remove(path, ignored);
        FailOn(path, std::string("writing the PNG failed: ") + (written ? "closing the file failed" : error));
    }
}

}  // namespace orvane::abdump
