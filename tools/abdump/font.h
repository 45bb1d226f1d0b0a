// Text in a TrueType font through FreeType, anti-aliased: the legends'
// titles, units and numbers.
#pragma once

#include <filesystem>
#include <string_view>

#include "canvas.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace orvane::abdump {

// The legend's fonts: DejaVu Sans and DejaVu Sans Bold (Debian's
// fonts-dejavu-core), from the folder found when the tool was configured.
std::filesystem::path LegendFontFile(bool bold);

class Font {
public:
    // Throws ToolError naming the file when FreeType cannot use it.
    Font(const std::filesystem::path& file, int pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int PixelSize() const { return pixelSize_; }
    // Pixels above and below the baseline that the font's letters reach.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    // The height of a capital letter (of "H"), for centring labels.
    int CapitalHeight() const { return capitalHeight_; }

    // Width in pixels of UTF-8 `text` as Draw sets it.
    int Measure(std::string_view text) const;
    // Sets `text` from pen position x on the baseline `baseline`; what falls
    // outside the picture is clipped. A character the font lacks shows as its
    // missing-glyph box.
    void Draw(RgbPicture& picture, int x, int baseline, std::string_view text, RgbColour colour) const;

private:
    // Walks the text glyph by glyph, as both Measure and Draw need it.
    template <typename OnGlyph>
    int Layout(std::string_view text, bool render, OnGlyph onGlyph) const;

    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    int pixelSize_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    int capitalHeight_ = 0;
};

}  // namespace orvane::abdump
