/*
 * Loads one font face at one pixel size and sets UTF-8 text with it. Measure and Draw both run
 * Layout, which decodes the text, applies kerning and moves the pen, so a measured width agrees
 * with what is drawn. Draw also blends each rendered glyph into the picture. The face holds a
 * single glyph slot that every load overwrites, so a glyph has to be used before the next one is
 * loaded.
 */
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>

#include "tool_error.h"

namespace orvane::abdump {

namespace {

// The next code point of UTF-8 `text` from `at`, which it advances; a
// malformed sequence reads as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at++);
    if (lead < 0x80) return lead;
    // The lead byte tells how many bytes follow: 0xCE has one, 0xE2 two. A stray continuation
    // byte, 0x80 to 0xBF, gives -1.
    const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (continuation < 0) return U'\uFFFD';
    // Keeps the lead's payload bits. For CE A3 the mask is 0x1F, leaving 0x0E, and the loop makes
    // it (0x0E << 6) | 0x23 = U+03A3.
    char32_t code = lead & (0x3F >> continuation);
    for (int i = 0; i < continuation; ++i) {
        // The offending byte is not consumed, so it is read next as the start of its own
        // character.
        if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return U'\uFFFD';
        code = (code << 6) | (byte(at++) & 0x3F);
    }
    return code;
}

// FreeType counts in 64ths of a pixel; adding 32 rounds to the nearest, so 100 (1.56 pixels)
// becomes 2.
int Pixels(FT_Pos value26Dot6) { return static_cast<int>((value26Dot6 + 32) >> 6); }

}  // namespace

std::filesystem::path LegendFontFile(bool bold) {
    return std::filesystem::path(ORVANE_LEGEND_FONT_DIR) / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
}

Font::Font(const std::filesystem::path& file, int pixelSize) : pixelSize_(pixelSize) {
    // A constructor that throws gets no destructor call, so whatever was opened so far is released
    // here.
    const auto fail = [&](const std::string& what) {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
        FailOn(file, what);
    };
    if (FT_Init_FreeType(&library_) != 0) fail("FreeType cannot start");
    if (FT_New_Face(library_, file.string().c_str(), 0, &face_) != 0)
        fail("cannot be loaded as a font (the legend needs DejaVu Sans: Debian's fonts-dejavu-core)");
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0) fail("cannot be set at this size");
    ascent_ = Pixels(face_->size->metrics.ascender);
    // FreeType gives the descender as negative below the baseline; descent_ is kept as a positive
    // distance.
    descent_ = -Pixels(face_->size->metrics.descender);
    capitalHeight_ = ascent_;
    if (FT_Load_Char(face_, 'H', FT_LOAD_DEFAULT) == 0) capitalHeight_ = Pixels(face_->glyph->metrics.horiBearingY);
}

Font::~Font() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

template <typename OnGlyph>
int Font::Layout(std::string_view text, bool render, OnGlyph onGlyph) const {
    int pen = 0;
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(face_);
    for (std::size_t at = 0; at < text.size();) {
        const FT_UInt glyph = FT_Get_Char_Index(face_, NextCodePoint(text, at));
        // Glyph 0 is the missing-glyph box, so neither the first character nor one after such a
        // box is kerned.
        if (kerning && previous != 0) {
            FT_Vector delta;
            if (FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += Pixels(delta.x);
        }
        if (FT_Load_Glyph(face_, glyph, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
        if (render) onGlyph(pen, face_->glyph);
        pen += Pixels(face_->glyph->advance.x);
        previous = glyph;
    }
    return pen;
}

int Font::Measure(std::string_view text) const {
    return Layout(text, false, [](int, FT_GlyphSlot) {});
}

void Font::Draw(RgbPicture& picture, int x, int baseline, std::string_view text, RgbColour colour) const {
    Layout(text, true, [&](int pen, FT_GlyphSlot slot) {
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
        const std::int64_t left = std::int64_t{x} + pen + slot->bitmap_left;
        const std::int64_t top = std::int64_t{baseline} - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // The pitch is signed, so the row is made signed too before multiplying.
            const unsigned char* coverage = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column)
                if (coverage[column] != 0)
                    picture.Blend(left + column, top + row, colour, coverage[column] / 255.0);
        }
    });
}

}  // namespace orvane::abdump
