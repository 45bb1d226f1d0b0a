// abdump export to PNG: the transfer, exposure and bit depth asked for, the
// colour tags that say so, and the text that says where the picture came
// from; the EXR's attributes. Everything is read back with libpng and
// OpenEXR themselves, and every sample is checked against a computation of
// its own here.
#include <gtest/gtest.h>

#include <ImfFloatAttribute.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "image/morton.h"
#include "orvane_version.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

// The tests below spell out "32 x 16" and a count of two tiles, so a change of size must be
// carried into those expectations.
constexpr std::int32_t kWidth = 32;
constexpr std::int32_t kHeight = 16;

// The sRGB curve and the pure 2.2 power as their definitions give them,
// with the exports' rule for values that are not colours: negative, NaN,
// 1.0 and more and +infinity are full brightness, -0 is black.
bool FullBrightness(float c) { return std::isnan(c) || c < 0.0f || c >= 1.0f; }

double Srgb(float c) {
    if (FullBrightness(c)) return 1.0;
    // The comparison is made in double. -0 passes FullBrightness and takes the linear branch,
    // which leaves it at zero.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(static_cast<double>(c), 1.0 / 2.4) - 0.055;
}

// The BMP export's 8-bit rule: a binary32 power, clamped, then truncated.
std::uint16_t Gamma22Byte(float c) {
    // A negative base gives NaN here, and -0 gives 0. NaN has to be caught before the minimum,
    // because std::min(NaN, 1.0f) returns NaN and converting that to an integer is undefined. For
    // 0.5 the power is 0.7297, times 255 is 186.08, so the byte is 186.
    const float power = std::pow(c, 1.0f / 2.2f);
    const float v = std::isnan(power) ? 1.0f : std::min(power, 1.0f);
    return static_cast<std::uint16_t>(v * 255.0f);
}

// The sample a PNG should hold for one linear component. Exposure is multiplied in first, as a
// float, so the special values are judged after it: 0.5 at one stop is 1.0 and counts as full
// brightness. sRGB rounds to nearest at both depths, while the 2.2 power rounds at 16 bits and
// truncates at 8.
std::uint16_t Expected(float linear, const std::string& transfer, double stops, int bitDepth) {
    const float c = linear * static_cast<float>(std::exp2(stops));
    if (transfer == "srgb") {
        const double v = Srgb(c);
        return static_cast<std::uint16_t>(std::floor(v * (bitDepth == 8 ? 255.0 : 65535.0) + 0.5));
    }
    if (bitDepth == 8) return Gamma22Byte(c);
    const double v = FullBrightness(c) ? 1.0 : std::pow(static_cast<double>(c), 1.0 / 2.2);
    return static_cast<std::uint16_t>(std::floor(v * 65535.0 + 0.5));
}

// Gives each test its own folder with a dump already written, and keeps the same image in state_
// as the reference for what the tool should export. A test that changes state_ has to write the
// dump again, since the tool sees only the file.
class AbdumpColourExport : public ::testing::Test {
protected:
    AbdumpColourExport() : state_(RenderState(kWidth, kHeight, 31)) {
        // Colours across the whole range, dark ones (the sRGB curve's linear
        // toe) many times over, and the values that are not colours.
        std::mt19937 random(8);
        std::uniform_real_distribution<float> any(0.0f, 1.5f), dark(0.0f, 0.01f);
        // Pixels whose x + y is a multiple of 3 are dark, a third of the picture. Components 0 to
        // 2 alone are filled; component 3 stays as RenderState left it, which the alpha test
        // counts on.
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                for (std::size_t k = 0; k < 3; ++k) Pixel(x, y)[k] = (x + y) % 3 == 0 ? dark(random) : any(random);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Placed after the random fill, which would otherwise overwrite them. The known-value test
        // finds these three pixels in the PNG's bottom row, and the 7.0 is the largest finite
        // component because the random ones stay within 1.5.
        Pixel(0, 0) = {0.5f, 0.18f, 0.0031308f, 1.0f};
        Pixel(1, 0) = {-0.25f, nan, std::numeric_limits<float>::infinity(), 1.0f};
        Pixel(2, 0) = {-0.0f, 1.0f, 7.0f, 1.0f};
        WriteDump(dump_, *state_);
    }

    // Colours are stored in the order MortonIndex gives, not row by row, so a pixel wanted by its
    // coordinates is reached through here. The reference lets the constructor write through it
    // too.
    image::ColorElement& Pixel(std::int32_t x, std::int32_t y) {
        return state_->color[image::MortonIndex(x, y, kWidth)];
    }

    // Runs the export, keeps its standard output in lastOutput_ for tests of the messages, and
    // reads the PNG back. The exit code is checked with EXPECT because gtest's ASSERT macros need
    // a function that returns void; after a failed run the file is therefore still read.
    PngFile Export(const std::vector<std::string>& options, const std::string& name = "picture.png") {
        std::vector<std::string> arguments = {"export", dump_, File(scratch_, name)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunAbdump(arguments, scratch_.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        lastOutput_ = run.out;
        return ReadPngFile(File(scratch_, name));
    }

    TempDir scratch_;
    std::unique_ptr<image::OwnedImage> state_;
    // Built from scratch_, which must stay declared above it: members are initialised in the order
    // of their declaration, and the constructor body writes to this path.
    std::string dump_ = File(scratch_, "render.dump");
    std::string lastOutput_;
};

struct EncodingCase {
    const char* name;
    const char* transfer;
    double stops;
    int bitDepth;
};
// gtest finds this by overload and prints the row's name in failure messages instead of the raw
// bytes of the struct.
void PrintTo(const EncodingCase& row, std::ostream* out) { *out << row.name; }

class AbdumpPngEncoding : public AbdumpColourExport, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(AbdumpPngEncoding, EverySampleIsTheTransferOfTheExposedColour) {
    const EncodingCase& row = GetParam();
    char stops[32];
    // The tool gets the exposure as text while Expected uses the double itself, so both must mean
    // the same number. %g keeps six significant digits, enough for the table's values: 1.5 becomes
    // "1.5" and -2.0 becomes "-2".
    std::snprintf(stops, sizeof stops, "%g", row.stops);
    const PngFile png = Export({"--transfer", row.transfer, "--exposure", stops, "--bit-depth",
                                std::to_string(row.bitDepth)});
    // Size, depth and colour type are asserted before the loop, so that it never asks for samples
    // of a picture with another layout.
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(kHeight));
    ASSERT_EQ(png.bitDepth, row.bitDepth);
    ASSERT_EQ(png.colourType, 2);  // RGB
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const float c = Pixel(x, y)[static_cast<std::size_t>(k)];
                // The image's row 0 is the bottom of the picture and the PNG's row 0 is the top: y
                // = 0 is looked up in row 15, y = 15 in row 0.
                ASSERT_EQ(png.Sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(kHeight - 1 - y), k),
                          Expected(c, row.transfer, row.stops, row.bitDepth))
                    << "pixel " << x << ", " << y << " channel " << k << " value " << c;
            }
}

// The rows cover both transfers at both depths, with exposures above, below and at zero. The last
// argument turns each row's name into part of the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, AbdumpPngEncoding,
                         ::testing::Values(EncodingCase{"Srgb8Bit", "srgb", 0.0, 8},
                                           EncodingCase{"Srgb8BitOneAndAHalfStopsBrighter", "srgb", 1.5, 8},
                                           EncodingCase{"Srgb16BitTwoStopsDarker", "srgb", -2.0, 16},
                                           EncodingCase{"Gamma22EightBitOneStopBrighter", "gamma2.2", 1.0, 8},
                                           EncodingCase{"Gamma22SixteenBit", "gamma2.2", 0.0, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected bytes are written out instead of taken from Expected, so an error in that function
// cannot hide here. For 0.18: 0.4614 times 255 plus 0.5 is 118.2, which floors to 118.
TEST_F(AbdumpColourExport, SrgbIsTheDefaultAndGivesTheCurvesKnownValues) {
    const PngFile png = Export({});
    const std::uint32_t bottom = kHeight - 1;
    // sRGB(0.5) = 0.7354, sRGB(0.18) = 0.4614, sRGB(0.0031308) = 0.04045.
    EXPECT_EQ(png.Sample(0, bottom, 0), 188);
    EXPECT_EQ(png.Sample(0, bottom, 1), 118);
    EXPECT_EQ(png.Sample(0, bottom, 2), 10);
    // Negative, NaN, +infinity; -0, 1.0, 7.0.
    EXPECT_EQ(png.Sample(1, bottom, 0), 255);
    EXPECT_EQ(png.Sample(1, bottom, 1), 255);
    EXPECT_EQ(png.Sample(1, bottom, 2), 255);
    EXPECT_EQ(png.Sample(2, bottom, 0), 0);
    EXPECT_EQ(png.Sample(2, bottom, 1), 255);
    EXPECT_EQ(png.Sample(2, bottom, 2), 255);
    EXPECT_NE(lastOutput_.find("sRGB transfer"), std::string::npos) << lastOutput_;
}

TEST_F(AbdumpColourExport, SaysHowManyHighlightsClipAndWhichExposureKeepsThem) {
    // Finite components above 1.0: the fixture's up to 1.5, and one 7.0.
    std::int64_t above = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            for (std::size_t k = 0; k < 3; ++k) {
                const float c = Pixel(x, y)[k];
                // Infinity is left out because no exposure brings it down to 1.0, and exactly 1.0
                // is left out because it loses nothing by being shown at full brightness.
                above += std::isfinite(c) && c > 1.0f ? 1 : 0;
            }
    // The 7.0 alone would make the count 1; a larger one shows that the random colours contribute
    // and suits the plural in the message.
    ASSERT_GT(above, 1);
    Export({});
    // The suggested exposure is in whole stops: at -2 the 7.0 is still 1.75, and -3 is the first
    // to bring it under 1.0.
    const std::string said = std::to_string(above) +
                             " colour values above 1.0 (up to 7) are shown at full brightness; "
                             "--exposure -3 keeps them all at 1.0 or below";
    EXPECT_NE(lastOutput_.find(said), std::string::npos) << lastOutput_;
    // Three stops down, 7.0 is 0.875: nothing clips, nothing is said.
    Export({"--exposure", "-3"});
    EXPECT_EQ(lastOutput_.find("above 1.0"), std::string::npos) << lastOutput_;
}

// One set of export options with the tags it should produce: srgbChunk tells whether an sRGB chunk
// is expected, and transferText is the exact value of the "Transfer" text.
struct TagCase {
    const char* name;
    std::vector<std::string> options;
    bool srgbChunk;
    const char* transferText;
};
void PrintTo(const TagCase& row, std::ostream* out) { *out << row.name; }

class AbdumpPngTags : public AbdumpColourExport, public ::testing::WithParamInterface<TagCase> {};

TEST_P(AbdumpPngTags, TagTheTransferTheSamplesAreEncodedWith) {
    const PngFile png = Export(GetParam().options);
    EXPECT_EQ(png.srgbIntent.has_value(), GetParam().srgbChunk);
    if (png.srgbIntent) {
        EXPECT_EQ(*png.srgbIntent, 0);  // perceptual
    }
    // 1 / 2.2 either way: beside an sRGB chunk as the fallback for decoders
    // that know none, alone for the pure power.
    ASSERT_TRUE(png.gamma.has_value());
    // PNG stores gamma as an integer, 100000 times the value: 1 / 2.2 = 0.454545 becomes 45455.
    EXPECT_EQ(*png.gamma, 45455);
    EXPECT_TRUE(png.hasChromaticities);
    EXPECT_EQ(png.texts.at("Transfer").text, GetParam().transferText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpPngTags,
    ::testing::Values(TagCase{"SrgbByDefault", {}, true, "sRGB"},
                      TagCase{"SrgbSixteenBit", {"--transfer", "srgb", "--bit-depth", "16"}, true, "sRGB"},
                      TagCase{"Gamma22", {"--transfer", "gamma2.2"}, false, "gamma 2.2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AbdumpColourExport, PngTextSaysWhereThePictureCameFrom) {
    const image::ImageZ& image = *state_;
    std::vector<std::int32_t> samples;
    std::int32_t finished = 0;
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        samples.push_back(image.tiles[t].samples);
        finished += image.tiles[t].finished == image::kTileFinished ? 1 : 0;
    }
    // Sorting puts the minimum at the front and the maximum at the back, and makes the median a
    // plain index.
    std::sort(samples.begin(), samples.end());

    const PngFile png = Export({"--exposure", "-1"});
    EXPECT_EQ(png.texts.at("Software").text, std::string("abdump ") + ORVANE_VERSION_STRING);
    EXPECT_EQ(png.texts.at("Source dump").text, dump_);
    EXPECT_EQ(png.texts.at("Dimensions").text, "32 x 16");
    // Each tile counts once. The median is the lower middle value when the number of tiles is
    // even: with two tiles the index is (2 - 1) / 2 = 0, so here it equals the minimum.
    EXPECT_EQ(png.texts.at("Samples per pixel").text, "min " + std::to_string(samples.front()) + ", median " +
                                                          std::to_string(samples[(samples.size() - 1) / 2]) +
                                                          ", max " + std::to_string(samples.back()));
    EXPECT_EQ(png.texts.at("Progress").text, "0.25");
    EXPECT_EQ(png.texts.at("Tiles finished").text, std::to_string(finished) + " of 2");
    EXPECT_EQ(png.texts.at("Exposure").text, "-1 stops");
    // Plain ASCII text should stay in an ordinary text chunk; the next test covers the
    // international kind.
    EXPECT_FALSE(png.texts.at("Software").international);
}

TEST(AbdumpPngText, KeepsAPathOutsideAsciiInAnInternationalChunk) {
    TempDir scratch;
    // The u8 literal makes the path from UTF-8 whatever the platform's narrow encoding is, so the
    // folder name is the same everywhere.
    const std::filesystem::path folder = scratch / std::filesystem::path(u8"rendu-\u00e9t\u00e9");
    std::filesystem::create_directories(folder);
    const std::filesystem::path dump = folder / "render.dump";
    WriteDump(dump, *RenderState(16, 16, 2));
    const std::string png = File(scratch, "picture.png");
    const ToolRun run = RunAbdump({"export", dump.string(), png}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const PngFile file = ReadPngFile(png);
    // International text in a PNG is UTF-8, so the expectation comes from u8string() and not from
    // string(), whose encoding depends on the platform. The bytes are then copied into a
    // std::string, because the two string types do not compare.
    const std::u8string expected = dump.u8string();
    EXPECT_TRUE(file.texts.at("Source dump").international);
    EXPECT_EQ(file.texts.at("Source dump").text, std::string(expected.begin(), expected.end()));
}

TEST_F(AbdumpColourExport, ExrAttributesSayWhereThePictureCameFrom) {
    const std::string exr = File(scratch_, "picture.exr");
    const ToolRun run = RunAbdump({"export", dump_, exr}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const image::ImageZ& image = *state_;
    std::vector<std::int32_t> samples;
    for (std::int32_t t = 0; t < image.tileCount; ++t) samples.push_back(image.tiles[t].samples);
    std::sort(samples.begin(), samples.end());

    Imf::InputFile file(exr.c_str());
    const Imf::Header& header = file.header();
    // findTypedAttribute returns null when the attribute is absent or has another type. The
    // substitute text then fails the comparison with a readable message instead of a null
    // dereference; the integer lookup below uses -1 in the same way.
    const auto text = [&header](const char* name) {
        const auto* attribute = header.findTypedAttribute<Imf::StringAttribute>(name);
        return attribute == nullptr ? std::string("(missing)") : attribute->value();
    };
    const auto integer = [&header](const char* name) {
        const auto* attribute = header.findTypedAttribute<Imf::IntAttribute>(name);
        return attribute == nullptr ? -1 : attribute->value();
    };
    EXPECT_EQ(text("software"), std::string("abdump ") + ORVANE_VERSION_STRING);
    EXPECT_EQ(text("orvane:sourceDump"), dump_);
    const auto* dimensions = header.findTypedAttribute<Imf::V2iAttribute>("orvane:dimensions");
    ASSERT_NE(dimensions, nullptr);
    EXPECT_EQ(dimensions->value(), Imath::V2i(32, 16));
    EXPECT_EQ(integer("orvane:samplesMin"), samples.front());
    EXPECT_EQ(integer("orvane:samplesMedian"), samples[(samples.size() - 1) / 2]);
    EXPECT_EQ(integer("orvane:samplesMax"), samples.back());
    EXPECT_EQ(integer("orvane:tileCount"), 2);
    const auto* progress = header.findTypedAttribute<Imf::FloatAttribute>("orvane:progress");
    ASSERT_NE(progress, nullptr);
    // 0.25 is a power of two and exact in binary, so plain equality is enough.
    EXPECT_EQ(progress->value(), 0.25f);
    // Linear values with the sRGB (Rec. 709) primaries, stated.
    ASSERT_TRUE(Imf::hasChromaticities(header));
    EXPECT_EQ(Imf::chromaticities(header).red, Imf::Chromaticities().red);
    EXPECT_EQ(Imf::chromaticities(header).white, Imf::Chromaticities().white);
}

TEST_F(AbdumpColourExport, AlphaSaysSoWhenComponentThreeIsZeroEverywhere) {
    const std::string exr = File(scratch_, "picture.exr");
    // The fixture's component 3 is random: no warning.
    ToolRun run = RunAbdump({"export", dump_, exr, "--alpha"}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;

    image::ImageZ& image = *state_;
    // Every pixel gets the same value, so walking the storage order directly will do and no
    // coordinates are needed.
    for (std::int64_t p = 0; p < image.PixelCount(); ++p) image.color[p][3] = 0.0f;
    // The second run reads the file, not this object, so the changed image must be written over
    // the old dump first.
    WriteDump(dump_, *state_);
    run = RunAbdump({"export", dump_, exr, "--alpha"}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: " + dump_ + ": colour component 3 is 0 in every pixel"), std::string::npos)
        << run.err;
    // The warning is only advice: the run still succeeds and the alpha channel asked for is still
    // written.
    EXPECT_EQ(ReadExr(exr).channelNames, (std::vector<char>{'R', 'G', 'B', 'A'}));
}

TEST_F(AbdumpColourExport, RefusesAnExposureThatIsNotAUsableNumberOfStops) {
    // "nan" and "inf" are spellings that the standard number parsers accept, so a check that the
    // text is a number would let them through. 1000 is finite, but 2^1000 is far beyond the
    // largest float, about 2^128, and could not serve as a scale.
    for (const char* stops : {"nan", "inf", "1000"}) {
        const ToolRun run = RunAbdump({"export", dump_, File(scratch_, "picture.png"), "--exposure", stops},
                                      scratch_.path());
        EXPECT_EQ(run.exitCode, 2) << stops;
        EXPECT_NE(run.err.find("--exposure"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace orvane::abdump_test
