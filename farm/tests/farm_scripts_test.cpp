// farm-submit's checks of a farm description, without a cluster: --dry-run
// prints the sbatch commands it would run, and every bad value fails before
// anything reaches Slurm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/temp_dir.h"

namespace orvane::farm::testing {
namespace {

namespace fs = std::filesystem;

// The macro must be a string literal, since it is joined to the script's name by literal
// concatenation.
const std::string kSubmit = ORVANE_FARM_SCRIPTS_DIR "/farm-submit";

// Options and their values alternate, with paths fixed when the tests are built.
std::vector<std::string> Programs() {
    return {"--node-program", ORVANE_NODE_PATH, "--producer-program", ORVANE_PRODUCER_PATH, "--abdump-program",
            ORVANE_ABDUMP_PATH};
}

class FarmSubmit : public ::testing::Test {
protected:
    // A description file with `lines`, and farm-submit's arguments to read it.
    std::vector<std::string> WithDescription(const std::string& lines) {
        // The temporary stream is closed at the end of this statement, so the description is
        // complete on disk before farm-submit reads it.
        std::ofstream(dir_ / "render.farm") << lines;
        std::vector<std::string> arguments{"--config", (dir_ / "render.farm").string(), "--dry-run"};
        for (const auto& word : Programs()) arguments.push_back(word);
        return arguments;
    }

    // The comment line and the spaces around one '=' are part of the test: the dry run succeeds
    // only if both are accepted.
    std::string Description() const {
        return "# a farm\nwidth=64\nheight = 32\nnodes=3\noutput_dir=" + (dir_ / "out").string() + "\n";
    }

    orvane::testing::TempDir dir_;
};

TEST_F(FarmSubmit, DryRunPrintsTheNodesArrayAndTheMergeThatWaitsForIt) {
    auto arguments = WithDescription(Description() + "time_limit=2:00:00\npartition=render\n");
    // The description says nodes=3, so finding --array=1-5 below shows that the command line wins.
    // The options are given both as two words and with '='.
    arguments.insert(arguments.end(), {"--nodes", "5", "--sample-budget=512", "--threads", "4"});
    const auto run = RunToEnd(kSubmit, arguments);
    // The farm seed is set nowhere in this test, so "--farm-seed 1" in the output is the default.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* expected :
         {"--array=1-5", "--cpus-per-task=4", "--time=2:00:00", "--signal=B:TERM@120", "--partition=render",
          "--sample-budget 512", "--farm-seed 1", "--dependency=afterany:", "merge-job.sh", "node-job.sh"})
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << " in\n" << run.output;
    // A dry run leaves nothing behind.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

struct BadFarm {
    const char* name;
    std::string extraLines;             // appended to the description
    std::vector<std::string> overrides;  // on the command line
    // A fragment is enough; it is searched for in the whole output.
    const char* message;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // bytes.
    friend void PrintTo(const BadFarm& row, std::ostream* out) { *out << row.name; }
};

class FarmSubmitRefuses : public FarmSubmit, public ::testing::WithParamInterface<BadFarm> {};

// A dry run that gets through prints its sbatch commands, so their absence from the output shows
// that the check failed before any was put together.
TEST_P(FarmSubmitRefuses, BeforeAnythingReachesSlurm) {
    auto arguments = WithDescription(Description() + GetParam().extraLines);
    arguments.insert(arguments.end(), GetParam().overrides.begin(), GetParam().overrides.end());
    const auto run = RunToEnd(kSubmit, arguments);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("sbatch"), std::string::npos) << run.output;
}

// Extra lines are added to a description that already sets width, height, nodes and output_dir, so
// "width=128" is a second width, while an override on the command line replaces the first. The
// seed in SeedAbove64Bits is 2^64, one more than 64 bits hold. A bare 1 is one minute to Slurm, 60
// seconds, which is less than the 120 seconds of signal lead.
INSTANTIATE_TEST_SUITE_P(
    FarmSubmit, FarmSubmitRefuses,
    ::testing::Values(
        BadFarm{"WidthNotAMultipleOf16", "", {"--width", "40"}, "width=40: must be a positive multiple of 16"},
        BadFarm{"NoNodes", "", {"--nodes", ""}, "\"nodes\" is not given"},
        BadFarm{"UnknownKey", "colour=red\n", {}, "unknown key \"colour\""},
        BadFarm{"KeyTwiceInTheFile", "width=128\n", {}, "\"width\" is given twice"},
        BadFarm{"MinAboveMax", "min_samples=64\nmax_samples=32\n", {}, "min_samples=64 exceeds max_samples=32"},
        BadFarm{"SeedAbove64Bits", "farm_seed=18446744073709551616\n", {}, "farm_seed=18446744073709551616"},
        BadFarm{"SignalLeadNotShorterThanTheLimit", "time_limit=1\n", {}, "signal_lead=120 is not shorter"},
        BadFarm{"NotASlurmTime", "time_limit=two hours\n", {}, "must be a Slurm time"},
        BadFarm{"PercentInAPath", "", {"--output-dir", "/tmp/a%b"}, "must not contain '%'"},
        BadFarm{"ThresholdTheNodeRefuses", "threshold=0\n", {}, "threshold=0: must be a positive number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::farm::testing
