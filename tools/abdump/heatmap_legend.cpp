/*
 * Lays out and paints the band that explains a heatmap's colours. LegendSizeFor derives the font
 * size and height from the width, so a caller can size the picture first; DrawLegend then derives
 * the same layout again from the finished picture. Text passes through one LabelPlacer, which
 * refuses a label that would collide with an earlier one, so the order of the calls sets the
 * priority: title, unit, notes and marks, then ticks. The bar takes its colours from the same
 * ColourFor as the map.
 */
#include "heatmap_legend.h"

#include <algorithm>
#include <cmath>

#include "accumulate/tile_eval.h"

namespace orvane::abdump {

namespace {

// Equal to kSurroundColour in heatmap.cpp, so the band and the space beside a narrow map look like
// one surface. Change both together.
constexpr RgbColour kBandColour{28, 28, 30};
constexpr RgbColour kTitleColour{242, 242, 242};
constexpr RgbColour kTextColour{200, 200, 204};
constexpr RgbColour kMarkColour{255, 255, 255};
constexpr RgbColour kMarkLineColour{16, 16, 16};

int Round(double value) { return static_cast<int>(std::lround(value)); }

// The labels' size follows the picture's width: about a 32nd of it, never
// below 11 pixels (where DejaVu Sans still reads well) or above 32.
int FontSizeFor(std::uint32_t bandWidth) { return std::clamp(Round(bandWidth / 32.0), 11, 32); }
int TitleSizeFor(int fontSize) { return Round(fontSize * 1.2); }

// The rows of the band, in pixels from its top, all in units of the font
// size so the band is laid out alike at every size.
struct Rows {
    // Baselines are where letters stand, while barTop, barBottom and tickBottom are edges, the
    // bottoms exclusive.
    int titleBaseline, unitBaseline, markBaseline, barTop, barBottom, tickBottom, tickBaseline, height;
};

// Walks `y` down the band, rounding each step on its own. For u = 11 the title is 13 pixels, the
// title baseline 20, the unit baseline 35, the mark baseline 50, the bar rows 60 to 70, the tick
// baseline 87 and the height 97.
Rows RowsFor(int u) {
    Rows rows{};
    int y = Round(0.6 * u);
    const int title = TitleSizeFor(u);
    rows.titleBaseline = y + title;
    y += Round(1.3 * title);
    rows.unitBaseline = y + u;
    y += Round(1.35 * u);
    rows.markBaseline = y + u;
    // Of these 1.95 u, one u holds the mark's text; the rest is room for the pointer, 0.55 u tall,
    // between text and bar.
    y += Round(1.95 * u);
    rows.barTop = y;
    y += u;
    rows.barBottom = y;
    y += std::max(2, Round(0.35 * u));
    rows.tickBottom = y;
    rows.tickBaseline = y + Round(1.1 * u);
    y += Round(1.45 * u);
    rows.height = y + Round(0.5 * u);
    return rows;
}

std::string TitleOf(HeatmapQuantity quantity) {
    switch (quantity) {
        case HeatmapQuantity::error: return "Tile error score";
        case HeatmapQuantity::samples: return "Samples per pixel";
        case HeatmapQuantity::finished: return "Finished tiles";
    }
    return "";
}

std::string UnitOf(const HeatmapScale& scale) {
    std::string kind = scale.kind == ScaleKind::logarithmic ? " \u00b7 log scale" : " \u00b7 linear scale";
    // Matches how heatmap_scale.cpp places error scores: evenly up to the finishing score and by
    // logarithm beyond it, so plain "log scale" would mislead.
    if (scale.quantity == HeatmapQuantity::error && scale.kind == ScaleKind::logarithmic)
        kind = " \u00b7 linear to " + FormatTickValue(accumulate::kFinishingScore) + ", log above";
    switch (scale.quantity) {
        case HeatmapQuantity::error: return "\u03a3 r/T over the pixels with r \u2265 T" + kind;
        case HeatmapQuantity::samples: return "accumulated in each tile" + kind;
        case HeatmapQuantity::finished: return "a finished tile gets no more samples";
    }
    return "";
}

// Places labels so that none covers another: a label that would is left
// out (the legend's ticks are offered most important first).
class LabelPlacer {
public:
    // Keeps a reference to the picture, which must outlive the placer. `top` is the band's first
    // row, so callers give baselines relative to the band.
    LabelPlacer(RgbPicture& picture, std::uint32_t top, std::int64_t gap)
        : picture_(picture), top_(top), gap_(gap) {}

    // The label's box for text starting at x on the band's row `baseline`.
    LegendLabel BoxFor(const Font& font, const std::string& text, std::int64_t x, int baseline) const {
        const std::int64_t base = std::int64_t{top_} + baseline;
        // The box spans the font's full ascent and descent whatever the letters, so labels on one
        // baseline have equal tops and bottoms.
        return {text, x, base - font.Ascent(), x + font.Measure(text), base + font.Descent()};
    }

    // Centred on `centre`, kept inside the band's margins.
    LegendLabel CentredBox(const Font& font, const std::string& text, double centre, int baseline,
                           std::int64_t margin) const {
        const std::int64_t width = font.Measure(text);
        std::int64_t left = std::llround(centre - width / 2.0);
        // The text must fit between the two margins, because std::clamp needs a lower bound no
        // greater than its upper one.
        left = std::clamp<std::int64_t>(left, margin, std::int64_t{picture_.width} - margin - width);
        return BoxFor(font, text, left, baseline);
    }

    // The gap counts sideways only: with a gap of 9, a label after one ending at 100 must start at
    // 109 or later. Labels on different lines may touch, as long as they share no row.
    bool Fits(const LegendLabel& box) const {
        if (box.left < 0 || box.right > picture_.width) return false;
        for (const LegendLabel& other : placed_)
            if (box.left < other.right + gap_ && other.left < box.right + gap_ && box.top < other.bottom &&
                other.top < box.bottom)
                return false;
        return true;
    }

    // Returns false, with nothing drawn or recorded, when the box does not fit, so the caller can
    // leave out the tick or swatch that belongs to it.
    bool Place(const Font& font, const LegendLabel& box, RgbColour colour) {
        if (!Fits(box)) return false;
        // Draw wants the baseline, which BoxFor put one descent above the box's bottom.
        font.Draw(picture_, static_cast<int>(box.left), static_cast<int>(box.bottom - font.Descent()), box.text,
                  colour);
        placed_.push_back(box);
        return true;
    }

    // Moves the list out, so it can be called only on a placer that is being given up.
    std::vector<LegendLabel> Labels() && { return std::move(placed_); }

private:
    RgbPicture& picture_;
    std::uint32_t top_;
    std::int64_t gap_;
    std::vector<LegendLabel> placed_;
};

void DrawRampBar(RgbPicture& picture, std::int64_t x0, std::int64_t x1, std::int64_t top, std::int64_t bottom,
                 const HeatmapScale& scale) {
    const double span = static_cast<double>(x1 - x0);
    // Samples each column at its centre and goes from position to value to colour, so the bar
    // shows what a tile of that value gets. With 338 columns the first stands for position 0.5 /
    // 338.
    for (std::int64_t x = x0; x < x1; ++x)
        picture.Fill(x, top, 1, bottom - top, ColourFor(ValueAt((static_cast<double>(x - x0) + 0.5) / span, scale), scale));
}

// A downward triangle whose tip touches row `tip` at column `x`.
void DrawPointer(RgbPicture& picture, double x, std::int64_t tip, int size, RgbColour colour) {
    for (int dy = 0; dy < size; ++dy) {
        const double half = (size - dy) * 0.6;
        for (std::int64_t px = std::llround(x - half); px <= std::llround(x + half); ++px)
            picture.Blend(px, tip - dy, colour, 1.0);
    }
}

std::string WithCount(const char* what, std::int64_t count) { return std::string(what) + ": " + std::to_string(count); }

}  // namespace

LegendFacts FactsOf(const std::vector<double>& values, const HeatmapScale& scale) {
    LegendFacts facts;
    for (const double value : values) {
        if (scale.quantity == HeatmapQuantity::finished) {
            // The conditional yields the counter itself, so the increment reaches the chosen
            // field.
            ++(value != 0.0 ? facts.finished : facts.open);
            continue;
        }
        // Tested before the comparisons, so an infinite value counts as not finite and does not
        // set valuesAboveScale. ColourFor makes the same distinction.
        if (!std::isfinite(value)) {
            ++facts.notFinite;
        } else if (value > scale.high) {
            facts.valuesAboveScale = true;
        } else if (value < scale.low) {
            facts.valuesBelowScale = true;
        }
    }
    return facts;
}

// Applying this to its own width gives the same result, which keeps the caller's and DrawLegend's
// layouts equal. A map 256 wide gives 360 columns, font size 11 and 97 rows.
LegendSize LegendSizeFor(std::uint32_t pictureWidth) {
    const std::uint32_t width = std::max(pictureWidth, kLegendMinimumWidth);
    const int fontSize = FontSizeFor(width);
    return {width, static_cast<std::uint32_t>(RowsFor(fontSize).height), fontSize};
}

// The picture must already have the band's rows below `top`.
std::vector<LegendLabel> DrawLegend(RgbPicture& picture, std::uint32_t top, const HeatmapScale& scale,
                                    const LegendFacts& facts, const LegendFonts& fonts) {
    const LegendSize size = LegendSizeFor(picture.width);
    const int u = size.fontSize;
    const Rows rows = RowsFor(u);
    // Both fonts are loaded before the first fill, so a font that fails leaves the picture as it
    // was.
    const Font label(fonts.regular, u);
    const Font title(fonts.bold, TitleSizeFor(u));
    picture.Fill(0, top, picture.width, size.height, kBandColour);

    const std::int64_t margin = u;
    const std::int64_t x0 = margin;
    const std::int64_t x1 = std::int64_t{picture.width} - margin;
    const std::int64_t barTop = std::int64_t{top} + rows.barTop;
    const std::int64_t barBottom = std::int64_t{top} + rows.barBottom;
    LabelPlacer placer(picture, top, Round(0.8 * u));

    // Placed first, the title and unit find no earlier label to give way to.
    placer.Place(title, placer.BoxFor(title, TitleOf(scale.quantity), margin, rows.titleBaseline), kTitleColour);
    placer.Place(label, placer.BoxFor(label, UnitOf(scale), margin, rows.unitBaseline), kTextColour);

    // Tiles that no colour of the scale stands for, said at the right of the
    // title: magenta, the colour they have in the map.
    if (facts.notFinite > 0 && scale.quantity != HeatmapQuantity::finished) {
        const std::string text = WithCount("not finite", facts.notFinite);
        const std::int64_t swatch = label.CapitalHeight();
        // Right-aligned to the bar's end on the title's baseline. If the title leaves no room, the
        // note and its swatch are both dropped.
        const std::int64_t textLeft = x1 - label.Measure(text);
        const LegendLabel box = placer.BoxFor(label, text, textLeft, rows.titleBaseline);
        if (placer.Place(label, box, kTextColour))
            picture.Fill(textLeft - swatch - Round(0.4 * u), std::int64_t{top} + rows.titleBaseline - swatch, swatch,
                         swatch, kNotFiniteColour);
    }

    // The finished map has two states and no range, so the bar is two halves with their counts
    // below, and the function returns before ramp and ticks. At width 360 the halves meet at
    // column 180.
    if (scale.quantity == HeatmapQuantity::finished) {
        const std::int64_t middle = (x0 + x1) / 2;
        picture.Fill(x0, barTop, middle - x0, barBottom - barTop, kOpenColour);
        picture.Fill(middle, barTop, x1 - middle, barBottom - barTop, kFinishedColour);
        // Half a margin lets a label reach a little beyond the bar's ends while staying inside the
        // picture.
        placer.Place(label, placer.CentredBox(label, WithCount("open", facts.open), (x0 + middle) / 2.0,
                                              rows.tickBaseline, margin / 2),
                     kTextColour);
        placer.Place(label, placer.CentredBox(label, WithCount("finished", facts.finished), (middle + x1) / 2.0,
                                              rows.tickBaseline, margin / 2),
                     kTextColour);
        return std::move(placer).Labels();
    }

    DrawRampBar(picture, x0, x1, barTop, barBottom, scale);
    const auto columnOf = [&](double value) {
        // Position 0 lands on the centre of the first column and 1 on that of the last: for a bar
        // from 11 to 349 these are 11.5 and 348.5.
        return static_cast<double>(x0) + ScalePosition(value, scale) * static_cast<double>(x1 - x0 - 1) + 0.5;
    };

    // The finishing score: a line through the bar, a pointer above it and
    // its label above that.
    const double finishing = accumulate::kFinishingScore;
    // A range that excludes the finishing score has no place for the mark, so line, pointer and
    // label are all left out.
    if (scale.quantity == HeatmapQuantity::error && finishing >= scale.low && finishing <= scale.high) {
        const double at = columnOf(finishing);
        const int line = std::max(1, Round(u / 7.0));
        picture.Fill(std::llround(at - line / 2.0), barTop, line, barBottom - barTop, kMarkLineColour);
        DrawPointer(picture, at, barTop - 1, std::max(4, Round(0.55 * u)), kMarkColour);
        placer.Place(label,
                     placer.CentredBox(label, "finishing score " + FormatTickValue(finishing), at, rows.markBaseline,
                                       margin / 2),
                     kMarkColour);
    }

    // Ticks, most important first, as many as there is room for.
    std::vector<double> tried;
    const std::vector<double> candidates = TickCandidates(scale);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double value = candidates[i];
        // The candidates repeat values, such as a low end of 0 offered again as a round number.
        // Each is tried once, even if its first attempt found no room.
        if (std::find(tried.begin(), tried.end(), value) != tried.end()) continue;
        tried.push_back(value);
        std::string text = FormatTickValue(value);
        // Relies on TickCandidates listing the low end first and the high end second. With a top
        // of 100 and some tile beyond it, the label reads "≥ 100", since such tiles share the
        // end's colour.
        if (i == 0 && facts.valuesBelowScale) text = "\u2264 " + text;
        if (i == 1 && facts.valuesAboveScale) text = "\u2265 " + text;
        const double at = columnOf(value);
        if (!placer.Place(label, placer.CentredBox(label, text, at, rows.tickBaseline, margin / 2), kTextColour))
            continue;
        // The tick is drawn only once its label has a place. Taking off 0.5 turns a column's
        // centre back into its index, 348.5 into 348.
        picture.Fill(std::llround(at - 0.5), barBottom, std::max(1, Round(u / 10.0)),
                     std::int64_t{top} + rows.tickBottom - barBottom, kTextColour);
    }
    return std::move(placer).Labels();
}

}  // namespace orvane::abdump
