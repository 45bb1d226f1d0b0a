// abdump's pictures as OpenImageIO, a colour-managed image library of its
// own, reads them: the colour space it takes from the PNG's tags, and the
// linear colours it decodes from the samples, against the linear colours
// abdump exports to EXR. A tag that did not match the samples, or a
// transfer curve that was off, would show here whatever abdump's own
// reading of its files says.
#include <gtest/gtest.h>

#include <random>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "image/morton.h"

namespace orvane::abdump_test {
namespace {

constexpr std::int32_t kWidth = 48;
constexpr std::int32_t kHeight = 32;

bool HaveYardsticks() {
    return !std::string(ORVANE_OIIOTOOL_PATH).empty() && !std::string(ORVANE_IINFO_PATH).empty() &&
           !std::string(ORVANE_IDIFF_PATH).empty();
}

struct YardstickCase {
    const char* name;
    std::vector<std::string> options;  // abdump export's
    const char* colourSpace;           // what OpenImageIO makes of the tags
    double exposureFactor;             // 2^stops
    // Largest difference in linear light the quantisation allows: half a
    // step (sRGB rounds) or a whole one (gamma 2.2 at 8 bits truncates, as
    // the BMP does), times the curve's steepest slope, with some room.
    const char* tolerance;
};
void PrintTo(const YardstickCase& row, std::ostream* out) { *out << row.name; }

class AbdumpPngAsOpenImageIoSeesIt : public ::testing::TestWithParam<YardstickCase> {};

TEST_P(AbdumpPngAsOpenImageIoSeesIt, HasTheTaggedColourSpaceAndDecodesToTheExrsColours) {
    if (!HaveYardsticks()) GTEST_SKIP() << "OpenImageIO's tools (openimageio-tools) are not installed";
    const YardstickCase& row = GetParam();
    TempDir scratch;
    auto state = RenderState(kWidth, kHeight, 12);
    // Colours below and above 1.0, dark ones in the sRGB curve's linear toe.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(0.0f, 1.6f), dark(0.0f, 0.004f);
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                state->color[image::MortonIndex(x, y, kWidth)][k] = x % 5 == 0 ? dark(random) : any(random);
    const std::string dump = File(scratch, "render.dump");
    WriteDump(dump, *state);

    const std::string png = File(scratch, "picture.png");
    std::vector<std::string> arguments = {"export", dump, png};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    ASSERT_EQ(RunAbdump(arguments, scratch.path()).exitCode, 0);
    const std::string exr = File(scratch, "linear.exr");
    ASSERT_EQ(RunAbdump({"export", dump, exr}, scratch.path()).exitCode, 0);

    const ToolRun info = RunProgram(ORVANE_IINFO_PATH, {"-v", png}, scratch.path());
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("oiio:ColorSpace: \"") + row.colourSpace + "\""), std::string::npos)
        << info.out;

    // OpenImageIO decodes the PNG to linear light by the colour space it
    // read; the EXR's colours, exposed and clipped as a display picture
    // clips them, are what it must find.
    const std::string decoded = File(scratch, "decoded.exr");
    const ToolRun decode = RunProgram(
        ORVANE_OIIOTOOL_PATH, {png, "--colorconvert", row.colourSpace, "linear", "-d", "float", "-o", decoded},
        scratch.path());
    ASSERT_EQ(decode.exitCode, 0) << decode.out << decode.err;
    const std::string expected = File(scratch, "expected.exr");
    const ToolRun expect = RunProgram(ORVANE_OIIOTOOL_PATH,
                                      {exr, "--mulc", std::to_string(row.exposureFactor), "--clamp:min=0:max=1",
                                       "-d", "float", "-o", expected},
                                      scratch.path());
    ASSERT_EQ(expect.exitCode, 0) << expect.out << expect.err;
    const ToolRun compared =
        RunProgram(ORVANE_IDIFF_PATH, {"-fail", row.tolerance, "-warn", row.tolerance, decoded, expected},
                   scratch.path());
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpPngAsOpenImageIoSeesIt,
    ::testing::Values(
        // Half of 1/255 times the sRGB curve's slope at 1 (2.28): 0.0045.
        YardstickCase{"Srgb8Bit", {}, "sRGB", 1.0, "0.005"},
        YardstickCase{"Srgb16BitOneStopDarker", {"--bit-depth", "16", "--exposure", "-1"}, "sRGB", 0.5, "3e-5"},
        // A whole 1/255 times the 2.2 power's slope at 1 (2.2): 0.0086.
        YardstickCase{"Gamma22EightBit", {"--transfer", "gamma2.2"}, "Gamma2.2", 1.0, "0.009"},
        YardstickCase{"Gamma22SixteenBitOneStopBrighter",
                      {"--transfer", "gamma2.2", "--bit-depth", "16", "--exposure", "1"},
                      "Gamma2.2",
                      2.0,
                      "3e-5"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::abdump_test
