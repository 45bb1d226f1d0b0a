// abdump diff's figures: the picture's mean, RMS, PSNR and worst pixel as
// computed here and as idiff gives them on the exported EXRs, top-left
// coordinates, --fail-percent, --json and the difference picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "image/morton.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

// 64 x 48 gives 3072 pixels, and other numbers here hang on that: the text report's row 47 is 48 -
// 1, and the --fail-percent cases lie on either side of 3 / 3072. A change of size has to be
// carried over to both.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;

// Two states of one render: the second with `changed` pixels nudged, by up
// to 0.1 in one channel each, and a second moment changed somewhere.
struct Pair {
    // Members initialise in order of declaration, so the directory has to come before the two
    // paths built from it.
    TempDir scratch;
    // Both states come from the same seed and start out identical, so whatever diff reports was
    // changed by the test.
    std::unique_ptr<image::OwnedImage> first = RenderState(kWidth, kHeight, 40);
    std::unique_ptr<image::OwnedImage> second = RenderState(kWidth, kHeight, 40);
    std::string firstDump = File(scratch, "first.dump");
    std::string secondDump = File(scratch, "second.dump");

    // The seed is fixed, so the changes repeat from run to run. Pixels are drawn with repetition,
    // so fewer than `changed` may end up different, and 0 leaves two equal dumps. p is an index in
    // storage order, not a row-by-row one.
    explicit Pair(int changed) {
        std::mt19937 random(5);
        std::uniform_int_distribution<std::int64_t> pixel(0, kWidth * kHeight - 1);
        std::uniform_int_distribution<int> channel(0, 2);
        std::uniform_real_distribution<float> nudge(-0.1f, 0.1f);
        for (int i = 0; i < changed; ++i) {
            const std::int64_t p = pixel(random);
            // The right side of += is evaluated first, so the nudge is drawn before the channel. A
            // second hit on the same channel adds to the first.
            second->color[p][static_cast<std::size_t>(channel(random))] += nudge(random);
        }
        // The files hold the images as they are now. A test that changes an image later has to
        // write its dump again before running diff.
        WriteDump(firstDump, *first);
        WriteDump(secondDump, *second);
    }

    // Runs diff with --json and the given options and parses what it prints. The exit code is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value. Output
    // that is not JSON makes parse throw, which fails the test.
    nlohmann::json Diff(const std::vector<std::string>& options, int expectedExit) {
        std::vector<std::string> arguments = {"diff", firstDump, secondDump, "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunAbdump(arguments, scratch.path());
        EXPECT_EQ(run.exitCode, expectedExit) << run.err;
        return nlohmann::json::parse(run.out);
    }
};

TEST(AbdumpDiffFigures, MeanRmsPsnrAndWorstPixelMatchAPlainComputation) {
    Pair pair(150);
    double sum = 0.0, squares = 0.0, worst = 0.0, peak = 1.0;
    std::int32_t worstX = -1, worstY = -1;
    std::int64_t over = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)  // y from the top, as reported
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // The image counts rows from the bottom, so the row is flipped before the lookup: y =
            // 0 reads image row 47.
            const std::size_t p = image::MortonIndex(x, kHeight - 1 - y, kWidth);
            bool pixelOver = false;
            // Red, green and blue only. Alpha stays out of the picture's figures, hence the factor
            // 3 in `values` below.
            for (std::size_t k = 0; k < 3; ++k) {
                // Widened to double before subtracting, so the difference is not rounded to float
                // on its way into the sums.
                const double a = pair.first->color[p][k];
                const double b = pair.second->color[p][k];
                const double d = std::fabs(a - b);
                peak = std::max({peak, a, b});
                sum += d;
                squares += d * d;
                // Strictly greater, and a pixel counts once however many of its channels are over.
                pixelOver |= d > 0.01;
                // Also strict, so among equal errors the first pixel from the top left keeps the
                // place.
                if (d > worst) {
                    worst = d;
                    worstX = x;
                    worstY = y;
                }
            }
            over += pixelOver ? 1 : 0;
        }
    const double values = 3.0 * kWidth * kHeight;
    const double rms = std::sqrt(squares / values);

    const nlohmann::json json = pair.Diff({"--tolerance", "0.01"}, 1);
    const nlohmann::json& picture = json["picture"];
    EXPECT_DOUBLE_EQ(picture["meanError"].get<double>(), sum / values);
    EXPECT_DOUBLE_EQ(picture["rmsError"].get<double>(), rms);
    // The peak is the largest value, at least 1: the render's run past 1.
    EXPECT_GT(peak, 1.0);
    EXPECT_DOUBLE_EQ(picture["peak"].get<double>(), peak);
    // In decibels: a peak of 2 with an RMS error of 0.01 would give 20 * log10(200), about 46.02.
    EXPECT_DOUBLE_EQ(picture["peakSignalToNoise"].get<double>(), 20.0 * std::log10(peak / rms));
    EXPECT_DOUBLE_EQ(picture["maxError"]["error"].get<double>(), worst);
    EXPECT_EQ(picture["maxError"]["x"], worstX);
    EXPECT_EQ(picture["maxError"]["y"], worstY);
    EXPECT_EQ(picture["pixelsOverTolerance"], over);
    EXPECT_EQ(json["verdict"], "different");
    EXPECT_NE(json["coordinates"].get<std::string>().find("top-left"), std::string::npos);
}

TEST(AbdumpDiffFigures, CountsCoordinatesFromTheTopLeft) {
    Pair pair(0);
    // Picture row 0 is the bottom line: y = H - 1 from the top.
    pair.second->color[image::MortonIndex(7, 0, kWidth)][2] += 0.5f;
    // Pair wrote this dump before the change, so it is written over.
    WriteDump(pair.secondDump, *pair.second);
    const nlohmann::json json = pair.Diff({}, 1);
    EXPECT_EQ(json["picture"]["maxError"]["x"], 7);
    EXPECT_EQ(json["picture"]["maxError"]["y"], kHeight - 1);
    EXPECT_EQ(json["picture"]["maxError"]["channel"], "B");
    // Entry 2 of the per-value list is blue, the channel changed above, and its worst place must
    // agree with the picture's.
    EXPECT_EQ(json["values"][2]["x"], 7);
    EXPECT_EQ(json["values"][2]["y"], kHeight - 1);

    // Without --json the same comparison gives the text report, which names the channel in words.
    const ToolRun text = RunAbdump({"diff", pair.firstDump, pair.secondDump}, pair.scratch.path());
    EXPECT_NE(text.out.find("at (7, 47), blue"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("count from the top-left"), std::string::npos) << text.out;
}

struct FailPercentCase {
    const char* name;
    const char* failPercent;
    int exitCode;
    const char* verdict;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const FailPercentCase& row, std::ostream* out) { *out << row.name; }

class AbdumpDiffFailPercent : public ::testing::TestWithParam<FailPercentCase> {};

// 3 of 3072 pixels differ: 0.098 per cent.
TEST_P(AbdumpDiffFailPercent, AllowsThatShareOfPixelsOverTheTolerance) {
    Pair pair(0);
    // Three distinct indices, so exactly three pixels differ, each by far more than rounding could
    // hide.
    for (const std::int64_t p : {10, 500, 2000}) pair.second->color[p][0] += 1.0f;
    WriteDump(pair.secondDump, *pair.second);
    const nlohmann::json json = pair.Diff({"--fail-percent", GetParam().failPercent}, GetParam().exitCode);
    // The count is the same in all three cases; the allowed share changes only the verdict and the
    // exit code.
    EXPECT_EQ(json["pixelsOverTolerance"], 3);
    EXPECT_EQ(json["verdict"], GetParam().verdict);
}

// Of 3072 pixels, 0.05 per cent is 1.536, so three are too many; 0.1 per cent is 3.072, so three
// still pass.
INSTANTIATE_TEST_SUITE_P(Cases, AbdumpDiffFailPercent,
                         ::testing::Values(FailPercentCase{"NoneAllowed", "0", 1, "different"},
                                           FailPercentCase{"FewerAllowed", "0.05", 1, "different"},
                                           FailPercentCase{"AsManyAllowed", "0.1", 0, "equal"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AbdumpDiffFigures, SecondMomentsCountForTheVerdictButNotForThePicture) {
    Pair pair(0);
    pair.second->secondMoment[0] += 1.0f;
    WriteDump(pair.secondDump, *pair.second);
    const nlohmann::json json = pair.Diff({}, 1);
    // The picture's own count stays at 0 while the count for the whole dump, which sets the
    // verdict, is 1.
    EXPECT_EQ(json["picture"]["pixelsOverTolerance"], 0);
    EXPECT_EQ(json["pixelsOverTolerance"], 1);
    EXPECT_EQ(json["values"][4]["name"], "second moment");
    EXPECT_EQ(json["values"][4]["beyondTolerance"], 1);
}

TEST(AbdumpDiffFigures, WritesTheAbsoluteDifferencesAsAPicture) {
    Pair pair(40);
    const std::string exr = File(pair.scratch, "difference.exr");
    const std::string png = File(pair.scratch, "difference.png");
    // Exit code 1 still means "different" here: writing the picture does not change the verdict.
    // ASSERT, because the files are read next.
    ASSERT_EQ(RunAbdump({"diff", pair.firstDump, pair.secondDump, "-o", exr}, pair.scratch.path()).exitCode, 1);
    ASSERT_EQ(RunAbdump({"diff", pair.firstDump, pair.secondDump, "-o", png, "--scale", "10"}, pair.scratch.path())
                  .exitCode,
              1);

    const ExrPixels difference = ReadExr(exr);
    const PngFile scaled = ReadPngFile(png);
    ASSERT_EQ(difference.width, kWidth);
    ASSERT_EQ(difference.height, kHeight);
    EXPECT_TRUE(scaled.srgbIntent.has_value());
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::size_t p = image::MortonIndex(x, kHeight - 1 - y, kWidth);
            for (std::size_t k = 0; k < 3; ++k) {
                // Subtracted in double and rounded to float once. The EXR is compared for
                // equality, so another order of rounding could fail the test.
                const float expected = static_cast<float>(std::fabs(
                    static_cast<double>(pair.first->color[p][k]) - pair.second->color[p][k]));
                ASSERT_EQ(difference.rgba[static_cast<std::size_t>(y * kWidth + x)][k], expected) << x << ", " << y;
                // Ten times the difference, through the sRGB curve.
                const float c = expected * 10.0f;
                // A difference of 0.05 becomes c = 0.5, then v = 0.7354, and 0.7354 * 255 = 187.5
                // rounds to 188. Anything from 1 up is clamped to 255.
                const double v = c >= 1.0f ? 1.0 : c <= 0.0031308f ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
                ASSERT_EQ(scaled.Sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                        static_cast<int>(k)),
                          static_cast<std::uint16_t>(std::floor(v * 255 + 0.5)));
            }
        }
}

// idiff's report: "Mean error = 0.00108878" and so on.
struct IdiffFigures {
    double mean = 0, rms = 0, psnr = 0, maxError = 0;
    int maxX = -1, maxY = -1;
    char maxChannel = '?';
    // Stays -1 when the report has no such line, which the test uses to tell an unread report from
    // a count of 0.
    long pixelsOver = -1;
};

// Each figure is searched for on its own, so the order of the lines does not matter, and one that
// is not found keeps its default.
IdiffFigures ParseIdiff(const std::string& report) {
    IdiffFigures figures;
    std::smatch match;
    const auto number = [&](const char* pattern, double& into) {
        if (std::regex_search(report, match, std::regex(pattern))) into = std::stod(match[1]);
    };
    number(R"(Mean error = ([-+0-9.eE]+))", figures.mean);
    number(R"(RMS error = ([-+0-9.eE]+))", figures.rms);
    number(R"(Peak SNR = ([-+0-9.eE]+))", figures.psnr);
    // Captures the error, x, y and the channel's letter, as in "Max error = 0.0998 @ (12, 30, G)".
    if (std::regex_search(report, match, std::regex(R"(Max error += ([-+0-9.eE]+) @ \((\d+), (\d+), (\w)\))"))) {
        figures.maxError = std::stod(match[1]);
        figures.maxX = std::stoi(match[2]);
        figures.maxY = std::stoi(match[3]);
        figures.maxChannel = match[4].str()[0];
    }
    // The threshold is part of the pattern, so it has to change together with the 0.01 passed to
    // idiff. From "12 pixels (0.391%) over 0.01" it takes 12.
    if (std::regex_search(report, match, std::regex(R"((\d+) pixels \([0-9.]+%\) over 0\.01)")))
        figures.pixelsOver = std::stol(match[1]);
    return figures;
}

// idiff prints six significant digits.
void ExpectClose(double idiff, double ours, const char* what) {
    // Half a unit in the sixth digit is at most 5e-6 of the value: for 0.00108878 the margin is
    // about 5.4e-9. The 1e-12 leaves some room when the value is 0.
    EXPECT_NEAR(idiff, ours, 5e-6 * std::fabs(ours) + 1e-12) << what;
}

TEST(AbdumpDiffFigures, AgreeWithIdiffOnTheExportedExrs) {
    if (std::string(ORVANE_IDIFF_PATH).empty()) GTEST_SKIP() << "idiff (openimageio-tools) is not installed";
    Pair pair(300);
    const std::string firstExr = File(pair.scratch, "first.exr");
    const std::string secondExr = File(pair.scratch, "second.exr");
    ASSERT_EQ(RunAbdump({"export", pair.firstDump, firstExr}, pair.scratch.path()).exitCode, 0);
    ASSERT_EQ(RunAbdump({"export", pair.secondDump, secondExr}, pair.scratch.path()).exitCode, 0);

    // Both thresholds equal the --tolerance given to abdump below, so the two tools count the same
    // pixels. idiff's exit code is not checked, as the pictures are meant to differ.
    const ToolRun idiff =
        RunProgram(ORVANE_IDIFF_PATH, {"-fail", "0.01", "-warn", "0.01", firstExr, secondExr}, pair.scratch.path());
    const IdiffFigures theirs = ParseIdiff(idiff.out);
    ASSERT_GE(theirs.pixelsOver, 0) << idiff.out << idiff.err;
    // Copied out of the temporary document; a reference here would dangle after this line.
    const nlohmann::json ours = pair.Diff({"--tolerance", "0.01"}, 1)["picture"];
    SCOPED_TRACE("idiff says:\n" + idiff.out);

    ExpectClose(theirs.mean, ours["meanError"].get<double>(), "mean error");
    ExpectClose(theirs.rms, ours["rmsError"].get<double>(), "RMS error");
    ExpectClose(theirs.psnr, ours["peakSignalToNoise"].get<double>(), "peak SNR");
    ExpectClose(theirs.maxError, ours["maxError"]["error"].get<double>(), "max error");
    EXPECT_EQ(theirs.maxX, ours["maxError"]["x"]);
    EXPECT_EQ(theirs.maxY, ours["maxError"]["y"]);
    EXPECT_EQ(std::string(1, theirs.maxChannel), ours["maxError"]["channel"]);
    EXPECT_EQ(theirs.pixelsOver, ours["pixelsOverTolerance"]);
}

}  // namespace
}  // namespace orvane::abdump_test
