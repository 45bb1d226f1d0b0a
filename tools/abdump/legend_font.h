// A 5 x 7 pixel font for the few characters a heatmap legend needs: numbers
// as printed by %g and the labels of the finished map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvane::abdump {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
// Each row's bit 4 is the glyph's leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

// The glyph of `c`, or nothing for a character the font lacks.
std::optional<Glyph> GlyphFor(char c);

}  // namespace orvane::abdump
