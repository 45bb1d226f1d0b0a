// abdump diff: exit 0 equal, 1 different, 2 error.
#include <gtest/gtest.h>

#include <functional>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "orvane_version.h"

namespace orvane::abdump_test {
namespace {

// One change to an otherwise identical dump, with the options, exit code and piece of report it
// should lead to.
struct DiffCase {
    const char* name;
    std::function<void(image::ImageZ&)> change;  // applied to the second dump
    std::vector<std::string> options;
    int exitCode;
    const char* reported;  // part of the report, or ""
};
// Test names and failure messages show the case by its name.
void PrintTo(const DiffCase& row, std::ostream* out) { *out << row.name; }

class AbdumpDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(AbdumpDiff, ExitsWithItsVerdict) {
    TempDir scratch;
    // Equal size and seed give equal states, so the case's change is the only difference between
    // the dumps.
    const auto first = RenderState(32, 32, 9);
    const auto second = RenderState(32, 32, 9);
    GetParam().change(*second);
    WriteDump(File(scratch, "first.dump"), *first);
    WriteDump(File(scratch, "second.dump"), *second);

    std::vector<std::string> arguments = {"diff", File(scratch, "first.dump"), File(scratch, "second.dump")};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ToolRun run = RunAbdump(arguments, scratch.path());
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    // The verdict and the details are looked for on standard output, also when the dumps differ.
    EXPECT_NE(run.out.find(GetParam().reported), std::string::npos) << run.out;
}

// Pixel 300 lies in tile 1, which holds pixels 256 to 511. The step of 0.001 sits between the two
// absolute tolerances tried below, 0.0001 and 0.01, so one case passes and the other fails.
void NudgeGreen(image::ImageZ& image) { image.color[300][1] += 1e-3f; }

// A 32 x 32 image has four tiles of 256 pixels, so tiles 0 to 2 and pixel 300 exist. Sample counts
// must match exactly: a difference of 1 fails even with --tolerance 1. The finished state is
// complemented, so it changes whatever the seed put there. A tile's error score alone does not
// make dumps different.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpDiff,
    ::testing::Values(
        DiffCase{"Identical", [](image::ImageZ&) {}, {}, 0, "verdict: equal"},
        DiffCase{"ColourDiffers", NudgeGreen, {}, 1, "verdict: different"},
        DiffCase{"ColourWithinAbsoluteTolerance", NudgeGreen, {"--tolerance", "0.01"}, 0, "verdict: equal"},
        DiffCase{"ColourBeyondAbsoluteTolerance", NudgeGreen, {"--tolerance", "0.0001"}, 1, "verdict: different"},
        DiffCase{"ColourWithinRelativeTolerance", NudgeGreen, {"--relative-tolerance", "0.01"}, 0, "verdict: equal"},
        DiffCase{"SecondMomentDiffers",
                 [](image::ImageZ& image) { image.secondMoment[5] += 1.0f; },
                 {},
                 1,
                 "verdict: different"},
        DiffCase{"SamplesDiffer",
                 [](image::ImageZ& image) { image.tiles[2].samples += 1; },
                 {"--tolerance", "1"},
                 1,
                 "tiles whose samples differ: 1 (tile 2"},
        DiffCase{"FinishedStateDiffers",
                 [](image::ImageZ& image) { image.tiles[1].finished = ~image.tiles[1].finished; },
                 {},
                 1,
                 "tiles finished in one only: 1"},
        DiffCase{"OnlyTheErrorScoreDiffers",
                 [](image::ImageZ& image) { image.tiles[0].error += 1.0f; },
                 {},
                 0,
                 "verdict: equal"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both dumps have 2048 pixels, so only the shape tells them apart. That counts as a difference,
// exit code 1, and not as an error.
TEST(AbdumpDiffDimensions, DumpsOfOtherDimensionsAreDifferent) {
    TempDir scratch;
    WriteDump(File(scratch, "wide.dump"), *RenderState(64, 32, 1));
    WriteDump(File(scratch, "tall.dump"), *RenderState(32, 64, 1));
    const ToolRun run = RunAbdump({"diff", File(scratch, "wide.dump"), File(scratch, "tall.dump")}, scratch.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("dimensions differ: 64 x 32 vs 32 x 64"), std::string::npos) << run.out;
}

TEST(AbdumpDiffErrors, ExitsWithTwoNamingAnUnreadableOrBrokenDump) {
    TempDir scratch;
    WriteDump(File(scratch, "good.dump"), *RenderState(32, 32, 1));
    std::vector<std::byte> broken = DumpBytes(*RenderState(32, 32, 1));
    // Keeps only the first 20 bytes, so the dump ends long before its pixels do.
    broken.resize(20);
    WriteBytes(File(scratch, "broken.dump"), broken);

    // The missing file is never written. The good dump comes first, so the file named in the
    // message has to be the second argument.
    for (const std::string& bad : {File(scratch, "missing.dump"), File(scratch, "broken.dump")}) {
        const ToolRun run = RunAbdump({"diff", File(scratch, "good.dump"), bad}, scratch.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(bad + ": "), std::string::npos) << run.err;
    }
}

TEST(AbdumpCommandLine, UsageErrorsExitWithTwoAndHelpWithZero) {
    TempDir scratch;
    // An unknown command, no command at all, and a diff with one of its two dumps left out.
    EXPECT_EQ(RunAbdump({"frobnicate"}, scratch.path()).exitCode, 2);
    EXPECT_EQ(RunAbdump({}, scratch.path()).exitCode, 2);
    EXPECT_EQ(RunAbdump({"diff", "only-one.dump"}, scratch.path()).exitCode, 2);
    const ToolRun help = RunAbdump({"--help"}, scratch.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("merge"), std::string::npos) << help.out;
    // Help that was asked for belongs on standard output, with nothing on the error stream.
    EXPECT_TRUE(help.err.empty()) << help.err;
    // The project's one version, from CMake.
    const ToolRun version = RunAbdump({"--version"}, scratch.path());
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, line end included, so an extra line would fail.
    EXPECT_EQ(version.out, std::string("abdump ") + ORVANE_VERSION_STRING + "\n");
}

}  // namespace
}  // namespace orvane::abdump_test
